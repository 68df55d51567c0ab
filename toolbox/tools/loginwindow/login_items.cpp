// Login items: the login window's list (the truth), its autostart mirror, and starting the items at login.
#include "login_items.h"

#include "desktop_entry.h"

#include <toolbox/cf.h>
#include <toolbox/launch_services.h>
#include <toolbox/launch_services_open.h>
#include <toolbox/root.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>

namespace loginwindow {

namespace {

namespace fs = std::filesystem;

const CFStringRef kLoginWindowDomain = CFSTR("loginwindow");
const CFStringRef kListKey = CFSTR("AutoLaunchedApplicationDictionary");
const char kAutostartMacPath[] = "~/.config/autostart";

// The position of a mirror entry from its file name ("0007-name.desktop" is 7); -1 for entries of other programs.
long entryPosition(const std::string& fileName) {
    if (fileName.size() < 5 || fileName[4] != '-' || fileName.size() < 13 ||
        fileName.compare(fileName.size() - 8, 8, ".desktop") != 0)
        return -1;
    long value = 0;
    for (int i = 0; i < 4; ++i) {
        if (fileName[i] < '0' || fileName[i] > '9') return -1;
        value = value * 10 + (fileName[i] - '0');
    }
    return value;
}

// A file-name part made of the name: letters, digits, '-' and '_' kept, the rest '_', at most 40 bytes.
std::string slug(const std::string& name) {
    std::string out;
    for (char c : name) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        out += plain ? c : '_';
        if (out.size() == 40) break;
    }
    return out.empty() ? "item" : out;
}

CFStringRef cfString(const std::string& text) {
    return CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(text.data()),
                                   CFIndex(text.size()), kCFStringEncodingUTF8, false);
}

// The entry's text; nullopt when the format cannot carry the path (a control character other than newline, tab
// and return): such an item lives in the list without a mirror entry.
std::optional<std::string> entryText(const std::string& name, const std::string& path, bool hidden) {
    auto escapedName = EscapeDesktopValue(name), escapedPath = EscapeDesktopValue(path);
    auto exec = EscapeDesktopValue("tbx open " + QuoteExecArgument(path));
    if (!escapedName || !escapedPath || !exec) return std::nullopt;
    std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
    text += "Name=" + *escapedName + "\n";
    // For a person reading the entry: the command that opens the item in the world.
    text += "Exec=" + *exec + "\n";
    text += "X-Velkora-Path=" + *escapedPath + "\n";
    text += std::string("X-Velkora-LaunchHidden=") + (hidden ? "true" : "false") + "\n";
    return text;
}

std::string entryName(long position, const std::string& name) {
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "%04ld-", position);
    return prefix + slug(name) + ".desktop";
}

// The autostart folder opened as a directory (never through a link); -1 when it does not resolve inside the root
// or does not exist (create: made one level at a time, each level resolved inside the root).
int openAutostartFolder(bool create) {
    if (create) {
        std::string walked;
        std::string folder = TbxHomePath() + "/.config/autostart";
        for (size_t at = 1; at <= folder.size();) {
            size_t next = folder.find('/', at);
            if (next == std::string::npos) next = folder.size();
            walked += "/" + folder.substr(at, next - at);
            fs::path host;
            if (TbxHostPath(walked, host) != noErr) return -1;
            ::mkdir(host.c_str(), 0755);
            at = next + 1;
        }
    }
    std::optional<fs::path> folder = AutostartFolder();
    if (!folder) return -1;
    return ::open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The regular files of the folder (links and other kinds are passed over) by name, with their contents.
std::map<std::string, std::string> readEntries(int dir) {
    std::map<std::string, std::string> entries;
    int listing = ::dup(dir);
    DIR* d = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!d) {
        if (listing >= 0) ::close(listing);
        return entries;
    }
    ::rewinddir(d);
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name.empty() || name[0] == '.' || entryPosition(name) < 0) continue;
        int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        std::string text;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < 65536) {
            text.resize(size_t(st.st_size));
            ssize_t n = ::read(fd, text.data(), text.size());
            text.resize(n > 0 ? size_t(n) : 0);
            entries[name] = text;
        }
        ::close(fd);
    }
    ::closedir(d);
    return entries;
}

