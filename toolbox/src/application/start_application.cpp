// The program start-up of a bundled application: process registration and the resource chain.
#include <toolbox/application.h>
#include <toolbox/cf.h>
#include <toolbox/errors.h>
#include <toolbox/processes.h>
#include <toolbox/root.h>

#include <filesystem>
#include <optional>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Starts a bundled application once per process: it finds the application's resource file and a
// localised Localized.rsrc in the main bundle's resources folder, opens them, and registers the
// process if it is not registered yet. TbxStartApplication runs the helpers in that order. Each
// file it opens, and a registration it makes, is noted in an Opened record, so a later failure can
// undo the earlier steps through fail, which also clears the result and sets its problem text. A
// successful result is kept in a function-level static and handed back unchanged on later calls,
// while a failed start is not kept. kResourceFileKey is the Info.plist entry that can name the
// application's resource file.
const char kResourceFileKey[] = "TbxApplicationResourceFile";

// Returns the Info.plist value for key only when it is a string; a missing or non-string value
// gives an empty string, so an empty result alone can't tell an absent key from a bad one.
std::string infoString(CFBundleRef bundle, const char* key) {
    CFStringRef name = CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8);
    CFTypeRef value = CFBundleGetValueForInfoDictionaryKey(bundle, name);
    CFRelease(name);
    return value && CFGetTypeID(value) == CFStringGetTypeID() ? TbxCFStringUTF8(static_cast<CFStringRef>(value)) : std::string();
}

// True for a value of any type under key; findApplicationResFile uses this so that a present but
// non-string entry is reported as a bad name instead of falling through to the defaults.
bool infoHasKey(CFBundleRef bundle, const char* key) {
    CFStringRef name = CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8);
    bool has = CFBundleGetValueForInfoDictionaryKey(bundle, name) != nullptr;
    CFRelease(name);
    return has;
}

// The Mac path of a URL's file; empty when it has none.
std::string macPath(CFURLRef url) {
    if (!url) return {};
    // Trailing slashes are trimmed below, so "/Apps/Foo.app/" becomes "/Apps/Foo.app" and
    // filename() later sees the last component; a lone "/" is kept.
    CFStringRef path = CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle);
    std::string out = TbxCFStringUTF8(path);
    if (path) CFRelease(path);
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

// A host path inside the root as the Mac path people see in messages.
std::string shown(const fs::path& host) {
    std::string mac;
    // Falls back to the host path's own text when TbxMacPath fails, so the message still names the
    // file.
    return TbxMacPath(host, mac) == noErr ? mac : host.string();
}

// Accepts only a single path component: empty, ".", "..", any slash and embedded NUL bytes are
// rejected, so joining the name to the resources folder names a file directly inside that folder.
bool isPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// True only when the Mac path maps to a host path that is a regular file; the error_code overload
// keeps a failed stat from throwing. host may keep the mapped path even when the answer is false,
// which is why callers clear it after a miss.
bool isFile(const std::string& mac, fs::path& host) {
    std::error_code ec;
    return TbxHostPath(mac, host) == noErr && fs::is_regular_file(host, ec);
}

// Reference numbers above zero and the registered flag mark what undo must close or unregister;
// undo works in reverse order of creation: localized file, then application file, then
// registration.
struct Opened {
    ResFileRefNum application = 0, localized = 0;
    bool registered = false;
    void undo() {
        if (localized > 0) CloseResFile(localized);
        if (application > 0) CloseResFile(application);
        if (registered) TbxUnregisterProcess();
    }
};

// Undoes the partial start, zeroes the result's file references and localisation, and stores the
// message; it returns err so each caller can end with return fail(...).
OSErr fail(TbxApplicationStart& start, Opened& opened, OSErr err, std::string problem) {
    opened.undo();
    start.applicationResFile = start.localizedResFile = 0;
    start.localization.clear();
    start.problem = std::move(problem);
    return err;
}

// The application's resource file in the bundle's resources folder: the Info.plist's name, else the
// executable's, else the bundle's. An empty path when there is none; an error for a missing or bad named one.
OSErr findApplicationResFile(CFBundleRef bundle, const std::string& resources, fs::path& host, std::string& problem) {
    // Cleared first so every early return below that doesn't set host leaves an empty path.
    host.clear();
    // An explicit Info.plist entry wins and is never followed by the fallbacks: a bad or missing
    // named file is an error rather than a reason to look elsewhere.
    if (infoHasKey(bundle, kResourceFileKey)) {
        std::string named = infoString(bundle, kResourceFileKey);
        if (!isPlainFileName(named)) {
            problem = std::string("the Info.plist's ") + kResourceFileKey + " is not a file name";
            return paramErr;
        }
        if (!isFile(resources + "/" + named, host)) {
            problem = "the application's resource file " + resources + "/" + named + " is missing";
            host.clear();
            return fnfErr;
        }
        return noErr;
    }
    // Without the key, candidates are tried in order: for an executable named Foo in a bundle at
    // /Apps/Bar.app, first Foo.rsrc and then Bar.rsrc. Finding neither is not an error.
    std::vector<std::string> candidates;
    std::string executable = infoString(bundle, "CFBundleExecutable");
    if (isPlainFileName(executable)) candidates.push_back(executable + ".rsrc");
    CFURLRef bundleURL = CFBundleCopyBundleURL(bundle);
    std::string bundlePath = macPath(bundleURL);
    if (bundleURL) CFRelease(bundleURL);
    std::string bundleName = fs::path(bundlePath).filename().string();
    // When filename() is empty, as for a path ending in a separator, the parent's name is used
    // instead.
    if (bundleName.empty()) bundleName = fs::path(bundlePath).parent_path().filename().string();
    // stem() drops only the last extension, so "Bar.app" gives "Bar".
    std::string stem = fs::path(bundleName).stem().string();
    if (isPlainFileName(stem)) candidates.push_back(stem + ".rsrc");
    for (const std::string& name : candidates)
        if (isFile(resources + "/" + name, host)) return noErr;
    host.clear();
    return noErr;
}

