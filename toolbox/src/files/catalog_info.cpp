// Catalog information: FSGetCatalogInfo, FSSetCatalogInfo, FSpGetFInfo, FSpSetFInfo.
#include "internal.h"

#include <toolbox/root.h>
#include <toolbox/text_encoding.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fs = std::filesystem;

namespace tbx_files {

namespace {

// Seconds from 1904-01-01 (the Mac's epoch) to 1970-01-01.
const SInt64 kMacEpochOffset = 2082844800;
// Reported in userPrivileges when access() denies the calling process write access to the item; a
// writable item reports 0.
const UInt8 kNoMakeChangesPrivilege = 0x04;

// Shifts Unix seconds onto the 1904 epoch and clamps anything earlier to 0. It splits the result
// into 16 high and 32 low bits, and scales nanoseconds to 1/65536ths. Example: tv_sec 0 and
// tv_nsec 500000000 give highSeconds 0, lowSeconds 2082844800 and fraction 32768.
UTCDateTime toUTCDateTime(const struct timespec& t) {
    UTCDateTime d{};
    SInt64 seconds = SInt64(t.tv_sec) + kMacEpochOffset;
    if (seconds < 0) seconds = 0;
    d.highSeconds = UInt16(UInt64(seconds) >> 32);
    d.lowSeconds = UInt32(seconds);
    d.fraction = UInt16(UInt64(t.tv_nsec) * 65536 / 1000000000);
    return d;
}

// The inverse of toUTCDateTime. Fraction 32768 gives 500000000 ns; both directions truncate, so a
// round trip can lose up to one fraction unit.
struct timespec fromUTCDateTime(const UTCDateTime& d) {
    struct timespec t {};
    SInt64 seconds = (SInt64(d.highSeconds) << 32 | d.lowSeconds) - kMacEpochOffset;
    t.tv_sec = time_t(seconds);
    t.tv_nsec = long(UInt64(d.fraction) * 1000000000 / 65536);
    return t;
}

// Asks statx for the birth time without following a final symbolic link. When the filesystem does
// not report one, it falls back to whichever of mtime and ctime has the earlier whole second.
struct timespec birthTime(const Item& item) {
    struct statx sx;
    if (statx(AT_FDCWD, item.host.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &sx) == 0 &&
        (sx.stx_mask & STATX_BTIME))
        return {time_t(sx.stx_btime.tv_sec), long(sx.stx_btime.tv_nsec)};
    return item.st.st_mtim.tv_sec < item.st.st_ctim.tv_sec ? item.st.st_mtim : item.st.st_ctim;
}

// Leaves out ".", ".." and bookkeeping names such as sidecars, so the valence matches what a
// caller can list. A folder that cannot be opened counts as 0.
UInt32 countVisibleEntries(const fs::path& folder) {
    UInt32 count = 0;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != ".." && !TbxIsBookkeepingName(name)) ++count;
        }
        closedir(dir);
    }
    return count;
}

// Big-endian helpers for the 32-byte on-disk Finder information: type at 0, creator at 4, flags at
// 8, location v/h at 10 and 12, folder at 14 (see FSpGetFInfo).
void putBE32(UInt8* at, UInt32 v) {
    for (int i = 0; i < 4; ++i) at[i] = UInt8(v >> (24 - 8 * i));
}
void putBE16(UInt8* at, UInt16 v) {
    at[0] = UInt8(v >> 8);
    at[1] = UInt8(v);
}
UInt32 getBE32(const UInt8* at) { return UInt32(at[0]) << 24 | UInt32(at[1]) << 16 | UInt32(at[2]) << 8 | at[3]; }
UInt16 getBE16(const UInt8* at) { return UInt16(at[0] << 8 | at[1]); }

// The item a spec names, which must exist.
OSErr itemFromSpec(const FSSpec* spec, Item& item) {
    std::string path;
    if (OSErr err = PathFromSpec(spec, path)) return err;
    return ItemFromPath(path, item);
}

}  // namespace