bool writeEntry(int dir, const std::string& name, const std::string& text) {
    std::string temp = ".entry-" + std::to_string(::getpid()) + "-" + name;
    int fd = ::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size()) && ::fsync(fd) == 0;
    written = ::close(fd) == 0 && written;
    if (written && ::renameat(dir, temp.c_str(), dir, name.c_str()) == 0) return true;
    ::unlinkat(dir, temp.c_str(), 0);
    return false;
}

struct ListItem {
    std::string path;
    bool hidden = false;
};

// The items of the login window's list as stored (dictionaries with a string "Path"), by their index; absent
// when the user has no list at all.
std::optional<std::vector<std::pair<long, ListItem>>> storedItems() {
    CFPreferencesSynchronize(kLoginWindowDomain, kCFPreferencesCurrentUser, kCFPreferencesAnyHost);
    CFPropertyListRef value =
        CFPreferencesCopyValue(kListKey, kLoginWindowDomain, kCFPreferencesCurrentUser, kCFPreferencesAnyHost);
    if (!value) return std::nullopt;
    std::vector<std::pair<long, ListItem>> items;
    if (CFGetTypeID(value) == CFArrayGetTypeID()) {
        CFArrayRef list = static_cast<CFArrayRef>(value);
        for (CFIndex i = 0; i < CFArrayGetCount(list); ++i) {
            CFTypeRef entry = CFArrayGetValueAtIndex(list, i);
            if (!entry || CFGetTypeID(entry) != CFDictionaryGetTypeID()) continue;
            CFTypeRef path = CFDictionaryGetValue(static_cast<CFDictionaryRef>(entry), CFSTR("Path"));
            if (!path || CFGetTypeID(path) != CFStringGetTypeID()) continue;
            CFTypeRef hide = CFDictionaryGetValue(static_cast<CFDictionaryRef>(entry), CFSTR("Hide"));
            ListItem item;
            item.path = TbxCFStringUTF8(static_cast<CFStringRef>(path));
            item.hidden = hide && CFGetTypeID(hide) == CFBooleanGetTypeID() &&
                          CFBooleanGetValue(static_cast<CFBooleanRef>(hide));
            items.emplace_back(long(i), item);
        }
    }
    CFRelease(value);
    return items;
}

// Stores a changed list and synchronises the domain; false when it cannot reach the disk.
bool storeList(CFArrayRef list) {
    CFPreferencesSetValue(kListKey, list, kLoginWindowDomain, kCFPreferencesCurrentUser, kCFPreferencesAnyHost);
    return CFPreferencesSynchronize(kLoginWindowDomain, kCFPreferencesCurrentUser, kCFPreferencesAnyHost);
}

// The user's list as a changeable copy (an empty one when there is none or the value is no list).
CFMutableArrayRef copyList() {
    CFPropertyListRef value =
        CFPreferencesCopyValue(kListKey, kLoginWindowDomain, kCFPreferencesCurrentUser, kCFPreferencesAnyHost);
    CFMutableArrayRef copy = value && CFGetTypeID(value) == CFArrayGetTypeID()
                                 ? CFArrayCreateMutableCopy(kCFAllocatorDefault, 0, static_cast<CFArrayRef>(value))
                                 : CFArrayCreateMutable(kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks);
    if (value) CFRelease(value);
    return copy;
}

CFDictionaryRef newItem(const std::string& macPath, bool hidden) {
    CFStringRef path = cfString(macPath);
    if (!path) return nullptr;
    const void* keys[] = {CFSTR("Hide"), CFSTR("Path")};
    const void* values[] = {hidden ? kCFBooleanTrue : kCFBooleanFalse, path};
    CFDictionaryRef item = CFDictionaryCreate(kCFAllocatorDefault, keys, values, 2, &kCFTypeDictionaryKeyCallBacks,
                                              &kCFTypeDictionaryValueCallBacks);
    CFRelease(path);
    return item;
}