// Localized.rsrc of the first preferred localisation that has one.
void findLocalizedResFile(CFBundleRef bundle, const std::string& resources, fs::path& host, std::string& language) {
    // Both outputs start empty, so a bundle without any matching localisation reports none.
    host.clear();
    language.clear();
    CFArrayRef localizations = CFBundleCopyPreferredLocalizations(bundle);
    // Localisations are tried in the bundle's preferred order, and the first whose
    // <name>.lproj/Localized.rsrc is a regular file wins.
    for (CFIndex i = 0; localizations && i < CFArrayGetCount(localizations); ++i) {
        std::string name = TbxCFStringUTF8(static_cast<CFStringRef>(CFArrayGetValueAtIndex(localizations, i)));
        if (isPlainFileName(name) && isFile(resources + "/" + name + ".lproj/Localized.rsrc", host)) {
            language = name;
            break;
        }
        // Resets host after a miss, because isFile may have left the mapped path there.
        host.clear();
    }
    if (localizations) CFRelease(localizations);
}

}  // namespace

// Later calls copy the cached start into result and return noErr; result may be null, in which
// case a local record collects the values. Because a failure is not cached, the next call tries
// the whole start again.
OSErr TbxStartApplication(TbxApplicationStart* result) {
    static std::optional<TbxApplicationStart> started;  // the start happens once per process
    if (started) {
        if (result) *result = *started;
        return noErr;
    }
    TbxApplicationStart local;
    TbxApplicationStart& start = result ? *result : local;
    // Reset, so none of the caller's old values survive into a failure or a partial result.
    start = TbxApplicationStart{};
    Opened opened;
    CFBundleRef bundle = CFBundleGetMainBundle();
    if (!bundle) return fail(start, opened, fnfErr, "the program has no main bundle");
    CFURLRef resourcesURL = CFBundleCopyResourcesDirectoryURL(bundle);
    // When the bundle has no resources URL, resources is empty and the lookups become root paths
    // such as "/Foo.rsrc".
    std::string resources = macPath(resourcesURL);
    if (resourcesURL) CFRelease(resourcesURL);

    fs::path applicationFile, localizedFile;
    std::string problem;
    if (OSErr err = findApplicationResFile(bundle, resources, applicationFile, problem); err != noErr)
        return fail(start, opened, err, problem);
    // Having no localised file is not an error; start.localization is filled here.
    findLocalizedResFile(bundle, resources, localizedFile, start.localization);

    // An application with no resource file of its own still starts, and its applicationResFile
    // stays 0.
    if (!applicationFile.empty()) {
        if (OSErr err = TbxOpenApplicationResFile(applicationFile, &opened.application); err != noErr)
            return fail(start, opened, err, "the application's resource file " + shown(applicationFile) +
                                                " cannot be opened (" + TbxErrorText(err) + ")");
    }
    if (!localizedFile.empty()) {
        if (OSErr err = TbxOpenResFileAtPath(localizedFile, fsRdPerm, &opened.localized); err != noErr) {
            // Zeroed so that undo can't close a reference number the failed open may have left
            // behind.
            opened.localized = 0;
            return fail(start, opened, err, "the localised resource file " + shown(localizedFile) +
                                                " cannot be opened (" + TbxErrorText(err) + ")");
        }
        // Makes the localised file the current resource file.
        UseResFile(opened.localized);  // also when the program had the file open already
    }
    // A process that is already registered is left unmarked, so undo never unregisters a
    // registration made elsewhere.
    if (!TbxProcessIsRegistered()) {
        if (OSErr err = TbxRegisterMainBundleProcess(); err != noErr)
            return fail(start, opened, err, "the process cannot be registered (" + TbxErrorText(err) + ")");
        opened.registered = true;
    }
    start.applicationResFile = opened.application;
    start.localizedResFile = opened.localized;
    if (start.localizedResFile == 0) start.localization.clear();
    // Only a complete start is cached; started keeps its own copy, so later changes to *result
    // don't change what later calls get.
    started = start;
    return noErr;
}
