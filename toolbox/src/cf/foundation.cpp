// Foundation-style path and file services over Mac paths inside the root.
#include "runtime.h"

#include <toolbox/root.h>

#include <dirent.h>
#include <sys/stat.h>

#include <memory>

namespace {

// Builds an immutable-sized result in a mutable CF-type array; each string is released after
// appending because the array holds its own reference.
CFArrayRef makeStringArray(const std::vector<std::string>& parts) {
    CFMutableArrayRef array = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    for (const auto& p : parts) {
        CFStringRef s = TbxCFStringCreateUTF8(p);
        if (!s) continue;  // names that are not UTF-8 are not representable
        CFArrayAppendValue(array, s);
        CFRelease(s);
    }
    return array;
}

void setNumber(CFMutableDictionaryRef dict, CFStringRef key, SInt64 value) {
    // The number is released after insertion because the attribute dictionaries built here use the
    // CF-type callbacks, which retain the value.
    CFNumberRef n = CFNumberCreate(nullptr, kCFNumberSInt64Type, &value);
    CFDictionarySetValue(dict, key, n);
    CFRelease(n);
}

}  // namespace

// "~" and "~/x" expand from TbxHomePath(); "~name/x" becomes "/Users/name/x". A path without a
// leading tilde is returned as a copy unchanged.
CFStringRef CFPathCreateByExpandingTilde(CFStringRef path) {
    if (!path) return nullptr;
    std::string p = TbxCFStringUTF8(path);
    if (p.empty() || p[0] != '~') return CFStringCreateCopy(nullptr, path);
    size_t slash = p.find('/');
    // Everything between the tilde and the first slash is the user name; for "~bob/docs" user is
    // "bob" and rest is "/docs".
    std::string user = p.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    std::string rest = slash == std::string::npos ? "" : p.substr(slash);
    std::string home = user.empty() ? TbxHomePath() : "/Users/" + user;
    std::string expanded = home + rest;
    while (expanded.size() > 1 && expanded.back() == '/') expanded.pop_back();
    // Trailing slashes are dropped but a lone "/" is kept, so "~/" gives the bare home path.
    return TbxCFStringCreateUTF8(expanded);
}

// Repeated and leading slashes produce no empty components, and a leading and a trailing slash
// each add a "/" component: "/a//b/" gives "/", "a", "b", "/". A lone "/" gives just "/", and an
// empty string an empty array.
CFArrayRef CFPathCopyComponents(CFStringRef path) {
    if (!path) return nullptr;
    std::string p = TbxCFStringUTF8(path);
    std::vector<std::string> parts;
    if (!p.empty() && p[0] == '/') parts.push_back("/");
    size_t start = 0;
    while (start < p.size()) {
        size_t slash = p.find('/', start);
        size_t end = slash == std::string::npos ? p.size() : slash;
        if (end > start) parts.push_back(p.substr(start, end - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    if (p.size() > 1 && p.back() == '/') parts.push_back("/");
    return makeStringArray(parts);
}

// Inverse of CFPathCopyComponents: a "/" first makes the path absolute, a "/" anywhere else and
// empty strings are skipped, so "/", "a", "b", "/" gives "/a/b".
CFStringRef CFPathCreateWithComponents(CFArrayRef components) {
    if (!components) return nullptr;
    std::string out;
    bool absolute = false;
    CFIndex count = CFArrayGetCount(components);
    for (CFIndex i = 0; i < count; i++) {
        auto part = static_cast<CFStringRef>(CFArrayGetValueAtIndex(components, i));
        // Any non-string element makes the whole call return null.
        if (!TbxCFIs(part, kTbxTypeIDString)) return nullptr;
        std::string s = TbxCFStringUTF8(part);
        if (s == "/") {
            if (i == 0) absolute = true;
            continue;
        }
        if (s.empty()) continue;
        if (absolute || !out.empty()) out.push_back('/');
        out.append(s);
    }
    // An absolute list with nothing else, such as a lone "/", yields "/".
    if (absolute && out.empty()) out.push_back('/');
    return TbxCFStringCreateUTF8(out);
}

CFArrayRef CFFileManagerCopyDirectoryContents(CFStringRef path) {
    std::filesystem::path host;
    // TbxHostPath maps the Mac path to a host path inside the root and must succeed before
    // anything on disk is touched.
    if (!path || TbxHostPath(TbxCFStringUTF8(path), host) != noErr) return nullptr;
    // The unique_ptr closes the directory on every return path.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(host.c_str()), closedir);
    if (!dir) return nullptr;
    std::vector<std::string> names;
    // Names come back in readdir order, unsorted, without "." and "..".
    while (const dirent* entry = readdir(dir.get())) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    return makeStringArray(names);
}

CFDictionaryRef CFFileManagerCopyAttributes(CFStringRef path, Boolean traverseLink) {
    std::filesystem::path host;
    // traverseLink is passed to TbxHostPath, which resolves links while mapping the path.
    if (!path || TbxHostPath(TbxCFStringUTF8(path), host, traverseLink) != noErr) return nullptr;
    struct stat st;
    if (lstat(host.c_str(), &st) != 0) return nullptr;  // links were already followed inside the root if asked
    CFMutableDictionaryRef attributes =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    setNumber(attributes, kCFFileSize, SInt64(st.st_size));
    // The mask keeps the permission bits plus the set-user-ID, set-group-ID and sticky bits,
    // dropping the file-type bits.
    setNumber(attributes, kCFFilePosixPermissions, SInt64(st.st_mode & 07777));
    CFStringRef type = S_ISREG(st.st_mode)   ? kCFFileTypeRegular
                       : S_ISDIR(st.st_mode) ? kCFFileTypeDirectory
                       : S_ISLNK(st.st_mode) ? kCFFileTypeSymbolicLink
                                             : kCFFileTypeUnknown;
    CFDictionarySetValue(attributes, kCFFileType, type);
    // The modification time is converted from seconds since 1970, with its nanosecond fraction, to
    // seconds since the CF reference date by subtracting kCFAbsoluteTimeIntervalSince1970.
    CFDateRef modified = CFDateCreate(
        nullptr, double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9 - kCFAbsoluteTimeIntervalSince1970);
    CFDictionarySetValue(attributes, kCFFileModificationDate, modified);
    CFRelease(modified);
    return attributes;
}
