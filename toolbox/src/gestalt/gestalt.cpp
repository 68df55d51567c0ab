// Gestalt selectors of the system version, read from the root's SystemVersion.plist.
#include <toolbox/cf.h>
#include <toolbox/gestalt.h>
#include <toolbox/root.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// ProductVersion split into major, minor, bug-fix; false when the file or the value cannot be read.
bool readSystemVersion(int& major, int& minor, int& bugFix) {
    std::filesystem::path host;
    // The plist is read through the root. Any failure here makes Gestalt return gestaltUnknownErr.
    if (TbxHostPath("/System/Library/CoreServices/SystemVersion.plist", host) != noErr) return false;
    std::ifstream in(host, std::ios::binary);
    if (!in) return false;
    std::vector<UInt8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    CFDataRef data = CFDataCreate(nullptr, bytes.data(), CFIndex(bytes.size()));
    // Any property list format is accepted. A null or non-dictionary result leaves version empty,
    // and the parse below then fails.
    CFPropertyListRef plist = CFPropertyListCreateWithData(nullptr, data, kCFPropertyListImmutable, nullptr, nullptr);
    CFRelease(data);
    std::string version;
    if (plist && CFGetTypeID(plist) == CFDictionaryGetTypeID()) {
        auto value = static_cast<CFStringRef>(CFDictionaryGetValue(static_cast<CFDictionaryRef>(plist), CFSTR("ProductVersion")));
        // ProductVersion must convert to ASCII within 64 bytes; otherwise version stays empty.
        char text[64];
        if (value && CFGetTypeID(value) == CFStringGetTypeID() &&
            CFStringGetCString(value, text, sizeof text, kCFStringEncodingASCII))
            version = text;
    }
    if (plist) CFRelease(plist);
    int parts[3] = {0, 0, 0};
    int count = 0;
    size_t i = 0;
    while (count < 3) {
        size_t start = i;
        long value = 0;
        // Digits stop being taken once the value reaches 100000. The next character is then a
        // digit rather than '.', so the parse fails.
        while (i < version.size() && version[i] >= '0' && version[i] <= '9' && value < 100000)
            value = value * 10 + (version[i++] - '0');
        if (i == start) return false;
        parts[count++] = int(value);
        if (i == version.size()) break;
        if (version[i++] != '.') return false;
    }
    if (i != version.size() || count < 2) return false;
    major = parts[0];
    minor = parts[1];
    bugFix = parts[2];
    return true;
}

// Two decimal digits packed into a byte, for example 10 becomes 0x10. Anything above 99 is pinned
// to 0x99.
int bcd(int value) { return value > 99 ? 0x99 : (value / 10) << 4 | value % 10; }

}  // namespace

OSErr Gestalt(OSType selector, SInt32* response) {
    if (!response) return paramErr;
    if (selector != gestaltSystemVersion && selector != gestaltSystemVersionMajor &&
        selector != gestaltSystemVersionMinor && selector != gestaltSystemVersionBugFix)
        return gestaltUndefSelectorErr;
    int major, minor, bugFix;
    if (!readSystemVersion(major, minor, bugFix)) return gestaltUnknownErr;
    switch (selector) {
        // The minor and bug-fix numbers get one digit each and are capped at 9: 10.4.11 gives
        // 0x1049.
        case gestaltSystemVersion:
            *response = SInt32(bcd(major) << 8 | (minor > 9 ? 9 : minor) << 4 | (bugFix > 9 ? 9 : bugFix));
            break;
        case gestaltSystemVersionMajor: *response = major; break;
        case gestaltSystemVersionMinor: *response = minor; break;
        // Only the bug-fix selector can reach this branch, because the others were refused above.
        default: *response = bugFix; break;
    }
    return noErr;
}
