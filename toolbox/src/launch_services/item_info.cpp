// Launch Services item information: flags, type and creator, extension and display name of an item.
#include <toolbox/cf.h>
#include <toolbox/files.h>
#include <toolbox/launch_services.h>
#include <toolbox/root.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

bool endsWith(const std::string& s, const std::string& suffix) {
    // The strict comparison means a name that is only the suffix, such as ".app", does not count.
    return s.size() > suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string extensionOf(const std::string& name) {
    size_t dot = name.rfind('.');
    // A leading dot (".profile") or a trailing dot gives no extension. Only the last dot counts:
    // "a.tar.gz" gives "gz".
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return "";
    return name.substr(dot + 1);
}

bool isPackageExtension(const std::string& ext) {
    // The comparison is exact and case-sensitive, so "APP" or "prefpane" is not a package
    // extension.
    for (const char* e : {"app", "bundle", "framework", "plugin", "kext", "prefPane", "pkg", "mpkg", "rtfd"})
        if (ext == e) return true;
    return false;
}

// The Mac path of a file URL, and its host path (the item itself, a final link not followed).
OSStatus itemPaths(CFURLRef url, std::string& macPath, std::filesystem::path& host) {
    if (!url) return paramErr;
    CFStringRef scheme = CFURLCopyScheme(url);
    bool isFile = scheme && CFStringCompare(scheme, CFSTR("file"), 0) == kCFCompareEqualTo;
    if (scheme) CFRelease(scheme);
    UInt8 buffer[4096];
    // A URL that is not a file URL, or whose path does not fit in 4096 bytes, is paramErr.
    if (!isFile || !CFURLGetFileSystemRepresentation(url, true, buffer, sizeof buffer)) return paramErr;
    macPath = reinterpret_cast<const char*>(buffer);
    return TbxHostPath(macPath, host, false);
}

std::string lastComponent(const std::string& macPath) {
    if (macPath == "/") return "/";
    // When there is no slash, rfind's npos + 1 wraps to 0 and the whole string is returned.
    // "/Volumes/Disk" gives "Disk".
    return macPath.substr(macPath.rfind('/') + 1);
}

}  // namespace

