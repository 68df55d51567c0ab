// NSBundle: bundle folders of the root, their information dictionaries and resources, and their executables
// loaded at run time as shared libraries.
#include <toolbox/appkit.h>
#include <toolbox/root.h>

#include <dlfcn.h>

#include <system_error>

namespace {

std::map<std::string, NSBundle*>& bundles() {
    static auto* instance = new std::map<std::string, NSBundle*>;
    return *instance;
}

// The Mac path of a file URL; nullptr for none. The caller releases it.
NSString* pathOfURL(CFURLRef url) {
    if (!url) return nullptr;
    CFStringRef path = CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle);
    // It consumes the URL: callers pass the result of a CFBundleCopy call straight in and do not
    // release it. The path it returns is a copy that the caller owns.
    CFRelease(url);
    return path;
}

}  // namespace


// Paths that differ only in trailing slashes give the same bundle object. "/A/B.bundle//" becomes
// the key "/A/B.bundle", while "/" stays "/". A null, empty or unconvertible path gives nullptr.
NSBundle* NSBundle::bundleWithPath(NSString* path) {
    if (!path) return nullptr;
    std::string key = TbxCFStringUTF8(path);
    if (key.empty()) return nullptr;
    while (key.size() > 1 && key.back() == '/') key.pop_back();
    // A cached bundle is returned as it is, without checking that its folder still exists.
    if (auto it = bundles().find(key); it != bundles().end()) return it->second;
    // The URL is built as a directory from the normalised UTF-8 bytes. If the URL or the CFBundle
    // cannot be made, nothing is cached, so a later call tries again.
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(kCFAllocatorDefault,
                                                           reinterpret_cast<const UInt8*>(key.data()),
                                                           CFIndex(key.size()), true);
    if (!url) return nullptr;
    CFBundleRef cf = CFBundleCreate(kCFAllocatorDefault, url);
    CFRelease(url);
    if (!cf) return nullptr;
    // The bundle keeps its own copy of the normalised path along with its CFBundle, and the
    // destructor releases both.
    NSString* kept = CFStringCreateWithCString(kCFAllocatorDefault, key.c_str(), kCFStringEncodingUTF8);
    NSBundle* bundle = new NSBundle(cf, kept);
    bundles()[key] = bundle;
    return bundle;
}

NSBundle* NSBundle::mainBundle() {
    // This runs once, on the first call. The result is nullptr when there is no main bundle or its
    // URL has no path, and it stays so. The temporary path is released because bundleWithPath
    // keeps its own copy.
    static NSBundle* main = [] {
        CFBundleRef cf = CFBundleGetMainBundle();
        NSString* path = cf ? pathOfURL(CFBundleCopyBundleURL(cf)) : nullptr;
        if (!path) return static_cast<NSBundle*>(nullptr);
        NSBundle* bundle = bundleWithPath(path);
        CFRelease(path);
        return bundle;
    }();
    return main;
}

NSBundle::~NSBundle() {
    if (bundle_) CFRelease(bundle_);
    if (path_) CFRelease(path_);
}

// The identifier comes from a Get call, so the caller does not own it.
NSString* NSBundle::bundleIdentifier() const { return CFBundleGetIdentifier(bundle_); }

// A missing key (nullptr) and any non-string value come straight from the information dictionary.
// A string is looked up in the bundle's InfoPlist table, with the dictionary value as the
// fallback. The copy is cached per bundle and key, so the caller does not release it and later
// calls return the same object.
CFTypeRef NSBundle::objectForInfoDictionaryKey(NSString* key) const {
    CFTypeRef value = CFBundleGetValueForInfoDictionaryKey(bundle_, key);
    if (!value || CFGetTypeID(value) != CFStringGetTypeID()) return value;
    // The localised value is kept with the bundle, as the information dictionary's own values are.
    static auto* localized = new std::map<std::pair<const NSBundle*, std::string>, CFStringRef>;
    auto slot = std::make_pair(this, TbxCFStringUTF8(key));
    if (auto it = localized->find(slot); it != localized->end()) return it->second;
    CFStringRef text = CFBundleCopyLocalizedString(bundle_, key, static_cast<CFStringRef>(value), CFSTR("InfoPlist"));
    (*localized)[slot] = text;
    return text;
}

// The result is a path that the caller releases, or nullptr when the resource is not found.
NSString* NSBundle::pathForResource(NSString* name, NSString* type) const {
    return pathOfURL(CFBundleCopyResourceURL(bundle_, name, type, nullptr));
}

NSString* NSBundle::executablePath() const { return pathOfURL(CFBundleCopyExecutableURL(bundle_)); }

// Once the executable is open, later calls return YES at once. Every failure returns NO and leaves
// a readable reason in loadError_. The reason tells a missing executable file apart from a bundle
// that names none.
BOOL NSBundle::load() {
    if (handle_) return YES;
    NSString* executable = executablePath();
    if (!executable) {
        CFTypeRef name = CFBundleGetValueForInfoDictionaryKey(bundle_, CFSTR("CFBundleExecutable"));
        if (name && CFGetTypeID(name) == CFStringGetTypeID() && CFStringGetLength(static_cast<CFStringRef>(name)) > 0)
            loadError_ = "its executable Contents/MacOS/" + TbxCFStringUTF8(static_cast<CFStringRef>(name)) +
                         " is missing";
        else
            loadError_ = "the bundle names no executable (CFBundleExecutable)";
        return NO;
    }
    std::string macPath = TbxCFStringUTF8(executable);
    CFRelease(executable);
    std::filesystem::path host;
    std::error_code ec;
    // TbxHostPath turns the Mac path into a host path. The error_code form of is_regular_file
    // reports failure instead of throwing.
    if (TbxHostPath(macPath, host) != noErr || !std::filesystem::is_regular_file(host, ec)) {
        loadError_ = "its executable " + macPath + " is missing";
        return NO;
    }
    ::dlerror();
    // The dlerror call just above clears any earlier message, so the message read below belongs to
    // this dlopen. RTLD_NOW resolves every symbol at load, so unresolved symbols fail here rather
    // than at first use. RTLD_LOCAL keeps the library's symbols out of global look-up.
    handle_ = ::dlopen(host.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* why = ::dlerror();
        loadError_ = "its executable " + macPath + " cannot be loaded: " + (why ? why : "unknown reason");
        return NO;
    }
    return YES;
}

// The executable is loaded before the class is looked up, and a failed load keeps the reason load
// gave. A missing or empty NSPrincipalClass, or a name that is not registered, gives nullptr with
// its own reason.
const NSClass* NSBundle::principalClass() {
    if (!load()) return nullptr;
    CFTypeRef name = CFBundleGetValueForInfoDictionaryKey(bundle_, CFSTR("NSPrincipalClass"));
    if (!name || CFGetTypeID(name) != CFStringGetTypeID() || CFStringGetLength(static_cast<CFStringRef>(name)) == 0) {
        loadError_ = "its Info.plist names no principal class (NSPrincipalClass)";
        return nullptr;
    }
    const NSClass* cls = NSClassFromString(static_cast<CFStringRef>(name));
    if (!cls) loadError_ = "its code has no class " + TbxCFStringUTF8(static_cast<CFStringRef>(name));
    return cls;
}
