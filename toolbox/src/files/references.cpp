// Naming items: FSRefs from paths, names and FSSpecs, and back.
#include "internal.h"

#include <toolbox/root.h>

#include <cstring>

namespace fs = std::filesystem;

namespace tbx_files {

namespace {

// The canonical Mac path of an existing item named by a Mac path, following links (inside the root).
bool isVolumeName(ConstStr255Param name) {
    // True only when the Pascal name has exactly the length of the system volume's name and the
    // same bytes, compared case-sensitively. A null name is false.
    size_t length = std::strlen(kTbxSystemVolumeName);
    return name && name[0] == length && std::memcmp(name + 1, kTbxSystemVolumeName, length) == 0;
}

}  // namespace

// A reference number of 0 is taken as this volume as well as its own number. Every other number is
// refused by the callers with nsvErr.
bool IsOurVolume(short vRefNum) { return vRefNum == 0 || vRefNum == kTbxSystemVolumeRefNum; }

// Produces a Mac path even when nothing exists there, so callers can tell a missing item (fnfErr
// from ItemFromPath) apart from a bad spec.
OSErr PathFromSpec(const FSSpec* spec, std::string& path) {
    if (!spec) return paramErr;
    if (!IsOurVolume(spec->vRefNum)) return nsvErr;
    // Only the volume itself lives under the root's parent id, so the only name accepted there is
    // the volume's, and it maps to "/".
    if (spec->parID == fsRtParID) {
        if (!isVolumeName(spec->name)) return dirNFErr;
        path.assign(1, '/');  // (assign: g++ 12 warns wrongly about path = "/")
        return noErr;
    }
    Item folder;
    if (OSErr err = FolderFromDirID(spec->parID, folder)) return err;
    // An empty name makes the spec stand for the folder that parID names.
    if (spec->name[0] == 0) {
        path = folder.path;
        return noErr;
    }
    std::string hostName;
    if (OSErr err = HostNameFromPascal(spec->name, hostName)) return err;
    path = ChildPath(folder.path, hostName);
    Item item;
    // Only a missing item triggers the id lookup. Any other lookup error is not returned here, and
    // the plain child path stands.
    if (ItemFromPath(path, item) == fnfErr) {
        // A shortened name (for a name an FSSpec cannot hold) still finds its item through the id it carries.
        if (std::optional<UInt32> id = IdInShortenedName(hostName)) {
            std::optional<std::string> known = PathForId(*id);
            // The id is trusted only if its item sits in the spec's folder. For example,
            // "Report#1A.txt" yields id 26, but that id's path is used only when its parent is
            // this folder.
            if (known && ParentPath(*known) == folder.path) path = *known;
        }
    }
    return noErr;
}

}  // namespace tbx_files

using namespace tbx_files;

// The path is read as a NUL-terminated Mac path. isDirectory is optional.
OSStatus FSPathMakeRef(const UInt8* path, FSRef* ref, Boolean* isDirectory) {
    if (!path || !ref) return paramErr;
    Item item;
    if (OSErr err = ExistingItemAt(reinterpret_cast<const char*>(path), item)) return err;
    MakeRef(item.id, ref);
    if (isDirectory) *isDirectory = item.isFolder();
    return noErr;
}

OSStatus FSRefMakePath(const FSRef* ref, UInt8* path, UInt32 maxPathSize) {
    if (!path) return paramErr;
    Item item;
    if (OSErr err = ItemFromRef(ref, item)) return err;
    // Room is needed for the terminating NUL: the 2-byte path "/a" needs maxPathSize of at least
    // 3. Otherwise nothing is written.
    if (item.path.size() + 1 > maxPathSize) return errFSBadBuffer;
    std::memcpy(path, item.path.c_str(), item.path.size() + 1);
    return noErr;
}

// The item must already exist. Its lookup error, such as fnfErr, is returned and newRef is left
// untouched.
OSErr FSMakeFSRefUnicode(const FSRef* parentRef, UniCharCount nameLength, const UniChar* name,
                         TextEncoding textEncodingHint, FSRef* newRef) {
    if (!newRef) return paramErr;
    Item folder;
    if (OSErr err = FolderFromRef(parentRef, folder)) return err;
    std::string hostName;
    if (OSErr err = HostNameFromUnicode(name, nameLength, hostName)) return err;
    Item item;
    if (OSErr err = ItemFromPath(ChildPath(folder.path, hostName), item)) return err;
    MakeRef(item.id, newRef);
    return noErr;
}

