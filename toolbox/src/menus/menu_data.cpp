// Menus and their items: creation from 'MENU', item text, marks, keys, enabled states and command IDs.
#include "menus_internal.h"

#include <toolbox/appearance.h>
#include <toolbox/memory.h>
#include <toolbox/resources.h>

#include <algorithm>
#include <cctype>
#include <set>

namespace tbx_menus {

namespace {

// Every menu made by NewMenuRecord and not yet disposed. IsMenu checks membership here, so
// pointers never registered or already disposed are rejected.
std::set<MenuRef>& allMenus() {
    static std::set<MenuRef>& menus = *new std::set<MenuRef>;  // lives as long as the process
    return menus;
}

// Status of the last GetMenu or GetNewMBar call, read back through TbxLastMenuError.
OSStatus g_lastError = noErr;

}  // namespace

// Set membership is tested before the magic field is read, so a disposed pointer is rejected
// without being dereferenced.
bool IsMenu(MenuRef menu) { return menu && allMenus().count(menu) && menu->magic == 'MENU'; }

// Items are numbered from 1. Returns null for an invalid menu or an index outside 1..count, so
// callers that go through this need no range checks of their own.
MenuItemRecord* Item(MenuRef menu, int item) {
    if (!IsMenu(menu) || item < 1 || item > int(menu->items.size())) return nullptr;
    return &menu->items[size_t(item - 1)];
}

void SetLastError(OSStatus err) { g_lastError = err; }

// Item text is kept in the system encoding and converted to UTF-8 only here, for drawing and the
// control channel.
std::string ItemTextUtf8(const MenuItemRecord& item) {
    return TbxSystemTextToUtf8(reinterpret_cast<const unsigned char*>(item.text.data()), item.text.size());
}

// Registers the menu so IsMenu accepts it; every other field keeps the default of OpaqueMenuRef.
MenuRef NewMenuRecord(MenuID id, const std::string& title) {
    auto* menu = new OpaqueMenuRef;
    menu->id = id;
    menu->title = title;
    allMenus().insert(menu);
    return menu;
}

}  // namespace tbx_menus

using namespace tbx_menus;

OSStatus TbxLastMenuError() { return g_lastError; }

MenuRef NewMenu(MenuID menuID, ConstStr255Param menuTitle) {
    // The title is a Pascal string: the first byte is the length and the bytes after it are the
    // text. A null title gives an empty one.
    return NewMenuRecord(menuID, menuTitle ? std::string(reinterpret_cast<const char*>(menuTitle + 1), menuTitle[0]) : "");
}

MenuRef GetMenu(short resourceID) {
    Handle h = GetResource('MENU', resourceID);
    if (!h) {
        SetLastError(ResError() ? OSStatus(ResError()) : OSStatus(resNotFound));
        return nullptr;
    }
    TbxMenuTemplate decoded;
    OSStatus err = TbxDecodeMenuTemplate(reinterpret_cast<const UInt8*>(*h), size_t(GetHandleSize(h)), &decoded);
    if (err != noErr) {
        SetLastError(err);
        return nullptr;
    }
    MenuRef menu = NewMenuRecord(decoded.id, decoded.title);
    menu->definition = decoded.definition;
    // Bit 0 of enableFlags enables the whole menu.
    menu->enabled = (decoded.enableFlags & 1) != 0;
    for (size_t i = 0; i < decoded.items.size(); ++i) {
        MenuItemRecord item;
        item.text = decoded.items[i].text;
        item.icon = decoded.items[i].icon;
        item.key = decoded.items[i].key;
        item.mark = decoded.items[i].mark;
        item.style = decoded.items[i].style;
        // Bit i enables item i for items 1 through 31; items past 31 have no bit and are always
        // enabled. With flags 0b101, the menu and item 2 are enabled and item 1 is disabled.
        item.enabled = i + 1 > 31 || (decoded.enableFlags & (1u << (i + 1))) != 0;
        menu->items.push_back(std::move(item));
    }
    SetLastError(noErr);
    return menu;
}

// Removes the menu from the bar, the loose list and the registry before freeing it. The bar is not
// invalidated here.
void DisposeMenu(MenuRef theMenu) {
    if (!IsMenu(theMenu)) return;
    auto drop = [theMenu](std::vector<MenuRef>& list) { list.erase(std::remove(list.begin(), list.end(), theMenu), list.end()); };
    drop(Bar());
    drop(Loose());
    allMenus().erase(theMenu);
    theMenu->magic = 0;
    delete theMenu;
}

