// Login items: the autostart entries and the login window's list, read, added, deleted and started.
#include "login_items.h"

#include "desktop_entry.h"

#include <toolbox/cf.h>
#include <toolbox/launch_services_open.h>
#include <toolbox/root.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <sstream>

namespace loginwindow {

namespace {

namespace fs = std::filesystem;

const CFStringRef kLoginWindowDomain = CFSTR("loginwindow");
const CFStringRef kListKey = CFSTR("AutoLaunchedApplicationDictionary");

// The position of an entry from its file name ("0007-name.desktop" is 7); INT_MAX for entries of other programs.
long entryPosition(const std::string& fileName) {
    if (fileName.size() < 5 || fileName[4] != '-') return LONG_MAX;
    long value = 0;
    for (int i = 0; i < 4; ++i) {
        if (fileName[i] < '0' || fileName[i] > '9') return LONG_MAX;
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

bool hasControlCharacter(const std::string& text) {
    for (unsigned char c : text)
        if ((c < 0x20 && c != '\n' && c != '\t' && c != '\r') || c == 0x7F) return true;
    return false;
}

// Creates the folders of a Mac path one level at a time, each resolved inside the root.
bool makeFolders(const std::string& macFolder) {
    std::string walked;
    size_t at = 1;
    while (at <= macFolder.size()) {
        size_t next = macFolder.find('/', at);
        if (next == std::string::npos) next = macFolder.size();
        walked += "/" + macFolder.substr(at, next - at);
        fs::path host;
        if (TbxHostPath(walked, host) != noErr) return false;
        std::error_code ec;
        fs::create_directory(host, ec);
        if (!fs::is_directory(host, ec)) return false;
        at = next + 1;
    }
    return true;
}

void syncFolder(const fs::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) ::fsync(fd), ::close(fd);
}

std::vector<LoginItem> autostartItems() {
    std::vector<std::pair<long, std::string>> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(AutostartFolder(), ec)) {
        std::string name = e.path().filename().string();
        if (name.empty() || name[0] == '.' || e.path().extension() != ".desktop" || !e.is_regular_file(ec)) continue;
        files.emplace_back(entryPosition(name), name);
    }
    std::sort(files.begin(), files.end());
    std::vector<LoginItem> items;
    for (const auto& [position, file] : files) {
        std::ifstream in(AutostartFolder() / file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        auto keys = ParseDesktopEntry(text.str());
        if (keys["Hidden"] == "true") continue;  // an entry the desktop counts as deleted
        LoginItem item;
        item.source = LoginItem::Source::Autostart;
        item.entry = file;
        item.path = keys["X-Velkora-Path"];
        item.name = !item.path.empty() ? LoginItemName(item.path) : keys["Name"];
        item.hidden = keys["X-Velkora-LaunchHidden"] == "true";
        items.push_back(item);
    }
    return items;
}

std::vector<LoginItem> loginWindowItems() {
    std::vector<LoginItem> items;
    CFPropertyListRef value =
        CFPreferencesCopyValue(kListKey, kLoginWindowDomain, kCFPreferencesCurrentUser, kCFPreferencesAnyHost);
    if (!value) return items;
    if (CFGetTypeID(value) == CFArrayGetTypeID()) {
        CFArrayRef list = static_cast<CFArrayRef>(value);
        for (CFIndex i = 0; i < CFArrayGetCount(list); ++i) {
            CFTypeRef entry = CFArrayGetValueAtIndex(list, i);
            if (!entry || CFGetTypeID(entry) != CFDictionaryGetTypeID()) continue;
            CFTypeRef path = CFDictionaryGetValue(static_cast<CFDictionaryRef>(entry), CFSTR("Path"));
            if (!path || CFGetTypeID(path) != CFStringGetTypeID()) continue;
            CFTypeRef hide = CFDictionaryGetValue(static_cast<CFDictionaryRef>(entry), CFSTR("Hide"));
            LoginItem item;
            item.source = LoginItem::Source::LoginWindowList;
            item.index = i;
            item.path = TbxCFStringUTF8(static_cast<CFStringRef>(path));
            item.name = LoginItemName(item.path);
            item.hidden = hide && CFGetTypeID(hide) == CFBooleanGetTypeID() &&
                          CFBooleanGetValue(static_cast<CFBooleanRef>(hide));
            items.push_back(item);
        }
    }
    CFRelease(value);
    return items;
}

OSStatus deleteFromLoginWindowList(const LoginItem& item) {
    CFPropertyListRef value =
        CFPreferencesCopyValue(kListKey, kLoginWindowDomain, kCFPreferencesCurrentUser, kCFPreferencesAnyHost);
    if (!value) return fnfErr;
    OSStatus status = fnfErr;
    if (CFGetTypeID(value) == CFArrayGetTypeID() && item.index >= 0 &&
        item.index < CFArrayGetCount(static_cast<CFArrayRef>(value))) {
        // the entry must still be the one that was listed
        CFTypeRef entry = CFArrayGetValueAtIndex(static_cast<CFArrayRef>(value), item.index);
        CFTypeRef path = entry && CFGetTypeID(entry) == CFDictionaryGetTypeID()
                             ? CFDictionaryGetValue(static_cast<CFDictionaryRef>(entry), CFSTR("Path"))
                             : nullptr;
        if (path && CFGetTypeID(path) == CFStringGetTypeID() && TbxCFStringUTF8(static_cast<CFStringRef>(path)) == item.path) {
            CFMutableArrayRef copy = CFArrayCreateMutableCopy(kCFAllocatorDefault, 0, static_cast<CFArrayRef>(value));
            CFArrayRemoveValueAtIndex(copy, item.index);
            CFPreferencesSetValue(kListKey, copy, kLoginWindowDomain, kCFPreferencesCurrentUser, kCFPreferencesAnyHost);
            CFRelease(copy);
            status = CFPreferencesSynchronize(kLoginWindowDomain, kCFPreferencesCurrentUser, kCFPreferencesAnyHost)
                         ? noErr
                         : ioErr;
        }
    }
    CFRelease(value);
    return status;
}

std::string entryText(const std::string& name, const std::string& path, bool hidden) {
    std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
    text += "Name=" + EscapeDesktopValue(name).value_or("") + "\n";
    // For a person reading the entry: the command that opens the item in the world.
    text += "Exec=" + EscapeDesktopValue("tbx open " + QuoteExecArgument(path)).value_or("") + "\n";
    text += "X-Velkora-Path=" + EscapeDesktopValue(path).value_or("") + "\n";
    text += std::string("X-Velkora-LaunchHidden=") + (hidden ? "true" : "false") + "\n";
    return text;
}

}  // namespace

std::string LoginItemName(const std::string& macPath) {
    std::string path = macPath;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    std::string name = path.substr(path.rfind('/') + 1);
    if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".app") == 0) name.resize(name.size() - 4);
    std::replace(name.begin(), name.end(), ':', '/');
    return name;
}

