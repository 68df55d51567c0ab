// The menu bar: 'MBAR' lists, the current bar, the application menu's system items, finding menus by id.
#include "menus_internal.h"

#include <toolbox/appearance.h>
#include <toolbox/display.h>
#include <toolbox/events.h>
#include <toolbox/memory.h>
#include <toolbox/mac_roman.h>
#include <toolbox/resources.h>
#include <toolbox/text_encoding.h>

#include <algorithm>
#include <cerrno>

namespace tbx_menus {

// Menus shown in the bar, in title order from left to right. The first entry is drawn as the
// application menu and receives the system items.
std::vector<MenuRef>& Bar() {
    static std::vector<MenuRef>& bar = *new std::vector<MenuRef>;  // lives as long as the process
    return bar;
}

// Menus that are loaded but not in the bar: hierarchical and pop-up menus, menus loaded by
// GetNewMBar, and menus dropped from the bar by DeleteMenu, ClearMenuBar or SetMenuBar. Only
// DisposeMenu removes a menu from here.
std::vector<MenuRef>& Loose() {
    static std::vector<MenuRef>& loose = *new std::vector<MenuRef>;  // lives as long as the process
    return loose;
}

namespace {

std::string& applicationTitle() {
    // Starts as the process's short name, or "Application" when that global is null.
    // TbxSetApplicationMenuTitle overwrites it.
    static std::string title = program_invocation_short_name ? program_invocation_short_name : "Application";
    return title;
}

// Searches the bar before the loose menus and returns the first menu with the id, so with
// duplicate ids a bar menu wins. Returns null when nothing matches.
MenuRef findLoaded(MenuID id) {
    for (MenuRef m : Bar())
        if (m->id == id) return m;
    for (MenuRef m : Loose())
        if (m->id == id) return m;
    return nullptr;
}

// UTF-8 as the system encoding's text (Mac Roman, or MacJapanese for a Japanese user); characters the encoding
// cannot hold become '?'.
std::string systemText(const std::string& utf8) {
    std::string text;
    bool japanese = GetApplicationTextEncoding() == kTextEncodingMacJapanese;
    // The whole string is first tried in one conversion; only if that fails is it converted
    // character by character below.
    if (japanese ? TbxMacJapaneseFromUtf8(utf8, text, nullptr) : TbxMacRomanFromUtf8(utf8, text, nullptr)) return text;
    text.clear();
    for (size_t at = 0; at < utf8.size();) {
        size_t next = at + 1;
        while (next < utf8.size() && (UInt8(utf8[next]) & 0xC0) == 0x80) ++next;
        std::string one, character = utf8.substr(at, next - at);
        bool held = japanese ? TbxMacJapaneseFromUtf8(character, one, nullptr) : TbxMacRomanFromUtf8(character, one, nullptr);
        // A character the encoding cannot hold becomes '?' while the rest still converts.
        text += held ? one : std::string("?");
        at = next;
    }
    return text;
}

}  // namespace

// Appends a separator, a disabled Preferences item with key ',' and command 'pref', another
// separator, and an enabled Quit item with key 'Q' and command 'quit'.
void AddSystemItems(MenuRef appMenu) {
    if (!IsMenu(appMenu)) return;
    // Any item already flagged as a system item means this already ran, so repeated calls for the
    // same menu add nothing.
    for (const MenuItemRecord& item : appMenu->items)
        if (item.systemItem) return;
    auto add = [appMenu](const std::string& text, UInt8 key, MenuCommand command, bool enabled) {
        MenuItemRecord item;
        item.text = text;
        item.key = key;
        item.command = command;
        item.enabled = enabled;
        item.systemItem = true;
        appMenu->items.push_back(std::move(item));
    };
    // The system's items speak the user's language, like the rest of the system.
    bool japanese = TbxPreferredLanguage() == "Japanese";
    add("-", 0, 0, false);
    add(systemText(japanese ? "\u74B0\u5883\u8A2D\u5B9A\u2026" : "Preferences\u2026"), ',', 'pref', false);
    add("-", 0, 0, false);
    // The quit text embeds the application title as it is at this moment; a later
    // TbxSetApplicationMenuTitle does not change the item.
    add(systemText(japanese ? applicationTitle() + " \u3092\u7D42\u4E86" : "Quit " + applicationTitle()), 'Q', 'quit', true);
}

std::string TitleUtf8(MenuRef menu, bool applicationMenu) {
    // The application menu is titled with the application title, never its own stored title.
    if (applicationMenu) return applicationTitle();
    return TbxSystemTextToUtf8(reinterpret_cast<const unsigned char*>(menu->title.data()), menu->title.size());
}

}  // namespace tbx_menus

using namespace tbx_menus;

void TbxSetApplicationMenuTitle(const std::string& utf8) {
    applicationTitle() = utf8;
    InvalMenuBar();
}

