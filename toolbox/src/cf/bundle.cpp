// CF bundles: folders with an information dictionary, resources and localised strings tables.
#include "runtime.h"

#include <toolbox/root.h>
#include <toolbox/text_encoding.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

namespace fs = std::filesystem;

// Models CF bundles as folders reached through Mac paths that TbxHostPath maps to host files. A
// bundle is in the Contents layout, with Contents/Info.plist and Contents/Resources, or flat, with
// everything at the top. makeBundle reads the Info.plist into an immutable dictionary, or an empty
// one when that fails. Resource, localisation and string lookups all search the .lproj folders
// from languageFolders, most preferred first, before the plain resources folder. The main bundle
// is found once, from the running executable's path or from TBX_MAIN_BUNDLE. Strings tables are
// cached per bundle under a mutex, failed loads included.
struct __CFBundle : __CFRuntimeBase {
    __CFBundle() : __CFRuntimeBase(kTbxTypeIDBundle) {}
    // Releases the info dictionary and every cached table; tables holds null for files that failed
    // to load, hence the check.
    ~__CFBundle() override {
        if (info) CFRelease(info);
        for (auto& [name, table] : tables)
            if (table) CFRelease(table);
    }
    // Bundles are equal only when their Mac path strings match exactly, so the same folder spelled
    // two ways gives unequal bundles.
    bool equal(const __CFRuntimeBase* other) const override { return path == static_cast<const __CFBundle*>(other)->path; }
    CFHashCode hash() const override { return std::hash<std::string>()(path); }
    std::string describe(int) const override { return "CFBundle <" + path + ">"; }

    std::string path;            // Mac path of the bundle folder
    bool contentsLayout = false;  // "Contents/..." rather than flat
    CFDictionaryRef info = nullptr;
    std::map<std::string, CFDictionaryRef> tables;  // "<folder>/<table>" -> strings table (NULL: none)
    // Guards tables, which CFBundleCopyLocalizedString fills lazily; the other fields are set by
    // makeBundle and not changed afterwards in this file.
    std::mutex lock;
};

