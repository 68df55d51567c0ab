// Modules 21 and 11: the items the uninstaller removes, found by name, by path or by creator code. An item or
// folder that is not there counts as done.
#include "installer/uninstall.h"

#include "framework/name_conversions.h"

#include <toolbox/folders.h>

enum : ErrorCode {
    kErrBynameNullArgument = 21024,
    kErrBynameBadName = 21032,
    kErrBynameNoItem = 21041,
    kErrBynameNotRemoved = 21051,
    kErrBycreatorNoSearch = 21082,
    kErrBycreatorNotRemoved = 21093,
    kErrBypathNullArgument = 21115,
    kErrBypathNoItem = 21119,
    kErrBypathNotRemoved = 21128,
    kErrSearchNullArgument = 11021,
    kErrSearchBadCapacity = 11024,
    kErrSearchNoIterator = 11029,
};

// 20 bounds how many creator matches one Uninstall_Bycreator call handles; 100 is the largest
// capacity Get_Files_Bycreator accepts.
enum { kMaxItemsBycreator = 20, kMaxSearchCapacity = 100 };

// Moves the item to the destination, or removes it, as the administrator.
static ErrorCode Move_Or_Remove_Item(AuthorizationRef authorization, const FSRef* item, const FSRef* destination) {
    // A destination selects /bin/mv into it; without one the item is deleted with /bin/rm.
    if (destination != nullptr) return Plivilege_Move(authorization, item, destination);
    return Plivilege_Remove(authorization, item);
}

static void Set_Removed_Flag(Boolean* removed) {
    // The flag is optional and only ever set to true, so across a series of calls it shows whether
    // any of them started a tool.
    if (removed != nullptr) *removed = true;
}

ErrorCode Uninstall_Byname(AuthorizationRef authorization, short domain, OSType folderType, const char* name,
                           const FSRef* destination, Boolean* removed) {
    if (authorization == nullptr || name == nullptr) return kErrBynameNullArgument;
    FSRef folder;
    // kDontCreateFolder keeps the lookup from making the folder; a missing folder returns 0 and
    // leaves removed untouched.
    if (FSFindFolder(domain, folderType, kDontCreateFolder, &folder) != noErr) return 0;
    HFSUniStr255 unicodeName;
    if (Convert_Cstring_Tohfsname(name, &unicodeName) != 0) return kErrBynameBadName;
    FSRef item;
    // The name is resolved in the folder itself, not in its subfolders; fnfErr means the item is
    // already gone.
    OSErr status = FSMakeFSRefUnicode(&folder, unicodeName.length, unicodeName.unicode, kTextEncodingUnknown, &item);
    if (status == fnfErr) return 0;
    if (status != noErr) return kErrBynameNoItem;
    // The tool's own error is already on the error stack; 21051 only says it was not started, and
    // the flag below marks a started tool, not a finished one.
    if (Move_Or_Remove_Item(authorization, &item, destination) != 0) return kErrBynameNotRemoved;
    Set_Removed_Flag(removed);
    return 0;
}

ErrorCode Uninstall_Bypath(AuthorizationRef authorization, const char* path, const FSRef* destination,
                           Boolean* removed) {
    if (authorization == nullptr || path == nullptr) return kErrBypathNullArgument;
    FSRef item;
    // fnfErr from resolving the path counts as done, just like a missing name.
    OSStatus status = FSPathMakeRef(reinterpret_cast<const UInt8*>(path), &item, nullptr);
    if (status == fnfErr) return 0;
    if (status != noErr) return kErrBypathNoItem;
    if (Move_Or_Remove_Item(authorization, &item, destination) != 0) return kErrBypathNotRemoved;
    Set_Removed_Flag(removed);
    return 0;
}

// Without an authorization the user's own calls move or delete the item.
static ErrorCode Move_Or_Remove_Found_Item(AuthorizationRef authorization, const FSRef* item,
                                          const FSRef* destination) {
    // The user's own calls run at once and report their result, unlike the privileged tools.
    if (authorization != nullptr) return Move_Or_Remove_Item(authorization, item, destination);
    if (destination != nullptr) return FSMoveObject(item, destination, nullptr);
    return FSDeleteObject(item);
}

ErrorCode Uninstall_Bycreator(AuthorizationRef authorization, short domain, OSType folderType, OSType creator,
                              const FSRef* destination, Boolean* removed) {
    FSRef folder;
    if (FSFindFolder(domain, folderType, kDontCreateFolder, &folder) != noErr) return 0;
    FSRef items[kMaxItemsBycreator];
    UInt16 count = kMaxItemsBycreator;
    // count goes in as the capacity, 20, and comes back as the number of matches.
    ErrorCode error = Get_Files_Bycreator(&folder, creator, items, &count);
    // fnfErr from the search means no item has the creator, which counts as done.
    if (error == fnfErr) return 0;
    if (error != 0) return kErrBycreatorNoSearch;
    for (UInt16 index = 0; index < count; index++) {
        // The first failure returns at once; items before it are already moved or removed, items
        // after it are left in place.
        if (Move_Or_Remove_Found_Item(authorization, &items[index], destination) != 0) return kErrBycreatorNotRemoved;
    }
    Set_Removed_Flag(removed);
    return 0;
}

ErrorCode Get_Files_Bycreator(const FSRef* folder, OSType creator, FSRef* items, UInt16* count) {
    if (folder == nullptr || items == nullptr || count == nullptr) return kErrSearchNullArgument;
    UInt16 capacity = *count;
    if (capacity < 1 || capacity > kMaxSearchCapacity) return kErrSearchBadCapacity;
    FSIterator iterator = nullptr;
    // kFSIterateFlat lists only the folder's direct items.
    OSErr status = FSOpenIterator(folder, kFSIterateFlat, &iterator);
    if (status != noErr) {
        Stack_Error(status);
        return kErrSearchNoIterator;
    }
    UInt16 found = 0;
    // The search stops as soon as capacity items have matched, so any further matches are not
    // seen.
    while (found < capacity) {
        ItemCount read = 0;
        FSCatalogInfo info;
        // Each item is read straight into the next free slot; a non-matching item there is
        // overwritten by the next read because found does not advance, e.g. A (other creator), B
        // and C (matches) give A then B in items[0], C in items[1], count 2.
        status = FSGetCatalogInfoBulk(iterator, 1, &read, nullptr, kFSCatInfoNodeFlags | kFSCatInfoFinderInfo, &info,
                                      &items[found], nullptr, nullptr);
        if (status != noErr || read != 1) break;  // the end of the folder, or a failure, ends the search
        const FileInfo* finderInfo = reinterpret_cast<const FileInfo*>(info.finderInfo);
        // The creator is taken from the catalog's FinderInfo read as a FileInfo record.
        if (finderInfo->fileCreator == creator) found++;
    }
    FSCloseIterator(iterator);
    // With no match, *count is left as given and fnfErr is returned.
    if (found == 0) return fnfErr;
    *count = found;
    return 0;
}
