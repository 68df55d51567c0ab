// LSOpenFromURLSpec, LSOpenCFURLRef, LSOpenFSRef: each item by its kind (application, package, folder or
// document, URL), and the opened-items log.
#include "world_programs.h"

#include <toolbox/launch_services_open.h>
#include <toolbox/notifications.h>
#include <toolbox/root.h>

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

namespace fs = std::filesystem;

// Both are paths inside the root, mapped to host paths by TbxHostPath before use.
const char kOpenedLog[] = "/private/var/log/tbx/opened.log";
const char kPackageInstaller[] = "/System/Library/CoreServices/Installer.app";

// The scheme comparison is exact, so only lowercase "file" counts, and a URL without a scheme is
// not a file URL.
bool isFileURL(CFURLRef url) {
    CFStringRef scheme = CFURLCopyScheme(url);
    bool file = scheme && TbxCFStringUTF8(scheme) == "file";
    if (scheme) CFRelease(scheme);
    return file;
}

std::string macPathOf(CFURLRef url) {
    CFStringRef path = CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle);
    std::string result = TbxCFStringUTF8(path);
    if (path) CFRelease(path);
    return result;
}

// Appends one compact JSON line per handled item and returns whether the append succeeded; invalid
// UTF-8 in what is replaced instead of raising an exception.
bool record(const char* kind, const char* key, const std::string& what, const char* via) {
    nlohmann::json line{{"kind", kind}, {key, what}, {"via", via}, {"pid", ::getpid()}};
    return TbxAppendToWorldLog(kOpenedLog, line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// Opens a host path or a URL with the host's opener, when there is one and it is allowed.
bool hostOpen(const std::string& target) {
    const char* mode = std::getenv("TBX_HOST_OPEN");
    // TBX_HOST_OPEN=off turns host opening off entirely.
    if (mode && std::strcmp(mode, "off") == 0) return false;
    // Without desktop notifications and without an X11 or Wayland display nothing is spawned.
    if (!TbxDesktopNotificationsEnabled() && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return false;
    // The opener is looked up once per process; if it is absent then, every later call returns
    // false.
    static const std::string opener = TbxFindHostProgram("xdg-open");
    if (opener.empty()) return false;
    pid_t pid = 0;
    return tbx_launch::SpawnDetached(opener, {opener, target}, TbxWorldEnvironment(), &pid) == noErr;
}

bool hasExtension(const std::string& path, const char* extension) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    size_t dot = p.rfind('.');
    // The dot must lie in the last path component: "a.pkg/b" has no extension, while "Setup.PKG"
    // matches case-insensitively.
    if (dot == std::string::npos || p.find('/', dot) != std::string::npos) return false;
    return strcasecmp(p.c_str() + dot + 1, extension) == 0;
}

// Opens one item by its kind; *launchedApplication tells whether it was an application.
OSStatus openItem(CFURLRef url, LSLaunchFlags flags) {
    // Anything that is not a CFURL is rejected before any URL call is made on it.
    if (!url || CFGetTypeID(url) != CFURLGetTypeID()) return paramErr;
    if (!isFileURL(url)) {
        std::string text = TbxCFStringUTF8(CFURLGetString(url));
        bool opened = hostOpen(text);
        // The URL counts as handled when it was logged, opened on the host, or both; only when
        // both fail is it an error.
        return record("url", "url", text, opened ? "xdg-open" : "log") || opened ? OSStatus(noErr)
                                                                               : OSStatus(kLSApplicationNotFoundErr);
    }
    std::string path = macPathOf(url);
    LSItemInfoRecord info{};
    if (OSStatus err = LSCopyItemInfoForURL(url, kLSRequestBasicFlagsOnly, &info); err != noErr) return err;
    if (info.flags & kLSItemInfoIsApplication) {
        // Packaged applications are launched with no documents, under the caller's flags.
        if (info.flags & kLSItemInfoIsPackage) return TbxLaunchApplication(path, {}, flags, nullptr);
        return kLSNotAnApplicationErr;  // a classic application file: nothing here can run it
    }
    if (hasExtension(path, "pkg") || hasExtension(path, "mpkg")) {
        // The system's package installer takes it, as its document; a root without it cannot open packages.
        fs::path installer;
        std::error_code ec;
        if (TbxHostPath(kPackageInstaller, installer) != noErr || !fs::is_directory(installer, ec))
            return kLSApplicationNotFoundErr;
        // The package is logged before the launch, so the log holds it even when the launch fails.
        record("package", "path", path, "installer");
        return TbxLaunchApplication(kPackageInstaller, {path}, flags, nullptr);
    }
    fs::path host;
    if (OSErr err = TbxHostPath(path, host); err != noErr) return err;
    // Folders and documents both go to the host opener and are told apart only in the log.
    const char* kind = (info.flags & kLSItemInfoIsContainer) ? "folder" : "document";
    bool opened = hostOpen(host.string());
    // As with URLs, either a written log line or a started opener is success; ioErr needs both to
    // fail.
    return record(kind, "path", path, opened ? "xdg-open" : "log") || opened ? OSStatus(noErr) : OSStatus(ioErr);
}

}  // namespace

std::filesystem::path TbxOpenedItemsLogPath() {
    fs::path host;
    OSErr err = TbxHostPath(kOpenedLog, host);
    // A missing log folder means nothing has been opened yet, so the path is built under the root
    // directly and callers still learn where the log will be.
    if (err == dirNFErr) return TbxRootDir() / "private/var/log/tbx/opened.log";  // nothing opened yet
    // Any other failure gives an empty path.
    return err == noErr ? host : fs::path();
}

OSStatus LSOpenFromURLSpec(const LSLaunchURLSpec* spec, CFURLRef* outLaunchedURL) {
    if (outLaunchedURL) *outLaunchedURL = nullptr;
    if (!spec) return paramErr;
    // A missing item array counts as zero items.
    CFIndex count = spec->itemURLs ? CFArrayGetCount(spec->itemURLs) : 0;
    if (spec->appURL) {
        // With an application named, every item must be a file URL; they are all handed to one
        // launch as documents.
        if (CFGetTypeID(spec->appURL) != CFURLGetTypeID() || !isFileURL(spec->appURL)) return paramErr;
        std::vector<std::string> documents;
        for (CFIndex i = 0; i < count; ++i) {
            CFURLRef item = static_cast<CFURLRef>(CFArrayGetValueAtIndex(spec->itemURLs, i));
            if (!item || CFGetTypeID(item) != CFURLGetTypeID() || !isFileURL(item)) return paramErr;
            documents.push_back(macPathOf(item));
        }
        LSItemInfoRecord info{};
        if (OSStatus err = LSCopyItemInfoForURL(spec->appURL, kLSRequestBasicFlagsOnly, &info); err != noErr)
            return err;
        // The named application must be a packaged application; a classic application file is
        // refused.
        if (!(info.flags & kLSItemInfoIsApplication) || !(info.flags & kLSItemInfoIsPackage))
            return kLSNotAnApplicationErr;
        OSStatus err = TbxLaunchApplication(macPathOf(spec->appURL), documents, spec->launchFlags, nullptr);
        // The returned URL is retained, so the caller owns it and must release it.
        if (err == noErr && outLaunchedURL) *outLaunchedURL = static_cast<CFURLRef>(CFRetain(spec->appURL));
        return err;
    }
    // Without an application there must be at least one item.
    if (count == 0) return paramErr;
    // Items open in order and the first failure stops the rest, leaving earlier items opened and
    // *outLaunchedURL null.
    for (CFIndex i = 0; i < count; ++i) {
        CFURLRef item = static_cast<CFURLRef>(CFArrayGetValueAtIndex(spec->itemURLs, i));
        if (OSStatus err = openItem(item, spec->launchFlags); err != noErr) return err;
        // Only the last item is reported, and only once every item has opened.
        if (outLaunchedURL && i == count - 1) *outLaunchedURL = static_cast<CFURLRef>(CFRetain(item));
    }
    return noErr;
}

OSStatus LSOpenCFURLRef(CFURLRef inURL, CFURLRef* outLaunchedURL) {
    if (outLaunchedURL) *outLaunchedURL = nullptr;
    // Default flags: a running application is reused and the call waits for a new one to register.
    if (OSStatus err = openItem(inURL, kLSLaunchDefaults); err != noErr) return err;
    if (outLaunchedURL) *outLaunchedURL = static_cast<CFURLRef>(CFRetain(inURL));
    return noErr;
}

OSStatus LSOpenFSRef(const FSRef* inRef, FSRef* outLaunchedRef) {
    if (!inRef) return paramErr;
    // The path and its terminator must fit in 4096 bytes.
    UInt8 path[4096];
    if (OSStatus err = FSRefMakePath(inRef, path, sizeof path); err != noErr) return err;
    Boolean isDirectory = false;
    FSRef probe;
    // The reference is resolved again only to learn whether it names a directory, so that the URL
    // is created in directory form.
    if (OSStatus err = FSPathMakeRef(path, &probe, &isDirectory); err != noErr) return err;
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(kCFAllocatorDefault, path,
                                                           CFIndex(std::strlen(reinterpret_cast<char*>(path))),
                                                           isDirectory);
    if (!url) return paramErr;
    OSStatus err = openItem(url, kLSLaunchDefaults);
    CFRelease(url);
    // outLaunchedRef receives a copy of the input reference itself.
    if (err == noErr && outLaunchedRef) *outLaunchedRef = *inRef;
    return err;
}