// A user who has no list yet but autostart entries made by an earlier world (when they were the only store):
// those entries become the list, in their order, so that no item is lost.
void adoptEarlierEntries() {
    int dir = openAutostartFolder(false);
    if (dir < 0) return;
    std::vector<std::pair<long, ListItem>> found;
    for (const auto& [name, text] : readEntries(dir)) {
        auto keys = ParseDesktopEntry(text);
        if (keys["X-Velkora-Path"].empty() || keys["Hidden"] == "true") continue;
        found.emplace_back(entryPosition(name), ListItem{keys["X-Velkora-Path"], keys["X-Velkora-LaunchHidden"] == "true"});
    }
    ::close(dir);
    if (found.empty()) return;
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    CFMutableArrayRef list = CFArrayCreateMutable(kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks);
    for (const auto& [position, item] : found) {
        if (CFDictionaryRef entry = newItem(item.path, item.hidden)) {
            CFArrayAppendValue(list, entry);
            CFRelease(entry);
        }
    }
    storeList(list);
    CFRelease(list);
}

std::vector<std::pair<long, ListItem>> currentItems() {
    auto items = storedItems();
    if (!items) {
        adoptEarlierEntries();
        items = storedItems();
    }
    return items ? *items : std::vector<std::pair<long, ListItem>>{};
}

OSStatus mirror(const std::vector<std::pair<long, ListItem>>& items, std::vector<std::string>* entryNames) {
    bool anyEntry = false;
    std::map<std::string, std::string> wanted;
    long position = 0;
    for (const auto& [index, item] : items) {
        std::string name = LoginItemName(item.path);
        std::optional<std::string> text = entryText(name, item.path, item.hidden);
        std::string file = text ? entryName(++position, name) : std::string();
        if (text) wanted[file] = *text, anyEntry = true;
        if (entryNames) entryNames->push_back(file);
    }
    int dir = openAutostartFolder(anyEntry);
    if (dir < 0) {
        if (entryNames) std::fill(entryNames->begin(), entryNames->end(), std::string());
        return anyEntry || AutostartFolder() == std::nullopt ? OSStatus(bdNamErr) : OSStatus(noErr);
    }
    OSStatus status = noErr;
    std::map<std::string, std::string> present = readEntries(dir);
    for (const auto& [name, text] : present) {
        if (wanted.count(name)) continue;
        if (::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT) status = ioErr;
    }
    for (const auto& [name, text] : wanted) {
        auto it = present.find(name);
        if (it != present.end() && it->second == text) continue;
        if (!writeEntry(dir, name, text)) status = ioErr;
    }
    ::fsync(dir);
    ::close(dir);
    return status;
}

std::vector<LoginItem> listed(const std::vector<std::pair<long, ListItem>>& items,
                              const std::vector<std::string>& entryNames) {
    std::vector<LoginItem> out;
    for (size_t i = 0; i < items.size(); ++i) {
        LoginItem item;
        item.index = items[i].first;
        item.path = items[i].second.path;
        item.hidden = items[i].second.hidden;
        item.name = LoginItemName(item.path);
        if (i < entryNames.size()) item.entry = entryNames[i];
        out.push_back(item);
    }
    return out;
}

}  // namespace

std::string LoginItemName(const std::string& macPath) {
    // System Events names an item as the Finder shows the application (a localised display name included)
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(macPath.data()),
                                                           CFIndex(macPath.size()), true);
    CFStringRef display = nullptr;
    if (url && LSCopyDisplayNameForURL(url, &display) == noErr && display) {
        std::string name = TbxCFStringUTF8(display);
        CFRelease(display);
        CFRelease(url);
        if (!name.empty()) return name;
    } else if (url) {
        CFRelease(url);
    }
    std::string path = macPath;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    std::string name = path.substr(path.rfind('/') + 1);
    if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".app") == 0) name.resize(name.size() - 4);
    std::replace(name.begin(), name.end(), ':', '/');
    return name;
}

std::optional<fs::path> AutostartFolder() {
    fs::path host;
    if (TbxHostPath(kAutostartMacPath, host) != noErr) return std::nullopt;
    return host;
}