namespace {

// False when the Mac path has no host path or the stat fails; isDirectory is written only on
// success.
bool macPathExists(const std::string& macPath, bool* isDirectory = nullptr) {
    fs::path host;
    if (TbxHostPath(macPath, host) != noErr) return false;
    std::error_code ec;
    fs::file_status st = fs::status(host, ec);
    if (ec || !fs::exists(st)) return false;
    if (isDirectory) *isDirectory = fs::is_directory(st);
    return true;
}

// Reads the whole file; null when the path doesn't map, the file won't open or a read error
// occurs.
CFDataRef readMacFile(const std::string& macPath) {
    fs::path host;
    if (TbxHostPath(macPath, host) != noErr) return nullptr;
    std::ifstream in(host, std::ios::binary);
    if (!in) return nullptr;
    std::vector<UInt8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return nullptr;
    return TbxCFDataCreate(std::move(bytes));
}

std::string resourcesPath(CFBundleRef bundle) {
    return bundle->contentsLayout ? bundle->path + "/Contents/Resources" : bundle->path;
}

// Avoids a double slash at the root: join("/", "x") is "/x", and join("/A", "x") is "/A/x".
std::string join(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// The user's language from the locale variables: "Japanese" for ja*, else "English" (the same choice makes the
// system text encoding).
std::string userLanguage() { return TbxPreferredLanguage(); }

// The .lproj folder names to try, most preferred first.
std::vector<std::string> languageFolders(CFBundleRef bundle) {
    // Candidates are the user's language, English, then the development region, each expanded to
    // its known spellings with duplicates dropped, and only existing folders are kept. For a
    // Japanese user with region de that is Japanese, ja, ja_JP, English, en, en_US, de.
    std::vector<std::string> names;
    auto add = [&](const std::string& n) {
        if (n.empty()) return;
        for (auto& e : names)
            if (e == n) return;
        names.push_back(n);
    };
    auto addLanguage = [&](const std::string& language) {
        // Japanese and English each map to three folder spellings; any other language is tried
        // only as written.
        if (language == "Japanese" || language == "ja") add("Japanese"), add("ja"), add("ja_JP");
        else if (language == "English" || language == "en") add("English"), add("en"), add("en_US");
        else add(language);
    };
    addLanguage(userLanguage());
    addLanguage("English");
    if (CFStringRef region = CFBundleGetDevelopmentRegion(bundle)) addLanguage(TbxCFStringUTF8(region));
    std::vector<std::string> existing;
    std::string resources = resourcesPath(bundle);
    for (auto& n : names) {
        bool dir = false;
        if (macPathExists(join(resources, n + ".lproj"), &dir) && dir) existing.push_back(n + ".lproj");
    }
    return existing;
}

// The directory flag tells CFURLCreateWithFileSystemPath whether the URL names a folder; a missing
// path counts as a file.
CFURLRef fileURL(const std::string& macPath) {
    bool dir = false;
    macPathExists(macPath, &dir);
    CFStringRef p = TbxCFStringCreateUTF8(macPath);
    if (!p) return nullptr;
    CFURLRef url = CFURLCreateWithFileSystemPath(nullptr, p, kCFURLPOSIXPathStyle, dir);
    CFRelease(p);
    return url;
}

__CFBundle* makeBundle(const std::string& macPath) {
    bool dir = false;
    if (!macPathExists(macPath, &dir) || !dir) return nullptr;
    auto* bundle = new __CFBundle();
    bundle->path = macPath;
    bool contentsDir = false;
    // The Contents layout is chosen exactly when a Contents folder exists.
    bundle->contentsLayout = macPathExists(join(macPath, "Contents"), &contentsDir) && contentsDir;
    std::string infoPath = bundle->contentsLayout ? macPath + "/Contents/Info.plist" : join(macPath, "Info.plist");
    if (CFDataRef data = readMacFile(infoPath)) {
        CFErrorRef error = nullptr;
        CFPropertyListRef plist = CFPropertyListCreateWithData(nullptr, data, kCFPropertyListImmutable, nullptr, &error);
        CFRelease(data);
        // An unreadable or non-dictionary Info.plist is reported on stderr, and the bundle is
        // still made, with an empty info dictionary.
        if (plist && CFGetTypeID(plist) == CFDictionaryGetTypeID()) {
            bundle->info = static_cast<CFDictionaryRef>(plist);
        } else {
            std::fprintf(stderr, "CFBundle: %s cannot be read: %s\n", infoPath.c_str(),
                         error ? TbxCFStringUTF8(error).c_str() : "not a dictionary");
            if (plist) CFRelease(plist);
        }
        if (error) CFRelease(error);
    }
    // Keeps info non-null, so Info.plist lookups always have a dictionary to search.
    if (!bundle->info)
        bundle->info = CFDictionaryCreate(nullptr, nullptr, nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                          &kCFTypeDictionaryValueCallBacks);
    return bundle;
}

bool hasBundleExtension(const std::string& name) {
    // The name must be longer than the extension, so a folder named just ".app" doesn't count.
    for (const char* ext : {".app", ".prefPane", ".kext"}) {
        std::string e = ext;
        if (name.size() > e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0) return true;
    }
    return false;
}

std::string mainBundlePath() {
    std::error_code ec;
    // /proc/self/exe is the Linux link to the running executable.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    std::string macExe;
    if (!ec && TbxMacPath(exe, macExe) == noErr) {
        // Walks up from the executable's folder to the first enclosing folder whose name has a
        // bundle extension: /Apps/Foo.app/Contents/MacOS/foo gives /Apps/Foo.app. If there is
        // none, the executable's own folder is the bundle.
        std::string folder = macExe.substr(0, macExe.rfind('/'));
        if (folder.empty()) folder = "/";
        for (std::string p = folder; p.size() > 1; p = p.substr(0, p.rfind('/'))) {
            if (hasBundleExtension(p.substr(p.rfind('/') + 1))) return p;
            // Stops after a top-level folder, whose only slash is at position 0, without looking
            // at the root.
            if (p.rfind('/') == 0) break;
        }
        return folder;
    }
    // Used only when the executable's path can't be read or mapped; a relative value is ignored.
    const char* env = std::getenv("TBX_MAIN_BUNDLE");
    if (env && *env == '/') {
        std::string p = env;
        while (p.size() > 1 && p.back() == '/') p.pop_back();
        return p;
    }
    return "";
}

CFDictionaryRef loadTable(const std::string& macPath) {
    CFDataRef data = readMacFile(macPath);
    if (!data) return nullptr;
    CFStringRef error = nullptr;
    CFDictionaryRef table = CFPropertyListCreateFromStringsData(data, &error);
    CFRelease(data);
    // A parse failure is printed with the parser's message and returns null, which the caller
    // caches like a missing file.
    if (!table) std::fprintf(stderr, "CFBundle: strings file %s: %s\n", macPath.c_str(), TbxCFStringUTF8(error).c_str());
    if (error) CFRelease(error);
    return table;
}

}  // namespace

CFTypeID CFBundleGetTypeID() { return kTbxTypeIDBundle; }

CFBundleRef CFBundleGetMainBundle() {
    // Built once by the static initialiser; a process with no bundle path, or whose path is not a
    // folder, gets null every time.
    static __CFBundle* mainBundle = [] {
        std::string path = mainBundlePath();
        __CFBundle* b = path.empty() ? nullptr : makeBundle(path);
        if (b) b->immortal = true;
        return b;
    }();
    return mainBundle;
}

CFBundleRef CFBundleCreate(CFAllocatorRef, CFURLRef bundleURL) {
    // Each call reads the folder again, so two creates for the same URL give two separate objects.
    CFStringRef path = bundleURL ? CFURLCopyFileSystemPath(bundleURL, kCFURLPOSIXPathStyle) : nullptr;
    if (!path) return nullptr;
    std::string p = TbxCFStringUTF8(path);
    CFRelease(path);
    return makeBundle(p);
}

CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle) { return bundle ? fileURL(bundle->path) : nullptr; }

