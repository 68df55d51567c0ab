/*
 * Gets icon references for the editor from three sources: the system disk by creator and type, a
 * file named by an FSSpec, or an item named by an FSRef whose catalog information is read first.
 * Each function checks its pointers first, then pushes the toolbox error onto the error stack and
 * returns its own code on failure, or 0 on success.
 */
#include "framework/icon_utilities.h"

#if VELKORA_VARIANT_EDITOR

#include <toolbox/folders.h>

ErrorCode Create_Icon_Fromsystem(OSType creator, OSType type, IconRef* icon) {
    if (icon == nullptr) return 130013;
    OSErr err = GetIconRef(kOnSystemDisk, creator, type, icon);
    if (err != noErr) {
        Stack_Error(err);
        return 130016;
    }
    return 0;
}

ErrorCode Create_Icon_Fromspec(const FSSpec* spec, IconRef* icon) {
    if (spec == nullptr || icon == nullptr) return 130031;
    SInt16 label = 0;
    OSErr err = GetIconRefFromFile(spec, icon, &label);
    if (err != noErr) {
        Stack_Error(err);
        return 130034;
    }
    return 0;
}

ErrorCode Create_Icon_Fromfss(const FSRef* ref, IconRef* icon) {
    if (ref == nullptr || icon == nullptr) return 130048;
    FSCatalogInfo info;
    HFSUniStr255 name;
    // The name is fetched together with the catalog information because GetIconRefFromFileInfo
    // needs both of them.
    OSErr err = FSGetCatalogInfo(ref, kIconServicesCatalogInfoMask, &info, &name, nullptr, nullptr);
    if (err != noErr) {
        Stack_Error(err);
        return 130056;
    }
    SInt16 label = 0;
    OSStatus status = GetIconRefFromFileInfo(ref, name.length, name.unicode, kIconServicesCatalogInfoMask, &info,
                                             kIconServicesNormalUsageFlag, icon, &label);
    if (status != noErr) {
        Stack_Error(status);
        return 130066;
    }
    return 0;
}

#endif
