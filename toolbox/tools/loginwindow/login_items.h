// The user's login items, as the login window and System Events keep them:
//
// - XDG autostart entries in the user's home inside the root ("~/.config/autostart"), one ".desktop" file per
//   item, named "<4-digit position>-<name>.desktop" so that their order is the order of the file names. Items
//   made by System Events (osascript) go here, at the end.
// - The login window's own list: "AutoLaunchedApplicationDictionary" in the "loginwindow" preferences of the
//   current user (any host), an array of {Path, Hide} dictionaries, which programs may edit directly.
//
// The user's list is the autostart entries in order, then the login window's list in order.
#pragma once

#include <toolbox/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace loginwindow {

struct LoginItem {
    enum class Source { Autostart, LoginWindowList };
    std::string name;    // the name System Events shows: the display name of its path
    std::string path;    // Mac path of the item (empty for an autostart entry of some other program)
    bool hidden = false; // launched hidden
    Source source = Source::Autostart;
    std::string entry;   // Autostart: the entry's file name
    long index = -1;     // LoginWindowList: the position in the array
};

// The name a login item for this Mac path has: its last component, ':' shown as '/', without ".app".
std::string LoginItemName(const std::string& macPath);

// The autostart folder of the current user (host path inside the root; it may not exist yet).
std::filesystem::path AutostartFolder();

std::vector<LoginItem> ListLoginItems();

// Makes a new login item at the end of the autostart entries. paramErr for a path that is not absolute or holds
// a control character other than newline, tab or return; fnfErr when nothing is at the path; ioErr when the entry
// cannot be written (nothing half-written stays behind).
OSStatus AddLoginItem(const std::string& macPath, bool hidden, LoginItem* made = nullptr);

// Removes one item from the store it came from. fnfErr when it is not there any more.
OSStatus DeleteLoginItem(const LoginItem& item);

// The login window at login: opens every login item, in order, through Launch Services.
struct LoginResult {
    LoginItem item;
    OSStatus status = noErr;
};
std::vector<LoginResult> StartLoginItems();

}  // namespace loginwindow
