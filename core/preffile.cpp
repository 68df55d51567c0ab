/*
 * Walks the user's Preferences folder, created when missing, one item at a time until a file
 * matches creator and type. The failure codes differ between the agent and editor builds.
 */
#include "core/preffile.h"

#include <toolbox/folders.h>

#include <cstring>

#if VELKORA_VARIANT_AGENT
enum { kErrNullOutput = 722020, kErrNoFolder = 722023, kErrNoIterator = 722028 };
#else
enum { kErrNullOutput = 722018, kErrNoFolder = 722021, kErrNoIterator = 722026 };
#endif

ErrorCode _722Get_Preffile(OSType creator, OSType type, FSRef* fileRef) {
    if (fileRef == nullptr) return kErrNullOutput;

    FSRef folder;
    OSErr err = FSFindFolder(kUserDomain, kPreferencesFolderType, kCreateFolder, &folder);
    if (err != noErr) {
        Stack_Error(err);
        return kErrNoFolder;
    }

    FSIterator iterator;
    err = FSOpenIterator(&folder, kFSIterateFlat, &iterator);
    if (err != noErr) {
        Stack_Error(err);
        return kErrNoIterator;
    }

    for (;;) {
        ItemCount count = 0;
        FSCatalogInfo info;
        // The reference is filled for every item read, so on a match it already names that file.
        err = FSGetCatalogInfoBulk(iterator, 1, &count, nullptr, kFSCatInfoNodeFlags | kFSCatInfoFinderInfo, &info,
                                   fileRef, nullptr, nullptr);
        if (count == 1 && (info.nodeFlags & kFSNodeIsDirectoryMask) == 0) {
            // a folder's Finder information has another layout: only files can match
            FileInfo finder;
            std::memcpy(&finder, info.finderInfo, sizeof finder);
            // Aliases are skipped even when type and creator match.
            if (finder.fileCreator == creator && finder.fileType == type && (finder.finderFlags & kIsAlias) == 0) {
                err = noErr;
                break;
            }
        }
        // At the end of the folder, the enumeration's own status ends the loop and is returned.
        if (err != noErr) break;
    }
    FSCloseIterator(iterator);
    return err;
}
