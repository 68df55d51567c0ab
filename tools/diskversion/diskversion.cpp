// Disc version: the volume root is the path up to the component after the first "Volumes"; its first entry
// that is a visible, empty plain file (not an alias) names the version.
#include "tools/diskversion/diskversion.h"

#include <toolbox/launch_services.h>

#include <cstdio>
#include <string>

namespace {

// The UTF-8 text of a CF string for the failure lines.
std::string Text_Of(CFStringRef string) {
    if (!string) return "";
    CFIndex length = CFStringGetLength(string);
    CFIndex size = CFStringGetMaximumSizeForEncoding(length, kCFStringEncodingUTF8) + 1;
    std::string text(size_t(size), '\0');
    if (!CFStringGetCString(string, text.data(), size, kCFStringEncodingUTF8)) return "";
    text.resize(std::char_traits<char>::length(text.c_str()));
    return text;
}

// The volume root of the expanded path, or NULL when no component follows the first "Volumes".
CFStringRef Create_Volumeroot(CFStringRef expanded) {
    CFArrayRef components = CFPathCopyComponents(expanded);
    if (!components) return nullptr;
    CFIndex count = CFArrayGetCount(components);
    CFIndex volumes = CFArrayGetFirstIndexOfValue(components, CFRangeMake(0, count), CFSTR("Volumes"));
    CFStringRef root = nullptr;
    if (volumes != kCFNotFound && volumes + 1 < count) {
        auto name = static_cast<CFStringRef>(CFArrayGetValueAtIndex(components, volumes + 1));
        if (CFStringCompare(name, CFSTR("/"), 0) != kCFCompareEqualTo) {  // a trailing slash is no component
            CFMutableArrayRef upTo = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
            CFArrayAppendArray(upTo, components, CFRangeMake(0, volumes + 2));
            root = CFPathCreateWithComponents(upTo);
            CFRelease(upTo);
        }
    }
    CFRelease(components);
    return root;
}

// True when the entry is a visible, empty plain file that is not an alias.
bool Is_Diskversion_Marker(CFStringRef volumeRoot, CFStringRef entry) {
    CFURLRef rootURL = CFURLCreateWithFileSystemPath(nullptr, volumeRoot, kCFURLPOSIXPathStyle, true);
    if (!rootURL) return false;
    CFURLRef entryURL = CFURLCreateCopyAppendingPathComponent(nullptr, rootURL, entry, false);
    CFRelease(rootURL);
    if (!entryURL) return false;
    LSItemInfoRecord info;
    OSStatus status = LSCopyItemInfoForURL(entryURL, kLSRequestBasicFlagsOnly, &info);
    CFRelease(entryURL);
    if (status != noErr) return false;
    if (!(info.flags & kLSItemInfoIsPlainFile) || (info.flags & kLSItemInfoIsInvisible) ||
        (info.flags & kLSItemInfoIsAliasFile))
        return false;

    CFMutableStringRef entryPath = CFStringCreateMutableCopy(nullptr, 0, volumeRoot);
    if (CFStringHasSuffix(volumeRoot, CFSTR("/")) == false) CFStringAppend(entryPath, CFSTR("/"));
    CFStringAppend(entryPath, entry);
    CFDictionaryRef attributes = CFFileManagerCopyAttributes(entryPath, false);
    CFRelease(entryPath);
    if (!attributes) return false;  // a size that cannot be read is not taken as 0
    bool empty = false;
    auto size = static_cast<CFNumberRef>(CFDictionaryGetValue(attributes, kCFFileSize));
    SInt64 bytes = -1;
    if (size && CFGetTypeID(size) == CFNumberGetTypeID() && CFNumberGetValue(size, kCFNumberSInt64Type, &bytes))
        empty = bytes == 0;
    CFRelease(attributes);
    return empty;
}

}  // namespace

CFStringRef _730Create_Diskversion(const char* path) {
    if (path == nullptr) {
        std::printf("_730Get_Diskversion: path == NULL err.\n");
        return nullptr;
    }
    if (path[0] == '\0') {
        std::printf("_730Get_Diskversion: strlen(path) == 0 err.\n");
        return nullptr;
    }
    CFStringRef given = CFStringCreateWithCString(nullptr, path, kCFStringEncodingUTF8);
    if (!given) {  // not UTF-8: no path of the file system can match it
        std::printf("_730Get_Diskversion: no volume err. %s\n", path);
        return nullptr;
    }
    CFStringRef expanded = CFPathCreateByExpandingTilde(given);
    CFRelease(given);
    CFStringRef volumeRoot = Create_Volumeroot(expanded);
    if (!volumeRoot) {
        std::printf("_730Get_Diskversion: no volume err. %s\n", Text_Of(expanded).c_str());
        CFRelease(expanded);
        return nullptr;
    }
    CFRelease(expanded);

    CFStringRef version = nullptr;
    bool found = false;
    CFArrayRef entries = CFFileManagerCopyDirectoryContents(volumeRoot);
    for (CFIndex i = 0; entries && i < CFArrayGetCount(entries) && !found; i++) {
        auto entry = static_cast<CFStringRef>(CFArrayGetValueAtIndex(entries, i));
        if (!Is_Diskversion_Marker(volumeRoot, entry)) continue;
        found = true;
        version = CFStringCreateCopy(kCFAllocatorDefault, entry);
        if (!version) std::printf("_730Get_Diskversion: CFStringCreateCopy err.\n");
    }
    if (entries) CFRelease(entries);
    CFRelease(volumeRoot);
    if (!found) std::printf("_730Get_Diskversion: no disc version err.\n");
    return version;
}