// Writes only the fields whose bits are set in whichInfo; every other field of info keeps what the
// caller put there. A Finder-information read error returns early and leaves later fields
// unfilled.
OSErr FillCatalogInfo(const Item& item, FSCatalogInfoBitmap whichInfo, FSCatalogInfo& info) {
    const struct stat& st = item.st;
    bool folder = item.isFolder();
    if (whichInfo & kFSCatInfoTextEncoding) info.textEncodingHint = GetApplicationTextEncoding();  // the encoding of FSSpec names
    if (whichInfo & kFSCatInfoNodeFlags) info.nodeFlags = folder ? kFSNodeIsDirectoryMask : 0;
    if (whichInfo & kFSCatInfoVolume) info.volume = kTbxSystemVolumeRefNum;
    if (whichInfo & kFSCatInfoParentDirID)
        info.parentDirID = item.path == "/" ? UInt32(fsRtParID) : IdForPath(ParentPath(item.path));
    if (whichInfo & kFSCatInfoNodeID) info.nodeID = item.id;
    if (whichInfo & kFSCatInfoCreateDate) info.createDate = toUTCDateTime(birthTime(item));
    if (whichInfo & kFSCatInfoContentMod) info.contentModDate = toUTCDateTime(st.st_mtim);
    if (whichInfo & kFSCatInfoAttrMod) info.attributeModDate = toUTCDateTime(st.st_ctim);
    if (whichInfo & kFSCatInfoAccessDate) info.accessDate = toUTCDateTime(st.st_atim);
    if (whichInfo & kFSCatInfoBackupDate) info.backupDate = UTCDateTime{};
    if (whichInfo & kFSCatInfoPermissions) {
        FSPermissionInfo permissions{};
        permissions.userID = st.st_uid;
        permissions.groupID = st.st_gid;
        // Only the low 16 bits of st_mode fit, which still holds the type and permission bits.
        permissions.mode = UInt16(st.st_mode);
        // Builds rwx-style bits from access(): a readable and writable but not executable item
        // gives 4|2 = 6.
        permissions.userAccess = UInt8((access(item.host.c_str(), R_OK) == 0 ? 4 : 0) |
                                       (access(item.host.c_str(), W_OK) == 0 ? 2 : 0) |
                                       (access(item.host.c_str(), X_OK) == 0 ? 1 : 0));
        static_assert(sizeof permissions == sizeof info.permissions);
        std::memcpy(info.permissions, &permissions, sizeof permissions);
    }
    if (whichInfo & (kFSCatInfoFinderInfo | kFSCatInfoFinderXInfo)) {
        UInt8 disk[32];
        if (OSErr err = TbxReadFinderInfo(item.host, disk)) return err;
        // A symbolic link with no recorded type and creator is reported as 'slnk'/'rhap'. This
        // changes only the returned copy; nothing is written back to disk.
        if (S_ISLNK(st.st_mode) && getBE32(disk) == 0 && getBE32(disk + 4) == 0) {
            putBE32(disk, 'slnk');  // how the Finder knows a symbolic link
            putBE32(disk + 4, 'rhap');
        }
        UInt8 finderInfo[16], extFinderInfo[16];
        FinderInfoToHost(disk, folder, finderInfo, extFinderInfo);
        if (whichInfo & kFSCatInfoFinderInfo) std::memcpy(info.finderInfo, finderInfo, 16);
        if (whichInfo & kFSCatInfoFinderXInfo) std::memcpy(info.extFinderInfo, extFinderInfo, 16);
    }
    if (whichInfo & kFSCatInfoValence) info.valence = folder ? countVisibleEntries(item.host) : 0;
    if (whichInfo & kFSCatInfoDataSizes) {
        info.dataLogicalSize = folder ? 0 : UInt64(st.st_size);
        // Physical size counts 512-byte blocks, so 8 blocks report 4096 even for a 10-byte file.
        info.dataPhysicalSize = folder ? 0 : UInt64(st.st_blocks) * 512;
    }
    // Host files have no resource fork here, so both sizes are always 0.
    if (whichInfo & kFSCatInfoRsrcSizes) info.rsrcLogicalSize = info.rsrcPhysicalSize = 0;
    if (whichInfo & kFSCatInfoSharingFlags) info.sharingFlags = 0;
    if (whichInfo & kFSCatInfoUserPrivs)
        info.userPrivileges = access(item.host.c_str(), W_OK) == 0 ? 0 : kNoMakeChangesPrivilege;
    return noErr;
}

