// Icon references: one per built-in icon, counted by owners; the icons of the root's items by their kind.
#include "icons_internal.h"

#include <toolbox/folders.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace tbx_icons {

namespace {

// Main thread only, like the rest of the GUI.
std::map<OSType, std::unique_ptr<OpaqueIconRef>>& references() {
    static auto* live = new std::map<OSType, std::unique_ptr<OpaqueIconRef>>;
    return *live;
}

// The built-in icon that stands for a type: application types share the application icon; every type the set
// has no picture for is a document.
OSType iconTypeFor(OSType type) {
    switch (type) {
    case 'APPL':
    case 'APPD':
    case 'APPC':
        return kGenericApplicationIcon;
    case kGenericFolderIcon:
    case kSystemFolderIcon:
    case kGenericExtensionIcon:
    case kGenericKernelExtensionIcon:
    case kTrashIcon:
    case kUnknownFSObjectIcon:
    case kGenericPreferencesIcon:
        return type;
    default:
        return kGenericDocumentIcon;
    }
}

IconRef acquire(OSType type) {
    auto& live = references();
    std::unique_ptr<OpaqueIconRef>& slot = live[iconTypeFor(type)];
    if (!slot) {
        slot = std::make_unique<OpaqueIconRef>();
        slot->type = iconTypeFor(type);
    }
    ++slot->owners;
    return slot.get();
}

bool endsWith(const std::string& text, const char* suffix) {
    std::string s(suffix);
    return text.size() > s.size() && text.compare(text.size() - s.size(), s.size(), s) == 0;
}

size_t g_refused = 0;

OpaqueIconRef* find(IconRef ref) {
    for (auto& [type, record] : references())
        if (ref && record.get() == ref) return record.get();
    return nullptr;
}

}  // namespace

OpaqueIconRef* Live(IconRef ref) {
    OpaqueIconRef* record = find(ref);
    if (!record) ++g_refused;
    return record;
}

}  // namespace tbx_icons

using namespace tbx_icons;

OSErr GetIconRef(SInt16 vRefNum, OSType creator, OSType iconType, IconRef* theIconRef) {
    if (!theIconRef) return paramErr;
    *theIconRef = nullptr;
    if (vRefNum != kOnSystemDisk && vRefNum != kTbxSystemVolumeRefNum) return nsvErr;
    *theIconRef = acquire(iconType);
    return noErr;
}

OSErr GetIconRefFromFile(const FSSpec* theFile, IconRef* theIconRef, SInt16* theLabel) {
    if (!theFile || !theIconRef) return paramErr;
    *theIconRef = nullptr;
    FSRef ref;
    if (OSErr err = FSpMakeFSRef(theFile, &ref); err != noErr) return err;
    FSCatalogInfo info{};
    HFSUniStr255 name{};
    if (OSErr err = FSGetCatalogInfo(&ref, kIconServicesCatalogInfoMask, &info, &name, nullptr, nullptr); err != noErr)
        return err;
    return OSErr(GetIconRefFromFileInfo(&ref, name.length, name.unicode, kIconServicesCatalogInfoMask, &info,
                                        kIconServicesNormalUsageFlag, theIconRef, theLabel));
}

OSStatus GetIconRefFromFileInfo(const FSRef* inRef, UniCharCount inFileNameLength, const UniChar* inFileName,
                                FSCatalogInfoBitmap inWhichInfo, const FSCatalogInfo* inCatalogInfo,
                                IconServicesUsageFlags inUsageFlags, IconRef* outIconRef, SInt16* outLabel) {
    if (!outIconRef) return paramErr;
    *outIconRef = nullptr;
    const FSCatalogInfoBitmap needed = kFSCatInfoNodeFlags | kFSCatInfoFinderInfo;
    if (!inRef || !inCatalogInfo || (inWhichInfo & needed) != needed) return paramErr;
    if (outLabel) *outLabel = 0;
    // The name tells bundles from plain folders; without one given, the item's own.
    std::string name;
    if (inFileName && inFileNameLength > 0) {
        name = TbxHostNameFromUnicode(inFileName, inFileNameLength);
    } else {
        std::string macPath;
        if (OSErr err = TbxFSRefMacPath(inRef, macPath); err != noErr) return err;
        name = macPath.substr(macPath.find_last_of('/') + 1);
    }
    OSType type = kGenericDocumentIcon;
    if (inCatalogInfo->nodeFlags & kFSNodeIsDirectoryMask) {
        if (endsWith(name, ".app"))
            type = kGenericApplicationIcon;
        else if (endsWith(name, ".kext"))
            type = kGenericKernelExtensionIcon;
        else
            type = kGenericFolderIcon;
    } else {
        // FileInfo starts with the file type (host order in memory).
        OSType fileType = 0;
        std::memcpy(&fileType, inCatalogInfo->finderInfo, sizeof fileType);
        type = iconTypeFor(fileType) == kGenericApplicationIcon ? kGenericApplicationIcon : kGenericDocumentIcon;
    }
    *outIconRef = acquire(type);
    return noErr;
}

OSErr AcquireIconRef(IconRef theIconRef) {
    OpaqueIconRef* record = Live(theIconRef);
    if (!record) return invalidIconRefErr;
    ++record->owners;
    return noErr;
}

OSErr ReleaseIconRef(IconRef theIconRef) {
    OpaqueIconRef* record = Live(theIconRef);
    if (!record) return invalidIconRefErr;
    if (--record->owners == 0) references().erase(record->type);
    return noErr;
}

OSErr GetIconRefOwners(IconRef theIconRef, UInt16* owners) {
    OpaqueIconRef* record = Live(theIconRef);
    if (!record || !owners) return record ? OSErr(paramErr) : OSErr(invalidIconRefErr);
    *owners = record->owners;
    return noErr;
}

OSErr PlotIconRef(const Rect* theRect, IconAlignmentType align, IconTransformType transform,
                  IconServicesUsageFlags theIconServicesUsageFlags, IconRef theIconRef) {
    OpaqueIconRef* record = Live(theIconRef);
    if (!record) return invalidIconRefErr;
    if (!theRect) return paramErr;
    // The icon is square: the largest square inside the rectangle, centred.
    short width = short(theRect->right - theRect->left), height = short(theRect->bottom - theRect->top);
    short side = width < height ? width : height;
    if (side <= 0) return noErr;
    Rect square{short(theRect->top + (height - side) / 2), short(theRect->left + (width - side) / 2), 0, 0};
    square.bottom = short(square.top + side);
    square.right = short(square.left + side);
    DrawIcon(record->type, square, transform);
    return noErr;
}

size_t TbxLiveIconRefCount() { return references().size(); }

size_t TbxRefusedIconRefCount() { return g_refused; }

OSType TbxIconRefType(IconRef theIconRef) {
    OpaqueIconRef* record = find(theIconRef);
    return record ? record->type : 0;
}
