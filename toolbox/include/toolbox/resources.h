// Resource Manager: classic resource files with the resource map in the data fork, the chain of open files
// and resource handles.
//
// The chain: files opened later are searched first; the application's own resource file (opened at start-up
// with TbxOpenApplicationResFile) sits at the bottom. Get1... calls search the current file only, Get... calls
// search from the current file down the chain.
//
// Handles: a resource handle belongs to its file until it is detached or the resource is removed. GetResource
// returns the same handle each time while it is loaded. ChangedResource marks it; UpdateResFile and
// CloseResFile write every change. A changed resource is neither released nor detached (resAttrErr).
// CloseResFile disposes of every handle the file still owns.
//
// Writing never loses data: the whole new file is built in memory, written to a temporary file in the same
// folder, synced and renamed over the old one (keeping its Finder information). A file is read whole when it
// is opened; later changes by another process are seen by opening it again.
//
// Opening a file that is already open returns its existing reference number and neither changes its
// permission nor makes it the current file.
#pragma once

#include <toolbox/files.h>
#include <toolbox/types.h>

#include <filesystem>
#include <string>
#include <vector>

typedef SInt16 ResFileRefNum;
typedef SInt16 ResAttributes;
typedef SInt16 ResFileAttributes;

// Access permissions of FSOpenResFile / FSOpenResourceFile.
enum : SInt8 {
    fsCurPerm = 0,     // read and write when the file allows it, else read only
    fsRdPerm = 1,      // read only
    fsWrPerm = 2,      // write
    fsRdWrPerm = 3,    // read and write
    fsRdWrShPerm = 4,  // shared read and write (treated as fsRdWrPerm)
};

// Resource attributes (low byte of the attribute word).
enum : ResAttributes {
    resSysHeap = 64,
    resPurgeable = 32,
    resLocked = 16,
    resProtected = 8,
    resPreload = 4,
    resChanged = 2,
};

// Resource map attributes.
enum : ResFileAttributes {
    mapReadOnly = 128,
    mapCompact = 64,
    mapChanged = 32,
};

// Status of the last Resource Manager call.
OSErr ResError();

// Creating and opening resource files. Only the data fork (an empty fork name) holds resource maps here;
// a non-empty fork name is refused with errFSBadForkName.
OSErr FSCreateResourceFile(const FSRef* parentRef, UniCharCount nameLength, const UniChar* name,
                           FSCatalogInfoBitmap whichInfo, const FSCatalogInfo* catalogInfo,
                           UniCharCount forkNameLength, const UniChar* forkName, FSRef* newRef, FSSpec* newSpec);
OSErr FSOpenResourceFile(const FSRef* ref, UniCharCount forkNameLength, const UniChar* forkName, SInt8 permissions,
                         ResFileRefNum* refNum);
// Opens the file's resource map (in its data fork); -1 on failure, ResError tells why.
ResFileRefNum FSOpenResFile(const FSRef* ref, SInt8 permission);
void CloseResFile(ResFileRefNum refNum);
void UpdateResFile(ResFileRefNum refNum);
void WriteResource(Handle theResource);

// The current file and the chain.
ResFileRefNum CurResFile();
void UseResFile(ResFileRefNum refNum);
ResFileRefNum HomeResFile(Handle theResource);
void SetResLoad(Boolean load);
ResFileAttributes GetResFileAttrs(ResFileRefNum refNum);
void SetResFileAttrs(ResFileRefNum refNum, ResFileAttributes attrs);

// Getting resources.
Handle GetResource(ResType theType, ResID theID);
Handle Get1Resource(ResType theType, ResID theID);
Handle GetNamedResource(ResType theType, ConstStr255Param name);
Handle Get1NamedResource(ResType theType, ConstStr255Param name);
short CountResources(ResType theType);
short Count1Resources(ResType theType);
Handle Get1IndResource(ResType theType, short index);
short Count1Types();
void Get1IndType(ResType* theType, short index);
void LoadResource(Handle theResource);
void ReleaseResource(Handle theResource);
void DetachResource(Handle theResource);

// Information about resources.
void GetResInfo(Handle theResource, ResID* theID, ResType* theType, Str255 name);
void SetResInfo(Handle theResource, ResID theID, ConstStr255Param name);
ResAttributes GetResAttrs(Handle theResource);
void SetResAttrs(Handle theResource, ResAttributes attrs);
long GetResourceSizeOnDisk(Handle theResource);
long GetMaxResourceSize(Handle theResource);
ResID Unique1ID(ResType theType);

// Changing resources.
void AddResource(Handle theData, ResType theType, ResID theID, ConstStr255Param name);
void ChangedResource(Handle theResource);
void RemoveResource(Handle theResource);

// String lists: entry `index` (from 1) of 'STR#' strListID through the chain; the empty string when the list
// or the entry is missing.
void GetIndString(Str255 theString, short strListID, short index);

// ---- Platform-layer helpers (not Carbon calls) ----

// Opens the application's own resource file read-only at the bottom of the chain and makes it the current file
// (a process's start-up calls it with its bundle's Contents/Resources/*.rsrc). A second call for the same file
// returns its number; another application file while one is open is refused (paramErr).
OSErr TbxOpenApplicationResFile(const std::filesystem::path& hostPath, ResFileRefNum* refNum);
// Opens a resource file by host path (the FSRef calls end here).
OSErr TbxOpenResFileAtPath(const std::filesystem::path& hostPath, SInt8 permission, ResFileRefNum* refNum);
// Closes every open resource file without writing anything (for tests and process ends that must not write).
void TbxCloseAllResFilesWithoutWriting();

// One resource as stored in a file: the on-disk format without the Manager.
struct TbxResource {
    ResType type = 0;
    ResID id = 0;
    bool hasName = false;
    std::string name;  // Mac Roman bytes, at most 255
    UInt8 attributes = 0;
    std::vector<UInt8> data;
};

// A whole resource file: resources in map order (grouped by type in the order types first appear).
struct TbxResourceImage {
    UInt16 mapAttributes = 0;
    std::vector<TbxResource> resources;
};

// Reads a resource file's bytes, validating every offset, count and length: mapReadErr for anything corrupt.
OSErr TbxParseResourceImage(const UInt8* bytes, size_t size, TbxResourceImage& image);
// Builds the bytes of a resource file: header, 112 system + 128 application bytes, data, map (its first 16
// bytes repeat the header, type list at 28). dskFulErr when the data passes 16 MiB or the map 64 KiB offsets;
// paramErr for a name longer than 255 bytes.
OSErr TbxBuildResourceImage(const TbxResourceImage& image, std::vector<UInt8>& bytes);
// Reads and parses a file (fnfErr, ioErr, mapReadErr).
OSErr TbxReadResourceImageFile(const std::filesystem::path& hostPath, TbxResourceImage& image);
// (TbxWriteFileAtomically, in files.h, replaces resource files on disk.)