fs::path AutostartFolder() {
    fs::path host;
    if (TbxHostPath("~/.config/autostart", host) != noErr) return TbxRootDir() / "Users" / TbxUserName() / ".config/autostart";
    return host;
}

std::vector<LoginItem> ListLoginItems() {
    std::vector<LoginItem> items = autostartItems();
    std::vector<LoginItem> more = loginWindowItems();
    items.insert(items.end(), more.begin(), more.end());
    return items;
}

OSStatus AddLoginItem(const std::string& macPath, bool hidden, LoginItem* made) {
    if (macPath.empty() || macPath[0] != '/' || hasControlCharacter(macPath)) return paramErr;
    fs::path target;
    if (OSErr err = TbxHostPath(macPath, target); err != noErr) return err == dirNFErr ? OSStatus(fnfErr) : err;
    std::error_code ec;
    if (!fs::exists(target, ec)) return fnfErr;
    if (!makeFolders(TbxHomePath() + "/.config/autostart")) return ioErr;
    fs::path folder = AutostartFolder();

    std::string name = LoginItemName(macPath);
    std::string text = entryText(name, macPath, hidden);
    std::string temp = (folder / ".entry-XXXXXX").string();
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return ioErr;
    bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size()) && ::fsync(fd) == 0;
    ::fchmod(fd, 0644);
    ::close(fd);
    if (!written) {
        ::unlink(temp.c_str());
        return ioErr;
    }
    // At the end: one past the highest position; link() never replaces, so two writers cannot take one name.
    long position = 0;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        long p = entryPosition(e.path().filename().string());
        if (p != LONG_MAX) position = std::max(position, p);
    }
    std::string entry;
    OSStatus status = ioErr;
    for (int attempt = 0; attempt < 100 && position < 9999; ++attempt) {
        char prefix[32];
        std::snprintf(prefix, sizeof prefix, "%04ld-", ++position);
        entry = prefix + slug(name) + ".desktop";
        if (::link(temp.c_str(), (folder / entry).c_str()) == 0) {
            status = noErr;
            break;
        }
        if (errno != EEXIST) break;
    }
    ::unlink(temp.c_str());
    if (status != noErr) return status;
    syncFolder(folder);
    if (made) {
        made->name = name;
        made->path = macPath;
        made->hidden = hidden;
        made->source = LoginItem::Source::Autostart;
        made->entry = entry;
        made->index = -1;
    }
    return noErr;
}

OSStatus DeleteLoginItem(const LoginItem& item) {
    if (item.source == LoginItem::Source::LoginWindowList) return deleteFromLoginWindowList(item);
    if (item.entry.empty() || item.entry.find('/') != std::string::npos || item.entry[0] == '.') return paramErr;
    fs::path folder = AutostartFolder();
    if (::unlink((folder / item.entry).c_str()) != 0) return errno == ENOENT ? fnfErr : ioErr;
    syncFolder(folder);
    return noErr;
}

std::vector<LoginResult> StartLoginItems() {
    std::vector<LoginResult> results;
    for (const LoginItem& item : ListLoginItems()) {
        LoginResult result{item, noErr};
        if (item.path.empty()) {
            result.status = fnfErr;  // an entry of another program: nothing in the world to open
        } else {
            CFURLRef url = CFURLCreateFromFileSystemRepresentation(
                kCFAllocatorDefault, reinterpret_cast<const UInt8*>(item.path.data()), CFIndex(item.path.size()),
                item.path.size() > 4 && strcasecmp(item.path.c_str() + item.path.size() - 4, ".app") == 0);
            CFArrayRef items = url ? CFArrayCreate(kCFAllocatorDefault, reinterpret_cast<const void**>(&url), 1,
                                                   &kCFTypeArrayCallBacks)
                                   : nullptr;
            LSLaunchURLSpec spec{nullptr, items, nullptr,
                                 LSLaunchFlags(kLSLaunchDefaults | kLSLaunchDontSwitch |
                                               (item.hidden ? LSLaunchFlags(kLSLaunchAndHide) : LSLaunchFlags(0))),
                                 nullptr};
            result.status = items ? LSOpenFromURLSpec(&spec, nullptr) : OSStatus(paramErr);
            if (items) CFRelease(items);
            if (url) CFRelease(url);
        }
        results.push_back(result);
    }
    return results;
}

}  // namespace loginwindow