// Rejects any bit outside the settable set before touching the item. Later steps are not rolled
// back, so a failing chmod leaves already-written Finder information and times in place.
OSErr ApplyCatalogInfo(const Item& item, FSCatalogInfoBitmap whichInfo, const FSCatalogInfo& info) {
    if (whichInfo & ~FSCatalogInfoBitmap(kFSCatInfoSettableInfo)) return errFSBadInfoBitmap;
    bool folder = item.isFolder();
    if (whichInfo & (kFSCatInfoFinderInfo | kFSCatInfoFinderXInfo)) {
        UInt8 disk[32], finderInfo[16], extFinderInfo[16];
        // Read-modify-write: when only one 16-byte half is requested, the other half keeps its
        // stored value.
        if (OSErr err = TbxReadFinderInfo(item.host, disk)) return err;
        FinderInfoToHost(disk, folder, finderInfo, extFinderInfo);
        if (whichInfo & kFSCatInfoFinderInfo) std::memcpy(finderInfo, info.finderInfo, 16);
        if (whichInfo & kFSCatInfoFinderXInfo) std::memcpy(extFinderInfo, info.extFinderInfo, 16);
        FinderInfoToDisk(finderInfo, extFinderInfo, folder, disk);
        if (OSErr err = TbxWriteFinderInfo(item.host, disk)) return err;
    }
    if (whichInfo & (kFSCatInfoContentMod | kFSCatInfoAccessDate)) {
        // UTIME_OMIT leaves a time unchanged, so setting only the access date keeps the
        // modification date.
        struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
        if (whichInfo & kFSCatInfoAccessDate) times[0] = fromUTCDateTime(info.accessDate);
        if (whichInfo & kFSCatInfoContentMod) times[1] = fromUTCDateTime(info.contentModDate);
        if (utimensat(AT_FDCWD, item.host.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) return ErrnoToOSErr(errno);
    }
    if (whichInfo & kFSCatInfoPermissions) {
        FSPermissionInfo permissions;
        std::memcpy(&permissions, info.permissions, sizeof permissions);
        // lchown is called only when an id actually differs, and it acts on a link itself rather
        // than its target.
        if ((permissions.userID != item.st.st_uid || permissions.groupID != item.st.st_gid) &&
            lchown(item.host.c_str(), permissions.userID, permissions.groupID) != 0)
            return ErrnoToOSErr(errno);
        // chmod follows symbolic links and would change the target, so links keep their mode.
        if (!S_ISLNK(item.st.st_mode) && chmod(item.host.c_str(), permissions.mode & 07777) != 0)
            return ErrnoToOSErr(errno);
    }
    // The creation, attribute-modification and backup dates, the text encoding and the node flags have no
    // settable counterpart on the host; they are accepted and left as they are.
    return noErr;
}

// The root is named by the volume's name as a Pascal string (a length byte, then the bytes) under
// fsRtParID. Any other item is named under its parent folder's id.
void SpecForItem(const Item& item, FSSpec& spec) {
    spec.vRefNum = kTbxSystemVolumeRefNum;
    if (item.path == "/") {
        spec.parID = fsRtParID;
        const char* volumeName = kTbxSystemVolumeName;
        spec.name[0] = UInt8(std::strlen(volumeName));
        std::memcpy(spec.name + 1, volumeName, spec.name[0]);
        return;
    }
    spec.parID = SInt32(IdForPath(ParentPath(item.path)));
    PascalNameForSpec(LeafName(item.path), item.id, spec.name);
}

// Fills each output that is non-null. A catalog-info failure returns before the name, spec or ref
// are written.
OSErr DescribeItem(const Item& item, FSCatalogInfoBitmap whichInfo, FSCatalogInfo* info, HFSUniStr255* name,
                   FSSpec* spec, FSRef* ref) {
    if (info && whichInfo != kFSCatInfoNone)
        if (OSErr err = FillCatalogInfo(item, whichInfo, *info)) return err;
    if (name) {
        if (item.path == "/") UnicodeNameFromHost(kTbxSystemVolumeName, *name);
        else UnicodeNameFromHost(LeafName(item.path), *name);
    }
    if (spec) SpecForItem(item, *spec);
    if (ref) MakeRef(item.id, ref);
    return noErr;
}

}  // namespace tbx_files

