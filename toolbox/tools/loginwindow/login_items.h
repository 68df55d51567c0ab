// The user's login items, as the login window and System Events keep them: one list, the login window's
// "AutoLaunchedApplicationDictionary" in the "loginwindow" preferences of the current user (any host), an array of
// {Path, Hide} dictionaries. System Events (the stand-in osascript) and programs that edit the preference
// directly (the installer's path below 10.8) change the same list.
//
// The list is mirrored as XDG autostart entries in the user's home inside the root ("~/.config/autostart"), one
// ".desktop" file per item, named "<4-digit position>-<name>.desktop", so that a desktop sees the items too. The
// entries follow the preference: they are brought up to date whenever the list is read or changed here; entries
// of other programs (without the position prefix) are never touched. The autostart folder is reached only through
// the root's resolver: when it does not resolve inside the root, no entry is read, written or removed.
#pragma once

#include <toolbox/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace loginwindow {

struct LoginItem {
    std::string name;    // the name System Events shows: the display name of its path
    std::string path;    // Mac path of the item
    bool hidden = false; // launched hidden
    long index = -1;     // the position in the login window's list
    std::string entry;   // the file name of its autostart entry (empty when it has none)
};

// The name a login item for this Mac path has: its last component, ':' shown as '/', without ".app".
std::string LoginItemName(const std::string& macPath);

// The autostart folder of the current user, resolved inside the root (it may not exist yet); nullopt when it
// cannot be resolved inside the root.
std::optional<std::filesystem::path> AutostartFolder();

// The login window's list in order (its autostart entries brought up to date).
std::vector<LoginItem> ListLoginItems();

// Makes a new login item at the end of the list. paramErr for a path that is not absolute; fnfErr when nothing is
// at the path; ioErr when the list cannot be stored (nothing is changed then).
OSStatus AddLoginItem(const std::string& macPath, bool hidden, LoginItem* made = nullptr);

// Removes one listed item. fnfErr when it is not there any more; ioErr when the list cannot be stored.
OSStatus DeleteLoginItem(const LoginItem& item);

// Makes the autostart entries mirror the list: noErr, or bdNamErr when the folder does not resolve inside the
// root (nothing touched), ioErr when an entry cannot be written or removed.
OSStatus SyncAutostartEntries();

// The login window at login: opens every login item, in order, through Launch Services.
struct LoginResult {
    LoginItem item;
    OSStatus status = noErr;
};
std::vector<LoginResult> StartLoginItems();

}  // namespace loginwindow