CFURLRef CFBundleCopyResourcesDirectoryURL(CFBundleRef bundle) { return bundle ? fileURL(resourcesPath(bundle)) : nullptr; }

CFURLRef CFBundleCopyExecutableURL(CFBundleRef bundle) {
    auto name = static_cast<CFStringRef>(CFBundleGetValueForInfoDictionaryKey(bundle, kCFBundleExecutableKey));
    if (!TbxCFIs(name, kTbxTypeIDString)) return nullptr;
    std::string path = bundle->contentsLayout ? bundle->path + "/Contents/MacOS/" + TbxCFStringUTF8(name)
                                              : join(bundle->path, TbxCFStringUTF8(name));
    return macPathExists(path) ? fileURL(path) : nullptr;
}

CFURLRef CFBundleCopyResourceURL(CFBundleRef bundle, CFStringRef resourceName, CFStringRef resourceType,
                                 CFStringRef subDirName) {
    if (!bundle || !resourceName) return nullptr;
    std::string name = TbxCFStringUTF8(resourceName);
    std::string type = TbxCFStringUTF8(resourceType);
    // A dot is added unless the type starts with one, so "png" and ".png" both give "name.png".
    if (!type.empty()) name += (type[0] == '.' ? "" : ".") + type;
    std::string sub = TbxCFStringUTF8(subDirName);
    std::string resources = resourcesPath(bundle);
    std::vector<std::string> folders;
    // Localised folders come first, then the plain resources folder; the first existing path, file
    // or folder, wins.
    for (auto& lproj : languageFolders(bundle)) folders.push_back(join(resources, lproj));
    folders.push_back(resources);
    for (auto& folder : folders) {
        std::string candidate = sub.empty() ? join(folder, name) : join(join(folder, sub), name);
        if (macPathExists(candidate)) return fileURL(candidate);
    }
    return nullptr;
}

CFDictionaryRef CFBundleGetInfoDictionary(CFBundleRef bundle) { return bundle ? bundle->info : nullptr; }

CFTypeRef CFBundleGetValueForInfoDictionaryKey(CFBundleRef bundle, CFStringRef key) {
    return bundle && key ? CFDictionaryGetValue(bundle->info, key) : nullptr;
}

CFStringRef CFBundleGetIdentifier(CFBundleRef bundle) {
    auto id = static_cast<CFStringRef>(CFBundleGetValueForInfoDictionaryKey(bundle, kCFBundleIdentifierKey));
    return TbxCFIs(id, kTbxTypeIDString) ? id : nullptr;
}

CFStringRef CFBundleGetDevelopmentRegion(CFBundleRef bundle) {
    auto region = static_cast<CFStringRef>(CFBundleGetValueForInfoDictionaryKey(bundle, kCFBundleDevelopmentRegionKey));
    return TbxCFIs(region, kTbxTypeIDString) ? region : nullptr;
}