OSErr FSMakeFSSpec(short vRefNum, long dirID, ConstStr255Param fileName, FSSpec* spec) {
    if (!spec) return paramErr;
    if (!IsOurVolume(vRefNum)) return nsvErr;
    Item item;
    // With no name, dirID is the item itself, and the spec describes that folder as an entry in
    // its parent.
    if (!fileName || fileName[0] == 0) {
        // The folder's own entry in its parent.
        if (OSErr err = FolderFromDirID(dirID, item)) return err;
        SpecForItem(item, *spec);
        return noErr;
    }
    if (dirID == fsRtParID && isVolumeName(fileName)) {
        ItemFromPath("/", item);
        SpecForItem(item, *spec);
        return noErr;
    }
    // A Str63 holds at most 63 name bytes, so this check keeps the copy into candidate.name within
    // bounds.
    if (fileName[0] > 63) return bdNamErr;
    Item folder;
    if (OSErr err = FolderFromDirID(dirID, folder)) return err;
    // The spec is built on the volume's own number and the folder's id, so PathFromSpec resolves
    // the name, including a shortened "#id" name, inside this folder.
    FSSpec candidate{};
    candidate.vRefNum = kTbxSystemVolumeRefNum;
    candidate.parID = SInt32(folder.id);
    std::memcpy(candidate.name, fileName, size_t(fileName[0]) + 1);
    std::string path;
    if (OSErr err = PathFromSpec(&candidate, path)) return err;
    OSErr err = ItemFromPath(path, item);
    // A found item's spec is rebuilt from the item rather than copied from the caller's name
    // bytes.
    if (err == noErr) {
        SpecForItem(item, *spec);
        return noErr;
    }
    // Errors other than fnfErr leave spec untouched. fnfErr still fills it with the folder and the
    // name as given.
    if (err != fnfErr) return err;
    *spec = candidate;  // callers create the item from it
    return fnfErr;
}

OSErr FSpMakeFSRef(const FSSpec* source, FSRef* newRef) {
    if (!source || !newRef) return paramErr;
    std::string path;
    if (OSErr err = PathFromSpec(source, path)) return err;
    Item item;
    if (OSErr err = ItemFromPath(path, item)) return err;
    MakeRef(item.id, newRef);
    return noErr;
}

// Two refs are equal when their ids match. An invalid ref1 is reported before ref2 is looked at.
OSErr FSCompareFSRefs(const FSRef* ref1, const FSRef* ref2) {
    UInt32 id1, id2;
    if (OSErr err = IdFromRef(ref1, id1)) return err;
    if (OSErr err = IdFromRef(ref2, id2)) return err;
    return id1 == id2 ? noErr : errFSRefsDifferent;
}

// A non-link item's host path is returned as it is. A link is resolved to its target.
OSErr TbxFSRefHostPath(const FSRef* ref, fs::path& hostPath) {
    Item item;
    if (OSErr err = ItemFromRef(ref, item)) return err;
    if (!S_ISLNK(item.st.st_mode)) {
        hostPath = std::move(item.host);
        return noErr;
    }
    // A link is followed to what it names, which stays inside the root.
    OSErr err = TbxHostPath(item.path, hostPath, true);
    // When the target's folder is missing, the result is reported as fnfErr, a missing item,
    // rather than dirNFErr.
    return err == dirNFErr ? OSErr(fnfErr) : err;
}

OSErr TbxFSRefMacPath(const FSRef* ref, std::string& macPath) {
    Item item;
    if (OSErr err = ItemFromRef(ref, item)) return err;
    macPath = item.path;
    return noErr;
}

// Same as FSPathMakeRef, but the Mac path is given as a std::string.
OSErr TbxFSRefFromMacPath(const std::string& macPath, FSRef* ref) {
    if (!ref) return paramErr;
    Item item;
    if (OSErr err = ExistingItemAt(macPath, item)) return err;
    MakeRef(item.id, ref);
    return noErr;
}

OSErr TbxFSSpecMacPath(const FSSpec* spec, std::string& macPath) { return PathFromSpec(spec, macPath); }
