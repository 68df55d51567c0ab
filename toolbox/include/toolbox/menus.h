// Menu Manager: menus from 'MENU' resources, the menu bar from 'MBAR', item states, command IDs, MenuSelect with
// pulled-down menus drawn over the screen, command-key equivalents.
//
// The menu bar's first menu is the application menu. As on Mac OS X it carries, after its own items, the
// system's Preferences… (Command-comma, command 'pref', disabled until the program enables it) and
// Quit (Command-Q, command 'quit') items. Choosing an item that has a command ID sends a kEventCommandProcess
// event with its HICommand to the front window's event target (which passes it on to the application's); when a
// handler takes it, MenuSelect / MenuKey report nothing chosen (0), else the menu and item as usual.
//
// Menus follow the mouse as on Mac OS X: pressing on a title pulls the menu down, releasing over an item
// chooses it; a click released on the title leaves the menu open until the next click.
#pragma once

#include <toolbox/carbon_events.h>
#include <toolbox/quickdraw.h>
#include <toolbox/types.h>

#include <string>
#include <vector>

struct EventRecord;

typedef MenuRef MenuHandle;
typedef SInt16 MenuID;
typedef UInt16 MenuItemIndex;
typedef UInt32 MenuCommand;
typedef Handle MenuBarHandle;
typedef SInt16 CharParameter;

enum : OSStatus {
    menuPropertyInvalidErr = -5603,
    menuNotFoundErr = -5620,
    menuUsesSystemDefErr = -5621,
    menuItemNotFoundErr = -5622,
    menuInvalidErr = -5623,
    hmHelpManagerNotInited = -855,
};

// Mark characters.
enum : UInt8 { noMark = 0, checkMark = 0x12 };

// ---- Menus ----
// From 'MENU' resourceID (GetResource); null when missing or corrupt (ResError / TbxLastMenuError tell).
MenuRef GetMenu(short resourceID);
MenuRef NewMenu(MenuID menuID, ConstStr255Param menuTitle);
void DisposeMenu(MenuRef theMenu);
// Appends items as a classic item list: items separated by ';' or return, metacharacters '/' key, '!' mark,
// '(' disabled, '<' style, '^' icon; "(-" a separator.
void AppendMenu(MenuRef menu, ConstStr255Param data);
void InsertMenuItem(MenuRef theMenu, ConstStr255Param itemString, short afterItem);
void DeleteMenuItem(MenuRef theMenu, short item);
MenuID GetMenuID(MenuRef menu);
UInt16 CountMenuItems(MenuRef theMenu);
void GetMenuTitle(MenuRef menu, Str255 title);

// ---- Item states ----
// Item 0 is the menu as a whole (its title is drawn dimmed and nothing in it can be chosen).
void EnableMenuItem(MenuRef theMenu, MenuItemIndex item);
void DisableMenuItem(MenuRef theMenu, MenuItemIndex item);
Boolean IsMenuItemEnabled(MenuRef menu, MenuItemIndex item);
// The items with a command ID in the menu (null: every menu of the bar, the application menu's system items
// included).
void EnableMenuCommand(MenuRef inMenu, MenuCommand inCommandID);
void DisableMenuCommand(MenuRef inMenu, MenuCommand inCommandID);
Boolean IsMenuCommandEnabled(MenuRef inMenu, MenuCommand inCommandID);
OSStatus SetMenuItemCommandID(MenuRef inMenu, SInt16 inItem, MenuCommand inCommandID);
OSStatus GetMenuItemCommandID(MenuRef inMenu, SInt16 inItem, MenuCommand* outCommandID);
// The first item with the command (null menu: the whole bar).
OSStatus GetIndMenuItemWithCommandID(MenuRef inMenu, MenuCommand inCommandID, UInt32 inItemIndex,
                                     MenuRef* outMenu, MenuItemIndex* outIndex);
void CheckMenuItem(MenuRef theMenu, short item, Boolean checked);
void SetItemMark(MenuRef theMenu, short item, CharParameter markChar);
void GetItemMark(MenuRef theMenu, short item, CharParameter* markChar);
void SetMenuItemText(MenuRef theMenu, short item, ConstStr255Param itemString);
void GetMenuItemText(MenuRef theMenu, short item, Str255 itemString);
void SetItemCmd(MenuRef theMenu, short item, CharParameter cmdChar);
void GetItemCmd(MenuRef theMenu, short item, CharParameter* cmdChar);

// ---- The menu bar ----
// The ids of 'MBAR' menuBarID loaded as a menu-bar handle (its menus are loaded with GetMenu and kept by the
// Menu Manager); null when a menu is missing or the resource is corrupt (MemError / ResError / TbxLastMenuError).
MenuBarHandle GetNewMBar(short menuBarID);
// Makes the list the current menu bar (a copy is kept; the handle may be disposed of).
void SetMenuBar(MenuBarHandle mbar);
MenuBarHandle GetMenuBar();
void InsertMenu(MenuRef theMenu, MenuID beforeID);
void DeleteMenu(MenuID menuID);
void ClearMenuBar();
void DrawMenuBar();
void InvalMenuBar();
// The menu of the current bar (or inserted as a pop-up / hierarchical menu, beforeID -1) with the id; null if none.
MenuRef GetMenuHandle(MenuID menuID);
// Highlights the title of menuID (0: none).
void HiliteMenu(MenuID menuID);

// ---- Choosing ----
// Tracks the mouse from a press in the menu bar; (menu id << 16) | item, or 0 when nothing was chosen.
long MenuSelect(Point startPt);
// The enabled item with the command-key equivalent ch (without regard to case) in an enabled menu; the same
// result as MenuSelect. The menu's title flashes.
long MenuKey(CharParameter ch);
// MenuKey for a key-down event with the command key; 0 without it.
UInt32 MenuEvent(const EventRecord* inEvent);
// A pop-up menu at top/left (global) with item popUpItem under the mouse; tracked like a pulled-down menu.
long PopUpMenuSelect(MenuRef menu, short top, short left, short popUpItem);

// ---- The platform side ----
// Decoded 'MENU' and 'MBAR' bytes: errors for anything short or inconsistent (menuInvalidErr).
struct TbxMenuItemTemplate {
    std::string text;  // Mac Roman
    UInt8 icon = 0, key = 0, mark = 0, style = 0;
};
struct TbxMenuTemplate {
    MenuID id = 0;
    SInt16 width = 0, height = 0;
    SInt32 definition = 0;
    UInt32 enableFlags = 0;
    std::string title;  // Mac Roman
    std::vector<TbxMenuItemTemplate> items;
};
OSStatus TbxDecodeMenuTemplate(const UInt8* data, size_t size, TbxMenuTemplate* out);
OSStatus TbxDecodeMenuBarTemplate(const UInt8* data, size_t size, std::vector<MenuID>* ids);
OSStatus TbxLastMenuError();
// The application menu's title shown in the bar (the program's name; default the process name).
void TbxSetApplicationMenuTitle(const std::string& utf8);
// Draws a menu's items into the current port at r (for pop-up controls and tests); highlighted item or 0.
void TbxDrawMenuItems(MenuRef menu, const Rect& r, short highlighted);
// A pop-up control's menu is at least as wide as the control's box (0: as wide as its items need).
void TbxSetMenuMinimumWidth(MenuRef menu, SInt16 width);
// The size a pulled-down menu takes.
Rect TbxMenuRect(MenuRef menu, Point topLeft);
