// File Manager subset over the emulated root (see root.h). One volume, the system disk, holds the whole root.
// Items are named by FSRef (an item that exists), FSSpec (volume, parent folder id, name; the item need not
// exist) or Mac POSIX paths. Finder information is kept in the extended attribute user.com.apple.FinderInfo
// (32 bytes, big-endian, as macOS exposes it), or in an AppleDouble "._name" sidecar where the host file
// system has no user extended attributes. A '/' in an item's Mac name is a ':' in the host's name.
#pragma once

#include <toolbox/text_encoding.h>  // TextEncoding and the kTextEncoding... constants
#include <toolbox/types.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

typedef SInt16 FSVolumeRefNum;
typedef UInt32 FSCatalogInfoBitmap;
typedef OptionBits FSIteratorFlags;

// The system disk's volume reference number, and the ids of the root folder and of the root's parent.
// The root folder's own name is the volume's name.
enum : SInt16 { kTbxSystemVolumeRefNum = -100 };
enum : SInt32 { fsRtParID = 1, fsRtDirID = 2 };
#define kTbxSystemVolumeName "Macintosh HD"

// Opaque: an FSRef names an existing item of the root through the process's table of known items.
struct FSRef {
    UInt8 hidden[80];
};
typedef FSRef* FSRefPtr;

// The name is in the system encoding (GetApplicationTextEncoding: Mac Roman, or MacJapanese for a Japanese
// user); a name it cannot hold, or longer than 63 bytes, is shortened to "base#<hex node id>.ext".
struct FSSpec {
    short vRefNum;
    SInt32 parID;
    Str63 name;
};
typedef FSSpec* FSSpecPtr;

struct UTCDateTime {
    UInt16 highSeconds;
    UInt32 lowSeconds;
    UInt16 fraction;
};

enum : FSCatalogInfoBitmap {
    kFSCatInfoNone = 0x00000000,
    kFSCatInfoTextEncoding = 0x00000001,
    kFSCatInfoNodeFlags = 0x00000002,
    kFSCatInfoVolume = 0x00000004,
    kFSCatInfoParentDirID = 0x00000008,
    kFSCatInfoNodeID = 0x00000010,
    kFSCatInfoCreateDate = 0x00000020,
    kFSCatInfoContentMod = 0x00000040,
    kFSCatInfoAttrMod = 0x00000080,
    kFSCatInfoAccessDate = 0x00000100,
    kFSCatInfoBackupDate = 0x00000200,
    kFSCatInfoPermissions = 0x00000400,
    kFSCatInfoFinderInfo = 0x00000800,
    kFSCatInfoFinderXInfo = 0x00001000,
    kFSCatInfoValence = 0x00002000,
    kFSCatInfoDataSizes = 0x00004000,
    kFSCatInfoRsrcSizes = 0x00008000,
    kFSCatInfoSharingFlags = 0x00010000,
    kFSCatInfoUserPrivs = 0x00020000,
    kFSCatInfoUserAccess = 0x00080000,
    kFSCatInfoAllDates = 0x000003E0,
    kFSCatInfoGettableInfo = 0x0003FFFF,
    kFSCatInfoSettableInfo = 0x00001FE3,
};

// Node flags of the catalog information.
enum : UInt16 {
    kFSNodeLockedBit = 0,
    kFSNodeLockedMask = 0x0001,
    kFSNodeIsDirectoryBit = 4,
    kFSNodeIsDirectoryMask = 0x0010,
};

struct FSCatalogInfo {
    UInt16 nodeFlags;
    FSVolumeRefNum volume;
    UInt32 parentDirID;
    UInt32 nodeID;
    UInt8 sharingFlags;
    UInt8 userPrivileges;
    UInt8 reserved1;
    UInt8 reserved2;
    UTCDateTime createDate;
    UTCDateTime contentModDate;
    UTCDateTime attributeModDate;
    UTCDateTime accessDate;
    UTCDateTime backupDate;
    UInt32 permissions[4];
    UInt8 finderInfo[16];     // FileInfo (files) or FolderInfo (folders), host order in memory
    UInt8 extFinderInfo[16];  // ExtendedFileInfo / ExtendedFolderInfo
    UInt64 dataLogicalSize;
    UInt64 dataPhysicalSize;
    UInt64 rsrcLogicalSize;
    UInt64 rsrcPhysicalSize;
    UInt32 valence;
    TextEncoding textEncodingHint;
};
typedef FSCatalogInfo* FSCatalogInfoPtr;

// The layout of FSCatalogInfo::permissions.
struct FSPermissionInfo {
    UInt32 userID;
    UInt32 groupID;
    UInt8 reserved1;
    UInt8 userAccess;
    UInt16 mode;
    UInt32 reserved2;
};

