// Shared pieces of the File Manager implementation (not part of the public API).
#pragma once

#include <toolbox/files.h>
#include <toolbox/security.h>

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tbx_files {

// ---- The process's table of known items (item_table.cpp).
// Every item an FSRef or a folder id has named gets a node id that stays the same for the life of the process
// (and of the current root); the table keeps its canonical Mac path ("/" for the root, no links, no "." or "..").
// The root folder is fsRtDirID; its parent fsRtParID is not an item.

// The id of the item at a canonical Mac path, given one if it is new.
UInt32 IdForPath(const std::string& canonicalMacPath);
// The canonical Mac path of a known id; nothing for unknown or forgotten ids.
std::optional<std::string> PathForId(UInt32 id);
// After a move or rename: the item and everything below it now live at newPath.
void MovePath(const std::string& oldPath, const std::string& newPath);
// After a delete: the id is forgotten (FSRefs naming it give fnfErr).
void ForgetPath(const std::string& path);

// FSRef encoding: errFSBadFSRef for anything that is not a ref of this process and of the current root.
void MakeRef(UInt32 id, FSRef* ref);
OSErr IdFromRef(const FSRef* ref, UInt32& id);

// ---- Paths.
std::string ParentPath(const std::string& canonicalMacPath);   // "/" for "/x" and for "/"
std::string LeafName(const std::string& canonicalMacPath);     // host name of the last component ("" for "/")
std::string ChildPath(const std::string& folderPath, const std::string& hostName);

// The host path of a canonical Mac path, re-resolved inside the root (an intermediate link that changed since
// cannot lead out). The final component is not followed.
OSErr HostPathOf(const std::string& canonicalMacPath, std::filesystem::path& hostPath);

// A resolved item: its id, canonical path, host path and lstat.
struct Item {
    UInt32 id = 0;
    std::string path;
    std::filesystem::path host;
    struct stat st {};
    bool isFolder() const { return S_ISDIR(st.st_mode); }
};
// The item an FSRef names (fnfErr when it is gone).
OSErr ItemFromRef(const FSRef* ref, Item& item);
// The item with a known id (dirNFErr-free: fnfErr when it is gone or unknown).
OSErr ItemFromId(UInt32 id, Item& item);
// The item at a canonical Mac path that exists (fnfErr otherwise).
OSErr ItemFromPath(const std::string& canonicalMacPath, Item& item);
// The item a Mac path names, links on the way and a final one followed: its canonical path (fnfErr when a folder
// on the way or the item is missing). The path is walked once, the item's own attributes read from where the
// walk ended.
OSErr ExistingItemAt(const std::string& macPath, Item& item);
// The folder with a directory id, as FSMakeFSSpec and FindFolder see it: dirNFErr when unknown or not a folder.
OSErr FolderFromDirID(long dirID, Item& folder);
// A folder given by FSRef: errFSNotAFolder when the item is a file.
OSErr FolderFromRef(const FSRef* ref, Item& folder);

// The canonical Mac path an FSSpec names (the item need not exist): nsvErr for another volume, dirNFErr for an
// unknown parent folder id, bdNamErr for a bad name. An empty name names the folder parID itself.
OSErr PathFromSpec(const FSSpec* spec, std::string& path);
bool IsOurVolume(short vRefNum);

// Maps an errno value to the nearest File Manager status.
OSErr ErrnoToOSErr(int error);

// ---- Names (names.cpp).
// A host name from UTF-16: bdNamErr for empty, ".", "..", "._*", NUL or unpaired surrogates; errFSNameTooLong
// above 255 units or 255 UTF-8 bytes.
OSErr HostNameFromUnicode(const UniChar* name, UniCharCount length, std::string& hostName);
void UnicodeNameFromHost(const std::string& hostName, HFSUniStr255& out);
// Pascal names in the system encoding (Mac Roman) for FSSpecs.
OSErr HostNameFromPascal(ConstStr255Param name, std::string& hostName);
// The Str63 of an FSSpec; a name that Mac Roman cannot hold or that is longer than 63 bytes is shortened and
// marked with '#' and the node id in hex, as the classic File Manager does; such a name finds its item again.
void PascalNameForSpec(const std::string& hostName, UInt32 nodeID, Str63 out);
// The node id a shortened name carries ("...#1A2B" or "...#1A2B.ext"), when it has that form.
std::optional<UInt32> IdInShortenedName(const std::string& hostName);
bool IsValidHostName(const std::string& hostName);

// ---- Finder information (finder_info.cpp).
std::filesystem::path SidecarPath(const std::filesystem::path& hostPath);
// Moves or removes the sidecar along with its item (nothing when it has none).
void MoveSidecar(const std::filesystem::path& from, const std::filesystem::path& to);
void RemoveSidecar(const std::filesystem::path& hostPath);
// On-disk (big-endian) bytes <-> FSCatalogInfo's host-order finderInfo and extFinderInfo.
void FinderInfoToHost(const UInt8 disk[32], bool folder, UInt8 finderInfo[16], UInt8 extFinderInfo[16]);
void FinderInfoToDisk(const UInt8 finderInfo[16], const UInt8 extFinderInfo[16], bool folder, UInt8 disk[32]);

// ---- Catalog information (catalog_info.cpp).
OSErr FillCatalogInfo(const Item& item, FSCatalogInfoBitmap whichInfo, FSCatalogInfo& info);
OSErr ApplyCatalogInfo(const Item& item, FSCatalogInfoBitmap whichInfo, const FSCatalogInfo& info);
// Fills the optional outputs of FSGetCatalogInfo and the iterators for one item.
OSErr DescribeItem(const Item& item, FSCatalogInfoBitmap whichInfo, FSCatalogInfo* info, HFSUniStr255* name,
                   FSSpec* spec, FSRef* ref);
void SpecForItem(const Item& item, FSSpec& spec);

// The world's privilege model: afpAccessDenied when this process may not change the item at the host path
// (a system folder of the root, and this process is not the world's administrator).
inline OSErr CheckChange(const std::filesystem::path& hostPath) { return TbxCheckWriteAccess(hostPath, afpAccessDenied); }

}  // namespace tbx_files