// Loads every menu named by the 'MBAR' resource into the loose list without putting it in the bar;
// SetMenuBar with the returned handle installs them.
MenuBarHandle GetNewMBar(short menuBarID) {
    Handle resource = GetResource('MBAR', menuBarID);
    if (!resource) {
        // A missing resource with no resource error pending is reported as resNotFound.
        SetLastError(ResError() ? OSStatus(ResError()) : OSStatus(resNotFound));
        return nullptr;
    }
    std::vector<MenuID> ids;
    OSStatus err = TbxDecodeMenuBarTemplate(reinterpret_cast<const UInt8*>(*resource), size_t(GetHandleSize(resource)), &ids);
    if (err != noErr) {
        SetLastError(err);
        return nullptr;
    }
    for (MenuID id : ids) {
        // Menus already loaded are reused rather than read again, so loading the same bar twice
        // does not duplicate them.
        if (findLoaded(id)) continue;
        MenuRef menu = GetMenu(id);
        // Menus loaded before the failing one stay in the loose list.
        if (!menu) return nullptr;  // GetMenu set the error
        Loose().push_back(menu);
    }
    // The list is a big-endian count followed by one big-endian id per menu: ids 128 and 129 give
    // bytes 00 02 00 80 00 81, the layout TbxDecodeMenuBarTemplate reads.
    Handle list = NewHandle(Size(2 + 2 * ids.size()));
    if (!list) {
        SetLastError(MemError());
        return nullptr;
    }
    UInt8* bytes = reinterpret_cast<UInt8*>(*list);
    bytes[0] = UInt8(ids.size() >> 8);
    bytes[1] = UInt8(ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
        bytes[2 + 2 * i] = UInt8(UInt16(ids[i]) >> 8);
        bytes[3 + 2 * i] = UInt8(ids[i]);
    }
    SetLastError(noErr);
    return list;
}

// A null handle or undecodable data leaves the bar as it was.
void SetMenuBar(MenuBarHandle mbar) {
    if (!mbar || !*mbar) return;
    std::vector<MenuID> ids;
    if (TbxDecodeMenuBarTemplate(reinterpret_cast<const UInt8*>(*mbar), size_t(GetHandleSize(mbar)), &ids) != noErr) return;
    std::vector<MenuRef> menus;
    for (MenuID id : ids)
        if (MenuRef m = findLoaded(id)) menus.push_back(m);
    for (MenuRef m : Bar())
        if (std::find(menus.begin(), menus.end(), m) == menus.end()) Loose().push_back(m);
    // Menus entering the bar leave the loose list, so each menu sits in at most one of the two
    // lists.
    for (MenuRef m : menus) Loose().erase(std::remove(Loose().begin(), Loose().end(), m), Loose().end());
    Bar() = menus;
    // The new first menu becomes the application menu and gets the system items if it lacks them.
    if (!Bar().empty()) AddSystemItems(Bar().front());
    InvalMenuBar();
}

// Encodes the current bar in the same count-then-ids layout as GetNewMBar. The UInt16 cast stores
// a negative id in two's complement, so -1 becomes FF FF. Returns null when allocation fails.
MenuBarHandle GetMenuBar() {
    Handle list = NewHandle(Size(2 + 2 * Bar().size()));
    if (!list) return nullptr;
    UInt8* bytes = reinterpret_cast<UInt8*>(*list);
    bytes[0] = UInt8(Bar().size() >> 8);
    bytes[1] = UInt8(Bar().size());
    for (size_t i = 0; i < Bar().size(); ++i) {
        bytes[2 + 2 * i] = UInt8(UInt16(Bar()[i]->id) >> 8);
        bytes[3 + 2 * i] = UInt8(Bar()[i]->id);
    }
    return list;
}

void InsertMenu(MenuRef theMenu, MenuID beforeID) {
    if (!IsMenu(theMenu)) return;
    auto& bar = Bar();
    auto& loose = Loose();
    // Removing the menu from both lists first means a reinserted menu is moved rather than listed
    // twice.
    bar.erase(std::remove(bar.begin(), bar.end(), theMenu), bar.end());
    loose.erase(std::remove(loose.begin(), loose.end(), theMenu), loose.end());
    if (beforeID == -1) {  // hierarchical and pop-up menus live outside the bar
        loose.push_back(theMenu);
        return;
    }
    // If no bar menu has beforeID, this finds end() and the menu is appended at the right.
    auto at = std::find_if(bar.begin(), bar.end(), [beforeID](MenuRef m) { return m->id == beforeID; });
    bar.insert(at, theMenu);
    // A menu inserted at the far left becomes the application menu and gets the system items.
    if (bar.front() == theMenu) AddSystemItems(theMenu);
    InvalMenuBar();
}

// Only the first bar menu with the id is removed. It moves to the loose list rather than being
// disposed. An id not in the bar does nothing.
void DeleteMenu(MenuID menuID) {
    auto& bar = Bar();
    for (auto it = bar.begin(); it != bar.end(); ++it) {
        if ((*it)->id == menuID) {
            Loose().push_back(*it);
            bar.erase(it);
            InvalMenuBar();
            return;
        }
    }
}

void ClearMenuBar() {
    for (MenuRef m : Bar()) Loose().push_back(m);
    Bar().clear();
    InvalMenuBar();
}

// Like InvalMenuBar, but it also pushes the change to the screen at once.
void DrawMenuBar() {
    InstallDrawing();
    RegisterMenuBarCommand();
    TbxInvalMenuBar();
    TbxUpdateScreen();
}

// Installs the drawing hook and the control command on first use, then marks the bar for redraw.
void InvalMenuBar() {
    InstallDrawing();
    RegisterMenuBarCommand();
    TbxInvalMenuBar();
}

MenuRef GetMenuHandle(MenuID menuID) { return findLoaded(menuID); }

void HiliteMenu(MenuID menuID) {
    // Skips the redraw when this title is already hilited. Passing 0 hilites no title unless some
    // menu has id 0.
    if (HilitedTitle() == menuID) return;
    SetHilitedTitle(menuID);
    InvalMenuBar();
}