// Finder flags.
enum : UInt16 {
    kIsOnDesk = 0x0001,
    kHasBeenInited = 0x0100,
    kHasCustomIcon = 0x0400,
    kIsStationery = 0x0800,
    kNameLocked = 0x1000,
    kHasBundle = 0x2000,
    kIsInvisible = 0x4000,
    kIsAlias = 0x8000,
};

// The first 16 bytes of a file's Finder information (the layout of FSCatalogInfo::finderInfo for files).
struct FileInfo {
    OSType fileType;
    OSType fileCreator;
    UInt16 finderFlags;
    Point location;
    UInt16 reservedField;
};

// The layout of FSCatalogInfo::finderInfo for folders.
struct FolderInfo {
    Rect windowBounds;
    UInt16 finderFlags;
    Point location;
    UInt16 reservedField;
};

// The layouts of FSCatalogInfo::extFinderInfo for files and folders.
struct ExtendedFileInfo {
    SInt16 reserved1[4];
    UInt16 extendedFinderFlags;
    SInt16 reserved2;
    SInt32 putAwayFolderID;
};

struct ExtendedFolderInfo {
    Point scrollPosition;
    SInt32 reserved1;
    UInt16 extendedFinderFlags;
    SInt16 reserved2;
    SInt32 putAwayFolderID;
};

struct FInfo {
    OSType fdType;
    OSType fdCreator;
    UInt16 fdFlags;
    Point fdLocation;
    SInt16 fdFldr;
};

typedef struct OpaqueFSIterator* FSIterator;
enum : FSIteratorFlags { kFSIterateFlat = 0, kFSIterateSubtree = 1, kFSIterateDelete = 2 };

// Path and reference conversions.
OSStatus FSPathMakeRef(const UInt8* path, FSRef* ref, Boolean* isDirectory);
OSStatus FSRefMakePath(const FSRef* ref, UInt8* path, UInt32 maxPathSize);
OSErr FSMakeFSRefUnicode(const FSRef* parentRef, UniCharCount nameLength, const UniChar* name,
                         TextEncoding textEncodingHint, FSRef* newRef);
OSErr FSMakeFSSpec(short vRefNum, long dirID, ConstStr255Param fileName, FSSpec* spec);
OSErr FSpMakeFSRef(const FSSpec* source, FSRef* newRef);
OSErr FSCompareFSRefs(const FSRef* ref1, const FSRef* ref2);

// Catalog information.
OSErr FSGetCatalogInfo(const FSRef* ref, FSCatalogInfoBitmap whichInfo, FSCatalogInfo* catalogInfo,
                       HFSUniStr255* outName, FSSpec* fsSpec, FSRef* parentRef);
OSErr FSSetCatalogInfo(const FSRef* ref, FSCatalogInfoBitmap whichInfo, const FSCatalogInfo* catalogInfo);
OSErr FSpGetFInfo(const FSSpec* spec, FInfo* fndrInfo);
OSErr FSpSetFInfo(const FSSpec* spec, const FInfo* fndrInfo);

// Creating, deleting, moving, renaming.
OSErr FSCreateFileUnicode(const FSRef* parentRef, UniCharCount nameLength, const UniChar* name,
                          FSCatalogInfoBitmap whichInfo, const FSCatalogInfo* catalogInfo, FSRef* newRef,
                          FSSpec* newSpec);
OSErr FSCreateDirectoryUnicode(const FSRef* parentRef, UniCharCount nameLength, const UniChar* name,
                               FSCatalogInfoBitmap whichInfo, const FSCatalogInfo* catalogInfo, FSRef* newRef,
                               FSSpec* newSpec, UInt32* newDirID);
OSErr FSDeleteObject(const FSRef* ref);
OSErr FSMoveObject(const FSRef* ref, const FSRef* destDirectory, FSRef* newRef);
OSErr FSRenameUnicode(const FSRef* ref, UniCharCount nameLength, const UniChar* name,
                      TextEncoding textEncodingHint, FSRef* newRef);

// Flat iteration over a folder, in the host file system's enumeration order.
OSErr FSOpenIterator(const FSRef* container, FSIteratorFlags iteratorFlags, FSIterator* iterator);
OSErr FSCloseIterator(FSIterator iterator);
OSErr FSGetCatalogInfoBulk(FSIterator iterator, ItemCount maximumObjects, ItemCount* actualObjects,
                           Boolean* containerChanged, FSCatalogInfoBitmap whichInfo, FSCatalogInfo* catalogInfos,
                           FSRef* refs, FSSpec* specs, HFSUniStr255* names);

// Volume parameters. The call fills as much of the buffer (ioBuffer, ioReqCount bytes) as fits, never more, and
// sets ioActCount; a local volume's vMServerAdr is 0.
struct GetVolParmsInfoBuffer {
    short vMVersion;
    SInt32 vMAttrib;
    Handle vMLocalHand;
    SInt32 vMServerAdr;
    SInt32 vMVolumeGrade;
    short vMForeignPrivID;
    SInt32 vMExtendedAttributes;
    void* vMDeviceID;
};

