// Internal: the menu records behind MenuRef, the current bar and what the Menu Manager's files share.
#pragma once

#include <toolbox/menus.h>

#include <memory>
#include <string>
#include <vector>

struct MenuItemRecord {
    std::string text;  // Mac Roman; "-" alone is a separator
    UInt8 icon = 0, key = 0, mark = 0, style = 0;
    bool enabled = true;
    MenuCommand command = 0;
    bool systemItem = false;  // the application menu's Preferences / Quit
    bool separator() const { return text == "-"; }
};

struct OpaqueMenuRef {
    UInt32 magic = 'MENU';
    MenuID id = 0;
    std::string title;  // Mac Roman
    bool enabled = true;
    SInt32 definition = 0;
    std::vector<MenuItemRecord> items;  // index 0 = item 1
    SInt16 minimumWidth = 0;             // a pop-up control's box: its menu is at least as wide
};

namespace tbx_menus {

bool IsMenu(MenuRef menu);
MenuItemRecord* Item(MenuRef menu, int item);
// The menus of the bar, left to right.
std::vector<MenuRef>& Bar();
// Menus inserted outside the bar (pop-ups, hierarchical): GetMenuHandle finds them too.
std::vector<MenuRef>& Loose();
// Adds the system's Preferences and Quit items to the application menu (once).
void AddSystemItems(MenuRef appMenu);
void SetLastError(OSStatus err);
std::string ItemTextUtf8(const MenuItemRecord& item);
std::string TitleUtf8(MenuRef menu, bool applicationMenu);

// ---- The bar on the screen (menu_drawing.cpp) ----
struct TitleSlot {
    MenuRef menu;
    Rect rect;  // global, in the strip
};
std::vector<TitleSlot> TitleSlots();
// The menu pulled down from a title: its rectangle (global) and each item's rectangle.
Rect MenuFrame(MenuRef menu, Point topLeft);
Rect ItemRect(MenuRef menu, Point topLeft, int item);
int ItemAt(MenuRef menu, Point topLeft, Point where);
// What is shown: the highlighted title, the open menu and its highlighted item.
struct ShownMenu {
    MenuRef menu = nullptr;
    Point topLeft{0, 0};
    int highlighted = 0;
};
void ShowMenu(const ShownMenu& shown);
void HideMenu();
MenuID HilitedTitle();
void SetHilitedTitle(MenuID id);
void InstallDrawing();

// ---- Choosing (menu_tracking.cpp) ----
// Sends the item's command (if any); the MenuSelect result for the item.
long ChooseItem(MenuRef menu, int item);
void RegisterMenuBarCommand();

}  // namespace tbx_menus