using namespace tbx_files;

// No ref is asked of DescribeItem; parentRef is filled separately with the parent folder's id, or
// zeroed for the root.
OSErr FSGetCatalogInfo(const FSRef* ref, FSCatalogInfoBitmap whichInfo, FSCatalogInfo* catalogInfo,
                       HFSUniStr255* outName, FSSpec* fsSpec, FSRef* parentRef) {
    Item item;
    if (OSErr err = ItemFromRef(ref, item)) return err;
    if (OSErr err = DescribeItem(item, whichInfo, catalogInfo, outName, fsSpec, nullptr)) return err;
    if (parentRef) {
        if (item.path == "/") std::memset(parentRef->hidden, 0, sizeof parentRef->hidden);  // the root has none
        else MakeRef(IdForPath(ParentPath(item.path)), parentRef);
    }
    return noErr;
}

// CheckChange runs before any attribute is applied, so a refused change alters nothing.
OSErr FSSetCatalogInfo(const FSRef* ref, FSCatalogInfoBitmap whichInfo, const FSCatalogInfo* catalogInfo) {
    if (!catalogInfo) return paramErr;
    Item item;
    if (OSErr err = ItemFromRef(ref, item)) return err;
    if (OSErr err = CheckChange(item.host)) return err;
    return ApplyCatalogInfo(item, whichInfo, *catalogInfo);
}

OSErr FSpGetFInfo(const FSSpec* spec, FInfo* fndrInfo) {
    if (!spec || !fndrInfo) return paramErr;
    Item item;
    if (OSErr err = itemFromSpec(spec, item)) return err;
    // fnfErr rather than a separate error tells the caller folders carry no FInfo.
    if (item.isFolder()) return fnfErr;  // folders have no file information
    UInt8 disk[32];
    if (OSErr err = TbxReadFinderInfo(item.host, disk)) return err;
    fndrInfo->fdType = getBE32(disk);
    fndrInfo->fdCreator = getBE32(disk + 4);
    fndrInfo->fdFlags = getBE16(disk + 8);
    fndrInfo->fdLocation.v = SInt16(getBE16(disk + 10));
    fndrInfo->fdLocation.h = SInt16(getBE16(disk + 12));
    fndrInfo->fdFldr = SInt16(getBE16(disk + 14));
    return noErr;
}

// The stored 32 bytes are read first, so bytes 16–31 (extended information) survive and only the
// first 16 are replaced. CheckChange is consulted before the folder test.
OSErr FSpSetFInfo(const FSSpec* spec, const FInfo* fndrInfo) {
    if (!spec || !fndrInfo) return paramErr;
    Item item;
    if (OSErr err = itemFromSpec(spec, item)) return err;
    if (OSErr err = CheckChange(item.host)) return err;
    if (item.isFolder()) return fnfErr;
    UInt8 disk[32];
    if (OSErr err = TbxReadFinderInfo(item.host, disk)) return err;
    putBE32(disk, fndrInfo->fdType);
    putBE32(disk + 4, fndrInfo->fdCreator);
    putBE16(disk + 8, fndrInfo->fdFlags);
    putBE16(disk + 10, UInt16(fndrInfo->fdLocation.v));
    putBE16(disk + 12, UInt16(fndrInfo->fdLocation.h));
    putBE16(disk + 14, UInt16(fndrInfo->fdFldr));
    return TbxWriteFinderInfo(item.host, disk);
}