struct HParamBlockRec {
    void* qLink;
    short qType;
    short ioTrap;
    Ptr ioCmdAddr;
    void* ioCompletion;
    OSErr ioResult;
    StringPtr ioNamePtr;
    short ioVRefNum;
    short ioRefNum;
    SInt8 ioVersNum;
    SInt8 ioPermssn;
    Ptr ioMisc;
    Ptr ioBuffer;
    long ioReqCount;
    long ioActCount;
    short ioPosMode;
    long ioPosOffset;
};
typedef HParamBlockRec* HParmBlkPtr;
OSErr PBHGetVolParmsSync(HParmBlkPtr paramBlock);

// Errors: FSRefs that are not ours (or stale from an earlier root) give errFSBadFSRef, FSRefs of items that are
// gone give fnfErr, names or paths that would leave the root bdNamErr. FSRefMakePath with a buffer too small for
// the path gives errFSBadBuffer. Names beginning with "._" are the sidecars' and are refused (bdNamErr).

// Platform-layer helpers for the other managers (not Carbon calls).

// A host file descriptor, closed when it goes out of scope (-1: none).
struct TbxFileDescriptor {
    int fd = -1;
    explicit TbxFileDescriptor(int f) : fd(f) {}
    ~TbxFileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
    TbxFileDescriptor(const TbxFileDescriptor&) = delete;
    TbxFileDescriptor& operator=(const TbxFileDescriptor&) = delete;
    int release() {
        int f = fd;
        fd = -1;
        return f;
    }
};

// The host path and Mac path of an FSRef; an FSRef for an existing item given by its Mac path.
OSErr TbxFSRefHostPath(const FSRef* ref, std::filesystem::path& hostPath);
OSErr TbxFSRefMacPath(const FSRef* ref, std::string& macPath);
OSErr TbxFSRefFromMacPath(const std::string& macPath, FSRef* ref);
OSErr TbxFSSpecMacPath(const FSSpec* spec, std::string& macPath);
// The 32 bytes of Finder information of a host file (zeros when it has none); writing replaces them.
// The bytes are as on disk: big-endian, the layout of FinderInfo + ExtendedFileInfo (or the folder variants).
OSErr TbxReadFinderInfo(const std::filesystem::path& hostPath, UInt8 info[32]);
OSErr TbxWriteFinderInfo(const std::filesystem::path& hostPath, const UInt8 info[32]);
// Keeps Finder information in AppleDouble "._name" sidecars even where the host has user extended attributes
// (tests, and file systems that accept the attribute calls but lose them). Also set by TBX_FINDER_INFO=sidecar.
void TbxSetFinderInfoSidecarsForced(bool forced);
// Whether a host file name is an AppleDouble sidecar's ("._x").
bool TbxIsSidecarName(const std::string& hostName);
// Whether a host file name is the world's bookkeeping rather than an item: sidecars, and the temporary files
// (".~...") that atomic writers rename over their targets. Such entries never appear in listings or counts,
// so a writer killed before its rename leaves nothing that a search by type and creator could find.
bool TbxIsBookkeepingName(const std::string& hostName);
// The File Manager status of a host errno value (ENOENT fnfErr, EEXIST dupFNErr, EACCES permErr, ...; ioErr
// for the rest).
OSErr TbxStatusFromErrno(int error);
// Replaces (or creates) a host file so that a crash at any moment leaves the old or the new contents whole:
// a temporary ".~<start of the name>-<pid>-<start time>-XXXXXX" beside it (hidden from listings; at most 32 bytes
// of the target's name, so every legal name works; its writer's process id and start time), fsync, rename over
// the target, fsync of the folder. An existing file's permissions and Finder information are kept; a new file
// gets newFileMode (when not negative) or 0666 less the umask. The temporary file is removed on every failure;
// the temporaries that killed writers left in the folder are removed first (TbxRemoveStaleTemporaries).
OSErr TbxWriteFileAtomically(const std::filesystem::path& hostPath, const void* bytes, size_t size,
                             int newFileMode = -1);
inline OSErr TbxWriteFileAtomically(const std::filesystem::path& hostPath, const std::vector<UInt8>& bytes) {
    return TbxWriteFileAtomically(hostPath, bytes.data(), bytes.size());
}
// Whether a host file name is an atomic writer's temporary whose writer no longer runs (a live writer's, or a
// name that records no writer, is not).
bool TbxIsStaleTemporaryName(const std::string& hostName);
// Removes the stale temporaries of one host folder, and their sidecars; returns how many files it removed.
size_t TbxRemoveStaleTemporaries(const std::filesystem::path& folder);
// Conversions between a Mac item name (UTF-16 units) and the host's UTF-8 file name ('/' <-> ':').
std::string TbxHostNameFromUnicode(const UniChar* name, UniCharCount length);
UniCharCount TbxUnicodeFromHostName(const std::string& hostName, UniChar* out, UniCharCount capacity);
