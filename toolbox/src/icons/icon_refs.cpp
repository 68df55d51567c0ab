// Icon references: one per built-in icon, counted by owners; the icons of the root's items by their kind.
#include "icons_internal.h"

#include <toolbox/cf.h>
#include <toolbox/folders.h>
#include <toolbox/quickdraw_pictures.h>
#include <toolbox/root.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>

namespace tbx_icons {

namespace {

// Main thread only, like the rest of the GUI.
std::map<OSType, std::unique_ptr<OpaqueIconRef>>& references() {
    // The map is allocated once and never deleted, so it is not destroyed at process exit and
    // stays usable for as long as the process runs.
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

// Application types share one record, because the map is keyed by iconTypeFor and not by the type
// asked for: acquiring 'APPL' and then 'APPD' gives the same pointer with owners at 2.
IconRef acquire(OSType type) {
    auto& live = references();
    // operator[] inserts an empty slot for a type not yet live; it is filled just below, so no
    // null record stays in the map.
    std::unique_ptr<OpaqueIconRef>& slot = live[iconTypeFor(type)];
    if (!slot) {
        slot = std::make_unique<OpaqueIconRef>();
        slot->type = iconTypeFor(type);
    }
    ++slot->owners;
    return slot.get();
}

// A bundle's own icons by the host path of their icon family file.
std::map<std::string, std::unique_ptr<OpaqueIconRef>>& bundleReferences() {
    static auto* live = new std::map<std::string, std::unique_ptr<OpaqueIconRef>>;
    return *live;
}

UInt32 read32(const std::vector<UInt8>& bytes, size_t at) {
    // Reads a big-endian value; the caller must ensure at + 3 is inside the buffer. For example,
    // the bytes 00 00 01 00 give 256.
    return UInt32(bytes[at]) << 24 | UInt32(bytes[at + 1]) << 16 | UInt32(bytes[at + 2]) << 8 | bytes[at + 3];
}

// The largest PNG image of an icon family ('icns': a type and a big-endian length, then elements of a type, a
// length counting its 8-byte header, and the data); false when the file holds none that decodes.
bool decodeIconFamily(const std::vector<UInt8>& bytes, OpaqueIconRef& record) {
    // The declared family length may be smaller than the file, and bytes past it are ignored, but
    // it may not be larger.
    if (bytes.size() < 8 || std::memcmp(bytes.data(), "icns", 4) != 0 || read32(bytes, 4) > bytes.size())
        return false;
    size_t end = read32(bytes, 4);
    // An element is read only while its 8-byte header fits inside the declared length.
    for (size_t at = 8; at + 8 <= end;) {
        UInt32 length = read32(bytes, at + 4);
        // A length under 8 would never advance the loop, and one past the end would overrun.
        // Either one rejects the whole family, even if an earlier element already decoded.
        if (length < 8 || length > end - at) return false;
        static const UInt8 kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        // The length must be at least 16 so that the 8 data bytes compared against the PNG
        // signature lie inside the element.
        if (length >= 16 && std::memcmp(bytes.data() + at + 8, kPngSignature, 8) == 0) {
            int width = 0, height = 0;
            std::vector<UInt32> pixels;
            // Only square images strictly wider than the best so far replace it, so among equal
            // sizes the first one is kept. An image that fails to decode is skipped.
            if (TbxReadPngData(bytes.data() + at + 8, length - 8, &width, &height, pixels) == noErr &&
                width == height && width > record.width) {
                record.width = width;
                record.height = height;
                record.pixels = std::move(pixels);
            }
        }
        at += length;
    }
    return !record.pixels.empty();
}

// The icon a bundle names in its information dictionary (CFBundleIconFile, ".icns" when it has no extension,
// in Contents/Resources), or null when it names none or it cannot be read.
IconRef acquireBundleIcon(const std::string& bundleMacPath) {
    // The URL is made as a directory URL from the bundle's Mac path.
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(
        kCFAllocatorDefault, reinterpret_cast<const UInt8*>(bundleMacPath.data()), CFIndex(bundleMacPath.size()), true);
    CFBundleRef bundle = url ? CFBundleCreate(kCFAllocatorDefault, url) : nullptr;
    if (url) CFRelease(url);
    if (!bundle) return nullptr;
    // The value is only borrowed from the bundle, so it is converted to a std::string before the
    // bundle is released below.
    CFTypeRef value = CFBundleGetValueForInfoDictionaryKey(bundle, CFSTR("CFBundleIconFile"));
    std::string file = value && CFGetTypeID(value) == CFStringGetTypeID()
                           ? TbxCFStringUTF8(static_cast<CFStringRef>(value))
                           : std::string();
    CFRelease(bundle);
    // A name with a '/' is refused, so the file looked up always sits directly in
    // Contents/Resources.
    if (file.empty() || file.find('/') != std::string::npos) return nullptr;
    // For example, "AppIcon" becomes "AppIcon.icns", while "AppIcon.png" is kept as it is and then
    // only succeeds if its bytes are an icon family.
    if (file.find('.') == std::string::npos) file += ".icns";
    std::filesystem::path host;
    if (TbxHostPath(bundleMacPath + "/Contents/Resources/" + file, host) != noErr) return nullptr;
    auto& live = bundleReferences();
    // Records are shared by host path, so every acquire of the same icon family file counts as one
    // more owner of the same record.
    std::unique_ptr<OpaqueIconRef>& slot = live[host.string()];
    if (!slot) {
        auto record = std::make_unique<OpaqueIconRef>();
        std::ifstream in(host, std::ios::binary);
        std::vector<UInt8> bytes;
        if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // A bundle icon reports the application type to TbxIconRefType. Its non-empty source tells
        // ReleaseIconRef which map holds it.
        record->type = kGenericApplicationIcon;
        record->source = host.string();
        // Files over 4 MiB are refused unread by the decoder. Erasing removes the empty slot
        // operator[] inserted, so a failed file leaves no entry that TbxLiveIconRefCount would
        // count.
        if (bytes.size() > (4u << 20) || !decodeIconFamily(bytes, *record)) {
            live.erase(host.string());
            return nullptr;
        }
        slot = std::move(record);
    }
    ++slot->owners;
    return slot.get();
}

bool endsWith(const std::string& text, const char* suffix) {
    std::string s(suffix);
    // The text must be strictly longer than the suffix, so a name that is just ".app" is not taken
    // for a bundle.
    return text.size() > s.size() && text.compare(text.size() - s.size(), s.size(), s) == 0;
}

// Counts the references Live has refused; TbxRefusedIconRefCount reports it.
size_t g_refused = 0;

OpaqueIconRef* find(IconRef ref) {
    // A reference is only ever compared by address against the live records and never
    // dereferenced, so one already released or never issued just yields null.
    for (auto& [type, record] : references())
        if (ref && record.get() == ref) return record.get();
    for (auto& [path, record] : bundleReferences())
        if (ref && record.get() == ref) return record.get();
    return nullptr;
}

}  // namespace

OpaqueIconRef* Live(IconRef ref) {
    OpaqueIconRef* record = find(ref);
    // Only lookups made through Live count as refusals; find alone, as used by TbxIconRefType,
    // does not.
    if (!record) ++g_refused;
    return record;
}

}  // namespace tbx_icons

using namespace tbx_icons;

OSErr GetIconRef(SInt16 vRefNum, OSType creator, OSType iconType, IconRef* theIconRef) {
    if (!theIconRef) return paramErr;
    *theIconRef = nullptr;
    // The creator is ignored, and only the system volume, under either of its two reference
    // numbers, has icons.
    if (vRefNum != kOnSystemDisk && vRefNum != kTbxSystemVolumeRefNum) return nsvErr;
    *theIconRef = acquire(iconType);
    return noErr;
}

OSErr GetIconRefFromFile(const FSSpec* theFile, IconRef* theIconRef, SInt16* theLabel) {
    if (!theFile || !theIconRef) return paramErr;
    *theIconRef = nullptr;
    FSRef ref;
    // The FSSpec is turned into an FSRef, and the catalog info and name are read with
    // kIconServicesCatalogInfoMask. GetIconRefFromFileInfo then does all the work.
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
    // Node flags tell folders from files, and Finder info gives a file's type, so both must be
    // present.
    if (!inRef || !inCatalogInfo || (inWhichInfo & needed) != needed) return paramErr;
    if (outLabel) *outLabel = 0;
    // The name tells bundles from plain folders; without one given, the item's own.
    std::string name;
    if (inFileName && inFileNameLength > 0) {
        name = TbxHostNameFromUnicode(inFileName, inFileNameLength);
    } else {
        std::string macPath;
        if (OSErr err = TbxFSRefMacPath(inRef, macPath); err != noErr) return err;
        // When the path has no '/', find_last_of gives npos and npos + 1 wraps to 0, so the whole
        // path is taken as the name.
        name = macPath.substr(macPath.find_last_of('/') + 1);
    }
    OSType type = kGenericDocumentIcon;
    // Directories are named by their suffix. "Mail.app" tries its bundle icon first and falls back
    // to the generic application icon, "Foo.kext" gets the kernel extension icon, and anything
    // else gets the folder icon.
    if (inCatalogInfo->nodeFlags & kFSNodeIsDirectoryMask) {
        if (endsWith(name, ".app")) {
            // An application bundle shows its own icon when it has one.
            std::string macPath;
            if (TbxFSRefMacPath(inRef, macPath) == noErr)
                if (IconRef own = acquireBundleIcon(macPath)) {
                    *outIconRef = own;
                    return noErr;
                }
            type = kGenericApplicationIcon;
        }
        else if (endsWith(name, ".kext"))
            type = kGenericKernelExtensionIcon;
        else
            type = kGenericFolderIcon;
    } else {
        // FileInfo starts with the file type (host order in memory).
        OSType fileType = 0;
        std::memcpy(&fileType, inCatalogInfo->finderInfo, sizeof fileType);
        // A file gets only one of two icons. For example, a file typed 'APPC' shows the
        // application icon, while one whose type equals kGenericFolderIcon still shows a document.
        type = iconTypeFor(fileType) == kGenericApplicationIcon ? kGenericApplicationIcon : kGenericDocumentIcon;
    }
    *outIconRef = acquire(type);
    return noErr;
}

OSErr AcquireIconRef(IconRef theIconRef) {
    // Any reference Live does not find, including one already fully released, is refused with
    // invalidIconRefErr.
    OpaqueIconRef* record = Live(theIconRef);
    if (!record) return invalidIconRefErr;
    ++record->owners;
    return noErr;
}

OSErr ReleaseIconRef(IconRef theIconRef) {
    OpaqueIconRef* record = Live(theIconRef);
    if (!record) return invalidIconRefErr;
    // At zero owners the record is erased from the map named by its source, which destroys it. Any
    // later use of the pointer is then refused by Live.
    if (--record->owners == 0) {
        if (record->source.empty())
            references().erase(record->type);
        else
            bundleReferences().erase(record->source);
    }
    return noErr;
}

OSErr GetIconRefOwners(IconRef theIconRef, UInt16* owners) {
    OpaqueIconRef* record = Live(theIconRef);
    // An unknown reference takes precedence: it reports invalidIconRefErr even when owners is also
    // null.
    if (!record || !owners) return record ? OSErr(paramErr) : OSErr(invalidIconRefErr);
    *owners = record->owners;
    return noErr;
}

OSErr PlotIconRef(const Rect* theRect, IconAlignmentType align, IconTransformType transform,
                  IconServicesUsageFlags theIconServicesUsageFlags, IconRef theIconRef) {
    // The reference is checked before the rectangle, so a bad reference with a null rectangle
    // reports invalidIconRefErr.
    OpaqueIconRef* record = Live(theIconRef);
    if (!record) return invalidIconRefErr;
    if (!theRect) return paramErr;
    // The icon is square: the largest square inside the rectangle, centred.
    short width = short(theRect->right - theRect->left), height = short(theRect->bottom - theRect->top);
    short side = width < height ? width : height;
    // An empty or inverted rectangle draws nothing but still reports success.
    if (side <= 0) return noErr;
    // Example: a rectangle with top 0, left 0, bottom 100, right 60 gives side 60. The square is
    // then top 20, left 0, bottom 80, right 60.
    Rect square{short(theRect->top + (height - side) / 2), short(theRect->left + (width - side) / 2), 0, 0};
    square.bottom = short(square.top + side);
    square.right = short(square.left + side);
    // Bundle icons carry decoded pixels and are drawn as images; built-in records have none and
    // are drawn by their type.
    if (!record->pixels.empty())
        DrawImage(*record, square, transform);
    else
        DrawIcon(record->type, square, transform);
    return noErr;
}

// Counts live records in both maps, built-in and bundle alike.
size_t TbxLiveIconRefCount() { return references().size() + bundleReferences().size(); }

size_t TbxRefusedIconRefCount() { return g_refused; }

OSType TbxIconRefType(IconRef theIconRef) {
    // This uses find rather than Live, so asking about an unknown reference gives 0 and does not
    // count as a refusal.
    OpaqueIconRef* record = find(theIconRef);
    return record ? record->type : 0;
}
