// Finding the preference panes and loading them.
#include "panes.h"

#include <toolbox/files.h>
#include <toolbox/root.h>

#include <algorithm>
#include <filesystem>
#include <map>

namespace sysprefs {

namespace {

namespace fs = std::filesystem;

// Finds and loads preference panes. panesIn maps a Mac folder to the host file system, keeps
// directories whose names end in .prefPane (endsWith needs a name longer than the suffix) except
// dot and sidecar names, describes each and sorts them; FindPanes joins the all-users list and the
// user's. DescribePane takes the first non-empty string of NSPrefPaneIconLabel and CFBundleName,
// else the bundle's name without extension, and caches each bundle's icon by path. LoadPane goes
// from bundle to principal class to instance to main view, stopping with a reason at the first
// step that fails.
bool endsWith(const std::string& s, const std::string& suffix) {
    return s.size() > suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string stringValue(CFTypeRef value) {
    // A missing or non-string value gives "", so DescribePane moves on to its next key.
    if (!value || CFGetTypeID(value) != CFStringGetTypeID()) return "";
    return TbxCFStringUTF8(static_cast<CFStringRef>(value));
}


NSBundle* bundleAt(const std::string& macPath) {
    CFStringRef path = TbxNSStringFromUTF8(macPath);
    if (!path) return nullptr;
    NSBundle* bundle = NSBundle::bundleWithPath(path);
    CFRelease(path);
    return bundle;
}

std::vector<PaneItem> panesIn(const std::string& folder, bool user) {
    std::vector<PaneItem> items;
    fs::path host;
    std::error_code ec;
    // A folder that cannot be mapped or is not a directory yields no items; an error opening it
    // leaves the loop empty.
    if (TbxHostPath(folder, host) != noErr || !fs::is_directory(host, ec)) return items;
    for (const auto& entry : fs::directory_iterator(host, ec)) {
        std::string name = entry.path().filename().string();
        if (name.empty() || name[0] == '.' || TbxIsSidecarName(name) || !endsWith(name, ".prefPane")) continue;
        if (!entry.is_directory(ec)) continue;
        // Items carry the Mac path built from the folder and name, not the host path.
        PaneItem item = DescribePane(folder + "/" + name);
        item.user = user;
        items.push_back(std::move(item));
    }
    std::sort(items.begin(), items.end(), [](const PaneItem& a, const PaneItem& b) {
        // Equal labels fall back to the path, so the order does not depend on directory listing
        // order.
        return a.label != b.label ? a.label < b.label : a.path < b.path;
    });
    return items;
}

}  // namespace

std::string UserPanesFolder() { return TbxHomePath() + "/Library/PreferencePanes"; }

PaneItem DescribePane(const std::string& macPath) {
    PaneItem item;
    item.path = macPath;
    std::string name = macPath.substr(macPath.rfind('/') + 1);
    // Nine is the length of ".prefPane": ".../Sound.prefPane" gets the label "Sound" until the
    // Info.plist supplies one.
    item.label = endsWith(name, ".prefPane") ? name.substr(0, name.size() - 9) : name;
    NSBundle* bundle = bundleAt(macPath);
    if (!bundle) return item;
    for (CFStringRef key : {CFSTR("NSPrefPaneIconLabel"), CFSTR("CFBundleName")}) {
        std::string label = stringValue(bundle->objectForInfoDictionaryKey(key));
        if (!label.empty()) {
            item.label = label;
            break;
        }
    }
    // Icons are read once per bundle and kept, as the bundles are.
    static std::map<std::string, NSImage*> icons;
    // A hit skips the plist lookup; a nullptr result is cached too, so a bundle without an icon is
    // not read again.
    if (auto it = icons.find(macPath); it != icons.end()) {
        item.icon = it->second;
        return item;
    }
    CFTypeRef iconFile = CFBundleGetValueForInfoDictionaryKey(bundle->tbxCFBundle(), CFSTR("NSPrefPaneIconFile"));
    if (iconFile && CFGetTypeID(iconFile) == CFStringGetTypeID()) {
        if (NSString* path = bundle->pathForResource(static_cast<CFStringRef>(iconFile), nullptr)) {
            item.icon = NSImage::imageWithContentsOfFile(path);
            CFRelease(path);
        }
    }
    icons[macPath] = item.icon;
    return item;
}

std::vector<PaneItem> FindPanes() {
    std::vector<PaneItem> all = panesIn(kAllUsersPanes, false);
    std::vector<PaneItem> mine = panesIn(UserPanesFolder(), true);
    // No duplicates are removed; user panes follow all-users panes, the order MakeGrid's sections
    // expect.
    all.insert(all.end(), std::make_move_iterator(mine.begin()), std::make_move_iterator(mine.end()));
    return all;
}

NSPreferencePane* LoadPane(const std::string& macPath, std::string* why) {
    NSBundle* bundle = bundleAt(macPath);
    if (!bundle) {
        *why = "there is no bundle at " + macPath;
        return nullptr;
    }
    const NSClass* cls = bundle->principalClass();
    if (!cls) {
        *why = bundle->tbxLoadError();
        return nullptr;
    }
    if (!cls->isSubclassOfClass(TbxClassNamed("NSPreferencePane"))) {
        *why = "its principal class " + cls->name() + " is not a preference pane";
        return nullptr;
    }
    // Owns the instance until every check passes, freeing it on each early return.
    std::unique_ptr<NSObject> object(cls->alloc());
    auto* pane = dynamic_cast<NSPreferencePane*>(object.get());
    if (!pane) {
        *why = "its principal class " + cls->name() + " cannot be made";
        return nullptr;
    }
    pane->initWithBundle(bundle);
    if (!pane->loadMainView()) {
        *why = pane->tbxLoadError();
        return nullptr;
    }
    // Ownership passes to the caller, which keeps the pane in g_loaded.
    object.release();
    return pane;
}

}  // namespace sysprefs
