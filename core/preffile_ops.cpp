/*
 * Opens the keymap preference file once per run, creating it when the search finds none, and keeps
 * its reference number in g_preffile_refnum for the writing and closing calls. A second open while
 * the number is set fails with 92018. Close clears the number only once the file has closed.
 */
#include "core/preffile_ops.h"

#if VELKORA_VARIANT_EDITOR

#include "core/fs_utilities.h"
#include "core/preffile.h"

#include <toolbox/folders.h>
#include <toolbox/resources.h>

SInt16 g_preffile_refnum = 0;

enum : short { kPreffileNameList = 130, kPreffileNameIndex = 1 };

// The suffix characters tried after the base name: "1" up to "V" (0x31 to 0x56).
enum : unsigned char { kFirstSuffix = 0x31, kLastSuffix = 0x56 };

ErrorCode Open_Preffile() {
    if (g_preffile_refnum != 0) return 92018;

    FSRef fileRef;
    // Any failed search, including one that merely found no matching file, leads to creating a new
    // file.
    if (_722Get_Preffile(kPreffileCreator, kPreffileType, &fileRef) != 0) {
        ErrorCode code = Create_Preffile(kPreffileCreator, kPreffileType, &fileRef);
        if (code != 0) {
            Stack_Error(code);
            return 92024;
        }
    }

    ResFileRefNum refNum = 0;
    OSErr err = FSOpenResourceFile(&fileRef, 0, nullptr, fsCurPerm, &refNum);
    if (err != noErr) {
        Stack_Error(err);
        return 92031;
    }
    g_preffile_refnum = refNum;
    return 0;
}

ErrorCode Create_Preffile(OSType creator, OSType type, FSRef* fileRef) {
    if (fileRef == nullptr) return 92075;

    FSRef folder;
    OSErr err = FSFindFolder(kUserDomain, kPreferencesFolderType, kCreateFolder, &folder);
    if (err != noErr) {
        Stack_Error(err);
        return 92078;
    }

    Str255 name;
    // The base name is entry 1 of the 'STR#' list 130.
    GetIndString(name, kPreffileNameList, kPreffileNameIndex);
    FSCatalogInfo catalogInfo = {};
    FileInfo* finderInfo = reinterpret_cast<FileInfo*>(catalogInfo.finderInfo);
    finderInfo->fileType = type;
    finderInfo->fileCreator = creator;

    // a long base name gets its last byte replaced instead of a character appended
    const UInt8 suffixPosition = name[0] <= 199 ? UInt8(name[0] + 1) : name[0];
    unsigned char suffix = kFirstSuffix;
    for (;;) {
        HFSUniStr255 unicodeName;
        ErrorCode code = _724Convert_Pstring_Tohfsname(name, &unicodeName);
        if (code != 0) {
            Stack_Error(code);
            return 92092;
        }
        FSRef existing;
        err = FSMakeFSRefUnicode(&folder, unicodeName.length, unicodeName.unicode, kTextEncodingUnknown, &existing);
        // An existing name, or any lookup or creation error, moves on to the next suffix.
        if (err == fnfErr) {
            err = FSCreateResourceFile(&folder, unicodeName.length, unicodeName.unicode, kFSCatInfoFinderInfo,
                                       &catalogInfo, 0, nullptr, fileRef, nullptr);
            if (err == noErr) return 0;
        }
        // The base and 38 suffixed names ("1" to "V") are tried before 92116 is returned, with no
        // status pushed.
        if (suffix > kLastSuffix) return 92116;
        name[suffixPosition] = suffix++;
        name[0] = suffixPosition;
    }
}

ErrorCode Apply_Preffile() {
    if (g_preffile_refnum == 0) return 92053;
    UpdateResFile(g_preffile_refnum);
    OSErr err = ResError();
    if (err != noErr) {
        Stack_Error(err);
        return 92057;
    }
    return 0;
}

ErrorCode Close_Preffile() {
    if (g_preffile_refnum == 0) return 0;
    CloseResFile(g_preffile_refnum);
    OSErr err = ResError();
    if (err != noErr) {
        // The file stays open with its changes: a later close can still write them.
        Stack_Error(err);
        return 92064;
    }
    g_preffile_refnum = 0;
    return 0;
}

#endif
