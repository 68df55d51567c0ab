// Pictures and colour icons from the resource chain.
#include <toolbox/memory.h>
#include <toolbox/quickdraw.h>
#include <toolbox/resources.h>

#include "qd_internal.h"

// The resource handle is passed through unchanged, with no decoding, so a missing resource gives
// null.
PicHandle GetPicture(short picID) { return reinterpret_cast<PicHandle>(GetResource('PICT', picID)); }

CIconHandle GetCIcon(SInt16 iconID) {
    Handle resource = GetResource('cicn', iconID);
    if (!resource) {
        SetQDError(resNotFound);
        return nullptr;
    }
    CIconHandle icon = nullptr;
    // The result is whatever TbxDecodeCIcon stores in icon, so icon stays null if it stores
    // nothing. The error code is set here only for a missing resource.
    TbxDecodeCIcon(reinterpret_cast<const UInt8*>(*resource), size_t(GetHandleSize(resource)), &icon);
    return icon;
}
