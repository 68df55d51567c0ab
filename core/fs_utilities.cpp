/*
 * Answers the editor's questions about files, folders and volumes through the File Manager, and
 * converts file names between Pascal strings in the system encoding and HFS Unicode names. Both
 * trash tests look up the name of the system disk's Trash folder, creating the folder if needed,
 * and compare names without regard to case or diacritics. Each test answers false when its input
 * is null or a system call fails. The remote-volume test is the exception and answers true.
 */
#include "core/fs_utilities.h"

#if VELKORA_VARIANT_EDITOR

#include <toolbox/cf.h>
#include <toolbox/folders.h>
#include <toolbox/text_utils.h>

#include <algorithm>
#include <cstring>

// Only the node flags are read, so an item that cannot be resolved, such as one that does not
// exist, is reported as not a folder.
Boolean _724Is_Folder(const FSSpec* spec) {
    if (spec == nullptr) return false;
    FSRef ref;
    if (FSpMakeFSRef(spec, &ref) != noErr) return false;
    FSCatalogInfo info;
    if (FSGetCatalogInfo(&ref, kFSCatInfoNodeFlags, &info, nullptr, nullptr, nullptr) != noErr) return false;
    return (info.nodeFlags & kFSNodeIsDirectoryMask) != 0;
}

// The name of the Trash folder of the system disk, created when missing.
static OSErr Get_Trashname(Str255 name) {
    short volume = 0;
    SInt32 folderId = 0;
    OSErr err = FindFolder(kOnSystemDisk, kTrashFolderType, kCreateFolder, &volume, &folderId);
    if (err != noErr) return err;
    FSSpec trash;
    // A null name makes the spec describe the folder itself, so its name field holds the Trash
    // folder's name.
    err = FSMakeFSSpec(volume, folderId, nullptr, &trash);
    if (err != noErr) return err;
    std::memcpy(name, trash.name, size_t(trash.name[0]) + 1);
    return noErr;
}

Boolean _724Is_Intrash(const FSSpec* spec) {
    if (spec == nullptr) return false;
    Str255 trashName;
    if (Get_Trashname(trashName) != noErr) return false;
    FSSpec current = *spec;
    // The walk climbs one parent at a time. It stops only at a name match or when the next parent
    // cannot be made into a spec. Names alone are compared, so a folder with that name on any
    // volume matches.
    for (;;) {
        FSSpec parent;
        if (FSMakeFSSpec(current.vRefNum, current.parID, nullptr, &parent) != noErr) return false;
        if (EqualString(parent.name, trashName, false, false)) return true;
        current = parent;
    }
}

Boolean _724Is_Trash(const FSSpec* spec) {
    if (spec == nullptr) return false;
    Str255 trashName;
    if (Get_Trashname(trashName) != noErr) return false;
    return EqualString(spec->name, trashName, false, false);
}

Boolean _724Is_Remote_Volume(short vRefNum) {
    GetVolParmsInfoBuffer buffer = {};
    HParamBlockRec block = {};
    block.ioVRefNum = vRefNum;
    block.ioBuffer = reinterpret_cast<Ptr>(&buffer);
    block.ioReqCount = 28;
    if (PBHGetVolParmsSync(&block) != noErr) return true;
    return buffer.vMServerAdr != 0;
}

ErrorCode _724Convert_Hfsname_Topstring(const HFSUniStr255* name, Str255 destination) {
    if (name == nullptr || destination == nullptr) return 724093;
    // A length past the name's 255 units is no name: nothing beyond them is read.
    CFStringRef text = name->length <= 255
                           ? CFStringCreateWithCharacters(kCFAllocatorDefault, name->unicode, name->length)
                           : nullptr;
    if (text == nullptr) return 724096;
    // The conversion fails when the name does not fit in 255 bytes or cannot be expressed in the
    // system encoding. The string is released on both outcomes.
    Boolean converted = CFStringGetPascalString(text, destination, 256, CFStringGetSystemEncoding());
    CFRelease(text);
    if (!converted) return 724104;
    return 0;
}

ErrorCode _724Convert_Pstring_Tohfsname(ConstStr255Param source, HFSUniStr255* destination) {
    if (source == nullptr || destination == nullptr) return 724114;
    CFStringRef text = CFStringCreateWithPascalString(kCFAllocatorDefault, source, CFStringGetSystemEncoding());
    if (text == nullptr) return 724117;
    // At most 255 UTF-16 units are converted, which is the capacity of an HFS Unicode name.
    CFIndex length = std::min<CFIndex>(CFStringGetLength(text), 255);
    CFIndex converted = CFStringGetBytes(text, CFRangeMake(0, length), kCFStringEncodingUnicode, 0, false,
                                         reinterpret_cast<UInt8*>(destination->unicode),
                                         sizeof destination->unicode, nullptr);
    CFRelease(text);
    // The length is the count of units converted, so a five-character name gives length 5, and an
    // empty source gives 724130.
    destination->length = UInt16(converted);
    if (converted == 0) return 724130;
    return 0;
}

#endif

#if VELKORA_VARIANT_EDITOR
Boolean Is_Applfile(const FSSpec* spec) {
    if (spec == nullptr) return false;
    FInfo info;
    // Any failure to read the Finder information gives false.
    if (FSpGetFInfo(spec, &info) != noErr) return false;
    switch (info.fdType) {
        case 'APPL':
        case 'APPD':
        case 'APPC':
            return true;
        case 'FNDR':
            return info.fdCreator == 'MACS';
        default:
            return false;
    }
}
#endif