namespace {

// One entry of a classic item list with its metacharacters.
MenuItemRecord parseItem(const std::string& spec) {
    MenuItemRecord item;
    for (size_t i = 0; i < spec.size(); ++i) {
        char c = spec[i];
        // A metacharacter takes the next character: "/S" sets key 'S', "!x" sets mark 'x', "^3"
        // sets icon 3, and "<B", "<I", "<U" set style bits 1, 2 and 4. A metacharacter that is the
        // last character is kept as text.
        if ((c == '/' || c == '!' || c == '<' || c == '^') && i + 1 < spec.size()) {
            UInt8 next = UInt8(spec[++i]);
            if (c == '/') item.key = next;
            else if (c == '!') item.mark = next;
            else if (c == '^') item.icon = UInt8(next - '0');
            else if (next == 'B') item.style |= 1;
            else if (next == 'I') item.style |= 2;
            else if (next == 'U') item.style |= 4;
        } else if (c == '(') {
            // A '(' anywhere disables the item and is dropped from the text, so "(Save/S" is a
            // disabled "Save" with key 'S'.
            item.enabled = false;
        } else {
            item.text += c;
        }
    }
    return item;
}

// Items are separated by ';' or a carriage return. A null string gives no items, but an empty
// string or a trailing separator still yields an item with empty text, because the last piece is
// always appended.
std::vector<MenuItemRecord> parseItems(ConstStr255Param data) {
    std::vector<MenuItemRecord> items;
    if (!data) return items;
    std::string all(reinterpret_cast<const char*>(data + 1), data[0]), one;
    for (char c : all) {
        if (c == ';' || c == '\r') {
            items.push_back(parseItem(one));
            one.clear();
        } else {
            one += c;
        }
    }
    items.push_back(parseItem(one));
    return items;
}

}  // namespace

// Parsed items go after the existing ones; an invalid menu is left untouched.
void AppendMenu(MenuRef menu, ConstStr255Param data) {
    if (!IsMenu(menu)) return;
    for (auto& item : parseItems(data)) menu->items.push_back(std::move(item));
}

void InsertMenuItem(MenuRef theMenu, ConstStr255Param itemString, short afterItem) {
    if (!IsMenu(theMenu)) return;
    auto items = parseItems(itemString);
    // afterItem is clamped to 0..count, so 0 or a negative value inserts at the top and a value
    // past the end appends.
    size_t at = size_t(std::clamp<int>(afterItem, 0, int(theMenu->items.size())));
    theMenu->items.insert(theMenu->items.begin() + long(at), items.begin(), items.end());
}

void DeleteMenuItem(MenuRef theMenu, short item) {
    // Item checks both the menu and the index, so an out-of-range item deletes nothing.
    if (Item(theMenu, item)) theMenu->items.erase(theMenu->items.begin() + (item - 1));
}

// 0 stands for an invalid menu.
MenuID GetMenuID(MenuRef menu) { return IsMenu(menu) ? menu->id : 0; }
UInt16 CountMenuItems(MenuRef theMenu) { return IsMenu(theMenu) ? UInt16(theMenu->items.size()) : 0; }

// Writes a Pascal string with the title cut to 255 bytes. An invalid menu yields an empty string.
void GetMenuTitle(MenuRef menu, Str255 title) {
    if (!title) return;
    title[0] = 0;
    if (!IsMenu(menu)) return;
    size_t n = std::min<size_t>(menu->title.size(), 255);
    title[0] = UInt8(n);
    std::copy_n(menu->title.data(), n, title + 1);
}

static void setEnabled(MenuRef menu, MenuItemIndex item, bool enabled) {
    if (!IsMenu(menu)) return;
    // Item 0 means the menu itself, whose title is drawn grey when disabled. The bar is
    // invalidated only when that state actually changes; item changes need no bar redraw.
    if (item == 0) {
        if (menu->enabled != enabled) InvalMenuBar();
        menu->enabled = enabled;
    } else if (MenuItemRecord* record = Item(menu, item)) {
        record->enabled = enabled;
    }
}

void EnableMenuItem(MenuRef theMenu, MenuItemIndex item) { setEnabled(theMenu, item, true); }
void DisableMenuItem(MenuRef theMenu, MenuItemIndex item) { setEnabled(theMenu, item, false); }

Boolean IsMenuItemEnabled(MenuRef menu, MenuItemIndex item) {
    if (!IsMenu(menu)) return false;
    // Item 0 reports the menu's own state; an out-of-range item reports false.
    if (item == 0) return menu->enabled;
    MenuItemRecord* record = Item(menu, item);
    return record && record->enabled;
}

namespace {

// Every (menu, item) with the command in the menu, or in the whole bar and the loose menus for a null menu.
template <typename F>
void forEachCommandItem(MenuRef menu, MenuCommand command, F visit) {
    // A non-null menu that is not valid gives nothing to visit. For a null menu the bar and loose
    // lists are copied, bar first, and visited in that order.
    std::vector<MenuRef> menus;
    if (menu) {
        if (IsMenu(menu)) menus.push_back(menu);
    } else {
        menus = Bar();
        menus.insert(menus.end(), Loose().begin(), Loose().end());
    }
    for (MenuRef m : menus)
        for (size_t i = 0; i < m->items.size(); ++i)
            if (m->items[i].command == command && command != 0) visit(m, int(i + 1));
}

}  // namespace