OSStatus LSCopyItemInfoForURL(CFURLRef inURL, LSRequestedInfo inWhichInfo, LSItemInfoRecord* outItemInfo) {
    if (!outItemInfo) return paramErr;
    // Zeroing first leaves every field that is not filled, including extension, at zero or null,
    // even on an error return.
    std::memset(outItemInfo, 0, sizeof *outItemInfo);
    std::string macPath;
    std::filesystem::path host;
    if (OSStatus err = itemPaths(inURL, macPath, host)) return err;
    struct stat st;
    // lstat describes a symlink itself and never its target.
    if (lstat(host.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? fnfErr : ioErr;

    UInt8 finderInfo[32] = {};
    TbxReadFinderInfo(host, finderInfo);  // no information reads as zeros
    // The first eight Finder info bytes are the big-endian type and creator codes. Bytes 8 and 9
    // are the Finder flags.
    OSType type = OSType(finderInfo[0]) << 24 | OSType(finderInfo[1]) << 16 | OSType(finderInfo[2]) << 8 | finderInfo[3];
    OSType creator = OSType(finderInfo[4]) << 24 | OSType(finderInfo[5]) << 16 | OSType(finderInfo[6]) << 8 | finderInfo[7];
    UInt16 finderFlags = UInt16(finderInfo[8] << 8 | finderInfo[9]);

    std::string name = lastComponent(macPath);
    std::string ext = extensionOf(name);
    LSItemInfoFlags flags = 0;
    if (S_ISLNK(st.st_mode)) {
        // A symlink is reported as a plain file, an alias and a symlink at once, whatever it
        // points to.
        flags |= kLSItemInfoIsPlainFile | kLSItemInfoIsAliasFile | kLSItemInfoIsSymlink;
    } else if (S_ISDIR(st.st_mode)) {
        flags |= kLSItemInfoIsContainer;
        // Only "/" or a single component directly under /Volumes is a volume: "/Volumes/Disk"
        // qualifies, but "/Volumes/Disk/x" does not because a slash follows at index 9 or later.
        bool volume = macPath == "/" || (macPath.rfind("/Volumes/", 0) == 0 && macPath.find('/', 9) == std::string::npos);
        if (volume) flags |= kLSItemInfoIsVolume;
        else if (isPackageExtension(ext) || (finderFlags & kHasBundle)) flags |= kLSItemInfoIsPackage;
        // Only packages named .app become applications. A kHasBundle folder with another extension
        // stays a plain package.
        if ((flags & kLSItemInfoIsPackage) && ext == "app") flags |= kLSItemInfoIsApplication | kLSItemInfoIsNativeApp;
    } else {
        flags |= kLSItemInfoIsPlainFile;
        if (finderFlags & kIsAlias) flags |= kLSItemInfoIsAliasFile;
        if (type == 'APPL') flags |= kLSItemInfoIsApplication | kLSItemInfoIsClassicApp;
    }
    if ((finderFlags & kIsInvisible) || (!name.empty() && name[0] == '.')) flags |= kLSItemInfoIsInvisible;
    outItemInfo->flags = flags;
    // Type and creator come from Finder info only for non-directories. An application package gets
    // 'APPL' with a zero creator.
    if (inWhichInfo & (kLSRequestTypeCreator | kLSRequestAllFlags) || inWhichInfo == kLSRequestAllInfo) {
        if (!S_ISDIR(st.st_mode)) {
            outItemInfo->filetype = type;
            outItemInfo->creator = creator;
        } else if (flags & kLSItemInfoIsApplication) {
            outItemInfo->filetype = 'APPL';
        }
    }
    // The caller owns the created string. An item without an extension leaves the field null.
    if ((inWhichInfo & kLSRequestExtension) && !ext.empty())
        outItemInfo->extension = CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(ext.data()),
                                                         CFIndex(ext.size()), kCFStringEncodingUTF8, false);
    return noErr;
}

// An application that says so (LSHasLocalizedDisplayName) is shown by the CFBundleDisplayName of its
// InfoPlist.strings in the user's language; null when it does not say so or has none.
static CFStringRef copyLocalizedDisplayName(CFURLRef bundleURL) {
    CFBundleRef bundle = CFBundleCreate(nullptr, bundleURL);
    if (!bundle) return nullptr;
    CFStringRef name = nullptr;
    CFTypeRef localized = CFBundleGetValueForInfoDictionaryKey(bundle, CFSTR("LSHasLocalizedDisplayName"));
    // The key counts as set when it is a true boolean or the string "1". Any other type is
    // ignored.
    bool says = localized && ((CFGetTypeID(localized) == CFBooleanGetTypeID() && CFBooleanGetValue(CFBooleanRef(localized))) ||
                              (CFGetTypeID(localized) == CFStringGetTypeID() &&
                               CFStringCompare(CFStringRef(localized), CFSTR("1"), 0) == kCFCompareEqualTo));
    if (says) {
        // The empty default means a missing key comes back empty, and the next lines turn that
        // into null.
        name = CFBundleCopyLocalizedString(bundle, CFSTR("CFBundleDisplayName"), CFSTR(""), CFSTR("InfoPlist"));
        if (name && CFStringGetLength(name) == 0) {
            CFRelease(name);
            name = nullptr;
        }
    }
    CFRelease(bundle);
    return name;
}

OSStatus LSCopyDisplayNameForURL(CFURLRef inURL, CFStringRef* outDisplayName) {
    if (!outDisplayName) return paramErr;
    *outDisplayName = nullptr;
    std::string macPath;
    std::filesystem::path host;
    if (OSStatus err = itemPaths(inURL, macPath, host)) return err;
    struct stat st;
    if (lstat(host.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? fnfErr : ioErr;
    std::string name = lastComponent(macPath);
    // Only .app directories are looked up for a localized name. Everything else keeps its full
    // file name.
    if (S_ISDIR(st.st_mode) && endsWith(name, ".app")) {
        if ((*outDisplayName = copyLocalizedDisplayName(inURL))) return noErr;
        // Strips the ".app" suffix: "Mail.app" is shown as "Mail".
        name.resize(name.size() - 4);
    }
    // Colons in the path's last component are shown as slashes, the Mac convention for a '/' in a
    // displayed name.
    for (char& c : name)
        if (c == ':') c = '/';
    *outDisplayName = CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(name.data()), CFIndex(name.size()),
                                              kCFStringEncodingUTF8, false);
    // CFStringCreateWithBytes returns null for bytes that are not valid UTF-8, and that null
    // becomes kLSUnknownErr.
    return *outDisplayName ? OSStatus(noErr) : OSStatus(kLSUnknownErr);
}