OSStatus SyncAutostartEntries() { return mirror(currentItems(), nullptr); }

std::vector<LoginItem> ListLoginItems() {
    std::vector<std::pair<long, ListItem>> items = currentItems();
    std::vector<std::string> entryNames;
    mirror(items, &entryNames);
    return listed(items, entryNames);
}

OSStatus AddLoginItem(const std::string& macPath, bool hidden, LoginItem* made) {
    if (macPath.empty() || macPath[0] != '/' || macPath.find('\0') != std::string::npos) return paramErr;
    fs::path target;
    if (OSErr err = TbxHostPath(macPath, target); err != noErr) return err == dirNFErr ? OSStatus(fnfErr) : err;
    std::error_code ec;
    if (!fs::exists(target, ec)) return fnfErr;

    currentItems();  // an earlier world's entries become the list first
    CFMutableArrayRef list = copyList();
    CFDictionaryRef item = list ? newItem(macPath, hidden) : nullptr;
    if (!item) {
        if (list) CFRelease(list);
        return paramErr;  // the path is not text the list can hold
    }
    CFArrayAppendValue(list, item);  // at the end: after every item there is
    CFIndex index = CFArrayGetCount(list) - 1;
    CFRelease(item);
    bool stored = storeList(list);
    CFRelease(list);
    if (!stored) {
        TbxPreferencesResetCache();  // not on disk: the pending change is dropped, nothing half-made stays
        return ioErr;
    }
    std::vector<LoginItem> items = ListLoginItems();
    if (made) {
        auto it = std::find_if(items.begin(), items.end(), [&](const LoginItem& i) { return i.index == index; });
        if (it != items.end()) *made = *it;
    }
    return noErr;
}

OSStatus DeleteLoginItem(const LoginItem& item) {
    CFPreferencesSynchronize(kLoginWindowDomain, kCFPreferencesCurrentUser, kCFPreferencesAnyHost);
    CFMutableArrayRef list = copyList();
    if (!list) return ioErr;
    OSStatus status = fnfErr;
    if (item.index >= 0 && item.index < CFArrayGetCount(list)) {
        // the entry must still be the one that was listed
        CFTypeRef entry = CFArrayGetValueAtIndex(list, item.index);
        CFTypeRef path = entry && CFGetTypeID(entry) == CFDictionaryGetTypeID()
                             ? CFDictionaryGetValue(static_cast<CFDictionaryRef>(entry), CFSTR("Path"))
                             : nullptr;
        if (path && CFGetTypeID(path) == CFStringGetTypeID() &&
            TbxCFStringUTF8(static_cast<CFStringRef>(path)) == item.path) {
            CFArrayRemoveValueAtIndex(list, item.index);
            status = storeList(list) ? noErr : ioErr;
        }
    }
    CFRelease(list);
    if (status == noErr) SyncAutostartEntries();
    return status;
}

std::vector<LoginResult> StartLoginItems() {
    std::vector<LoginResult> results;
    for (const LoginItem& item : ListLoginItems()) {
        LoginResult result{item, noErr};
        CFURLRef url = CFURLCreateFromFileSystemRepresentation(
            kCFAllocatorDefault, reinterpret_cast<const UInt8*>(item.path.data()), CFIndex(item.path.size()),
            item.path.size() > 4 && strcasecmp(item.path.c_str() + item.path.size() - 4, ".app") == 0);
        CFArrayRef items =
            url ? CFArrayCreate(kCFAllocatorDefault, reinterpret_cast<const void**>(&url), 1, &kCFTypeArrayCallBacks)
                : nullptr;
        LSLaunchURLSpec spec{nullptr, items, nullptr,
                             LSLaunchFlags(kLSLaunchDefaults | kLSLaunchDontSwitch |
                                           (item.hidden ? LSLaunchFlags(kLSLaunchAndHide) : LSLaunchFlags(0))),
                             nullptr};
        result.status = items ? LSOpenFromURLSpec(&spec, nullptr) : OSStatus(paramErr);
        if (items) CFRelease(items);
        if (url) CFRelease(url);
        results.push_back(result);
    }
    return results;
}

}  // namespace loginwindow