void EnableMenuCommand(MenuRef inMenu, MenuCommand inCommandID) {
    forEachCommandItem(inMenu, inCommandID, [](MenuRef m, int i) { Item(m, i)->enabled = true; });
}

void DisableMenuCommand(MenuRef inMenu, MenuCommand inCommandID) {
    forEachCommandItem(inMenu, inCommandID, [](MenuRef m, int i) { Item(m, i)->enabled = false; });
}

Boolean IsMenuCommandEnabled(MenuRef inMenu, MenuCommand inCommandID) {
    bool enabled = false;
    // True when any matching item is enabled; false when nothing matches.
    forEachCommandItem(inMenu, inCommandID, [&enabled](MenuRef m, int i) { enabled = enabled || Item(m, i)->enabled; });
    return enabled;
}

OSStatus SetMenuItemCommandID(MenuRef inMenu, SInt16 inItem, MenuCommand inCommandID) {
    // An invalid menu and an invalid item return different errors.
    if (!IsMenu(inMenu)) return menuInvalidErr;
    MenuItemRecord* record = Item(inMenu, inItem);
    if (!record) return menuItemNotFoundErr;
    record->command = inCommandID;
    return noErr;
}

OSStatus GetMenuItemCommandID(MenuRef inMenu, SInt16 inItem, MenuCommand* outCommandID) {
    if (!IsMenu(inMenu)) return menuInvalidErr;
    MenuItemRecord* record = Item(inMenu, inItem);
    if (!record) return menuItemNotFoundErr;
    if (outCommandID) *outCommandID = record->command;
    return noErr;
}

OSStatus GetIndMenuItemWithCommandID(MenuRef inMenu, MenuCommand inCommandID, UInt32 inItemIndex, MenuRef* outMenu,
                                     MenuItemIndex* outIndex) {
    UInt32 seen = 0;
    bool found = false;
    forEachCommandItem(inMenu, inCommandID, [&](MenuRef m, int i) {
        // Counts matches in visiting order and keeps the one numbered inItemIndex, with 0 treated
        // as 1. After that, later visits return at once.
        if (found || ++seen != std::max<UInt32>(inItemIndex, 1)) return;
        found = true;
        if (outMenu) *outMenu = m;
        if (outIndex) *outIndex = MenuItemIndex(i);
    });
    return found ? OSStatus(noErr) : OSStatus(menuItemNotFoundErr);
}

void CheckMenuItem(MenuRef theMenu, short item, Boolean checked) {
    // Unchecking sets noMark, which also removes any other mark character.
    if (MenuItemRecord* record = Item(theMenu, item)) record->mark = checked ? UInt8(checkMark) : UInt8(noMark);
}

void SetItemMark(MenuRef theMenu, short item, CharParameter markChar) {
    if (MenuItemRecord* record = Item(theMenu, item)) record->mark = UInt8(markChar);
}

void GetItemMark(MenuRef theMenu, short item, CharParameter* markChar) {
    MenuItemRecord* record = Item(theMenu, item);
    // An invalid item reports 0, the same as no mark.
    if (markChar) *markChar = record ? record->mark : 0;
}

void SetMenuItemText(MenuRef theMenu, short item, ConstStr255Param itemString) {
    if (MenuItemRecord* record = Item(theMenu, item))
        record->text = itemString ? std::string(reinterpret_cast<const char*>(itemString + 1), itemString[0]) : "";
}

void GetMenuItemText(MenuRef theMenu, short item, Str255 itemString) {
    if (!itemString) return;
    itemString[0] = 0;
    if (MenuItemRecord* record = Item(theMenu, item)) {
        // The text is cut to 255 bytes to fit the length byte.
        size_t n = std::min<size_t>(record->text.size(), 255);
        itemString[0] = UInt8(n);
        std::copy_n(record->text.data(), n, itemString + 1);
    }
}

void SetItemCmd(MenuRef theMenu, short item, CharParameter cmdChar) {
    if (MenuItemRecord* record = Item(theMenu, item)) record->key = UInt8(cmdChar);
}

void GetItemCmd(MenuRef theMenu, short item, CharParameter* cmdChar) {
    MenuItemRecord* record = Item(theMenu, item);
    // Reports 0 both for no key and for an invalid item.
    if (cmdChar) *cmdChar = record ? record->key : 0;
}

void TbxSetMenuMinimumWidth(MenuRef menu, SInt16 width) {
    // Negative widths are stored as 0. MenuFrame uses this value as a lower bound on the menu
    // width.
    if (tbx_menus::IsMenu(menu)) menu->minimumWidth = std::max<SInt16>(width, 0);
}
