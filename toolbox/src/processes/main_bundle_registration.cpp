// Registering a program from its main bundle's Info.plist.
#include <toolbox/cf.h>
#include <toolbox/processes.h>

namespace {

// Only CFString values convert; a string that does not fit the 1024-byte buffer in UTF-8 fails and
// gives an empty result, as does any other type.
std::string text(CFTypeRef value) {
    if (!value || CFGetTypeID(value) != CFStringGetTypeID()) return {};
    char buffer[1024];
    if (!CFStringGetCString(static_cast<CFStringRef>(value), buffer, sizeof buffer, kCFStringEncodingUTF8)) return {};
    return buffer;
}

// A plist boolean is read as it is; a string counts as true only when it is exactly 1, YES or
// true.
bool flag(CFTypeRef value) {
    if (value && CFGetTypeID(value) == CFBooleanGetTypeID()) return CFBooleanGetValue(static_cast<CFBooleanRef>(value));
    return text(value) == "1" || text(value) == "YES" || text(value) == "true";
}

bool fourCharCode(const std::string& s, OSType& code) {
    if (s.size() != 4) return false;
    // Packs the four bytes big-endian, first character highest, so "abcd" gives 0x61626364; any
    // other length leaves code untouched.
    code = OSType(UInt8(s[0])) << 24 | OSType(UInt8(s[1])) << 16 | OSType(UInt8(s[2])) << 8 | UInt8(s[3]);
    return true;
}

}  // namespace

OSErr TbxRegisterMainBundleProcess() {
    CFBundleRef bundle = CFBundleGetMainBundle();
    if (!bundle) return fnfErr;
    TbxProcessRegistration r;
    fourCharCode(text(CFBundleGetValueForInfoDictionaryKey(bundle, CFSTR("CFBundleSignature"))), r.signature);
    fourCharCode(text(CFBundleGetValueForInfoDictionaryKey(bundle, CFSTR("CFBundlePackageType"))), r.type);
    r.name = text(CFBundleGetValueForInfoDictionaryKey(bundle, kCFBundleNameKey));
    // Falls back to the executable name when the bundle has no name.
    if (r.name.empty()) r.name = text(CFBundleGetValueForInfoDictionaryKey(bundle, kCFBundleExecutableKey));
    // Either key makes the process background-only.
    r.backgroundOnly = flag(CFBundleGetValueForInfoDictionaryKey(bundle, CFSTR("LSBackgroundOnly"))) ||
                       flag(CFBundleGetValueForInfoDictionaryKey(bundle, CFSTR("LSUIElement")));
    if (CFURLRef url = CFBundleCopyBundleURL(bundle)) {
        UInt8 path[1024];
        if (CFURLGetFileSystemRepresentation(url, true, path, sizeof path)) r.bundlePath = reinterpret_cast<char*>(path);
        CFRelease(url);
    }
    return TbxRegisterProcess(r);
}