UInt32 CFBundleGetVersionNumber(CFBundleRef bundle) {
    auto version = static_cast<CFStringRef>(CFBundleGetValueForInfoDictionaryKey(bundle, kCFBundleVersionKey));
    if (!TbxCFIs(version, kTbxTypeIDString)) return 0;
    std::string v = TbxCFStringUTF8(version);
    // Packs the version into a 32-bit number: major as two decimal digits in the top byte, minor
    // and bug as nibbles, then a stage byte from the letter and a revision byte. "1.2.3b4" gives
    // 0x01236004; "1.2" gives 0x01208000, since the stage defaults to that of 'f'.
    unsigned major = 0, minor = 0, bug = 0, stage = 0x80, rev = 0;
    size_t i = 0;
    auto number = [&](unsigned limit, unsigned& out) {
        size_t start = i;
        unsigned value = 0;
        while (i < v.size() && v[i] >= '0' && v[i] <= '9') value = value * 10 + unsigned(v[i++] - '0');
        // A missing digit or a value over its limit makes the whole version 0, e.g. a major of 100
        // or "1.10".
        if (i == start || value > limit) return false;
        out = value;
        return true;
    };
    if (!number(99, major)) return 0;
    if (i < v.size() && v[i] == '.') {
        i++;
        if (!number(9, minor)) return 0;
        if (i < v.size() && v[i] == '.') {
            i++;
            if (!number(9, bug)) return 0;
        }
    }
    // Anything after the numbers must be one stage letter followed by a revision up to 255; "1.0x"
    // and "1.0b" both give 0.
    if (i < v.size()) {
        char s = v[i++];
        stage = s == 'd' ? 0x20 : s == 'a' ? 0x40 : s == 'b' ? 0x60 : s == 'f' ? 0x80 : 0;
        if (!stage || !number(255, rev)) return 0;
    }
    return UInt32((major / 10) << 28 | (major % 10) << 24 | minor << 20 | bug << 16 | stage << 8 | rev);
}

CFArrayRef CFBundleCopyPreferredLocalizations(CFBundleRef bundle) {
    CFMutableArrayRef list = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    // A null bundle gives an empty array, not null; the caller owns the result either way.
    if (!bundle) return list;
    for (auto& folder : languageFolders(bundle)) {
        // Strips the ".lproj" suffix, 6 characters, to get the localisation name.
        CFStringRef name = TbxCFStringCreateUTF8(folder.substr(0, folder.size() - 6));
        if (name) CFArrayAppendValue(list, name), CFRelease(name);
    }
    return list;
}

CFStringRef CFBundleCopyLocalizedString(CFBundleRef bundle, CFStringRef key, CFStringRef value, CFStringRef tableName) {
    // Falls back to a copy of value when it is non-empty, else a copy of key.
    auto fallback = [&]() -> CFStringRef {
        if (value && CFStringGetLength(value) > 0) return CFStringCreateCopy(nullptr, value);
        return key ? CFStringCreateCopy(nullptr, key) : nullptr;
    };
    if (!bundle || !key) return fallback();
    std::string table = tableName && CFStringGetLength(tableName) ? TbxCFStringUTF8(tableName) : "Localizable";
    std::string resources = resourcesPath(bundle);
    std::vector<std::string> folders = languageFolders(bundle);
    folders.push_back("");  // unlocalised
    // The lock covers both the cache lookup and the load, so two threads never load the same table
    // twice.
    std::lock_guard<std::mutex> guard(bundle->lock);
    for (auto& folder : folders) {
        std::string cacheKey = folder + "/" + table;
        auto found = bundle->tables.find(cacheKey);
        if (found == bundle->tables.end()) {
            std::string path = join(folder.empty() ? resources : join(resources, folder), table + ".strings");
            // Cache keys look like "Japanese.lproj/Localizable", or "/Localizable" for the
            // unlocalised table. A table that fails to load is cached as null and is never tried
            // again.
            found = bundle->tables.emplace(cacheKey, loadTable(path)).first;
        }
        if (!found->second) continue;
        auto text = static_cast<CFStringRef>(CFDictionaryGetValue(found->second, key));
        // The first folder whose table has a string under key wins; values that are not strings
        // are skipped.
        if (TbxCFIs(text, kTbxTypeIDString)) return CFStringCreateCopy(nullptr, text);
    }
    return fallback();
}
