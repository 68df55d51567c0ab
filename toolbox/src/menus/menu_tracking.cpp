// Choosing from menus: MenuSelect with the mouse (pressed or sticky menus), command keys, pop-up menus, the
// command events of chosen items, and the control channel's "menu-bar" listing.
#include "menus_internal.h"

#include <toolbox/carbon_events.h>
#include <toolbox/control_channel.h>
#include <toolbox/display.h>
#include <toolbox/events.h>
#include <toolbox/windows.h>

#include <cctype>

namespace tbx_menus {

namespace {

// Rectangles are half-open: a point on the right or bottom edge is outside.
bool inRect(Point p, const Rect& r) { return p.h >= r.left && p.h < r.right && p.v >= r.top && p.v < r.bottom; }

// Separators, items of a disabled menu and invalid indexes are never choosable.
bool itemChoosable(MenuRef menu, int item) {
    MenuItemRecord* record = Item(menu, item);
    return record && menu->enabled && record->enabled && !record->separator();
}

// Menus drop from just below the bar, aligned with their title's left edge.
Point dropPoint(const TitleSlot& slot) { return Point{kTbxMenuBarHeight, slot.rect.left}; }

// Where the mouse is in the bar and the open menu.
struct Hit {
    int slot = -1;  // title under the mouse
    int item = 0;   // item of the open menu under the mouse
};

// slot is -1 when the point is on no title. item is 0 unless a menu is open and the point is on
// one of its rows.
Hit hitTest(const std::vector<TitleSlot>& slots, int openSlot, Point p) {
    Hit hit;
    for (size_t i = 0; i < slots.size(); ++i)
        if (inRect(p, slots[i].rect)) hit.slot = int(i);
    if (openSlot >= 0) hit.item = ItemAt(slots[size_t(openSlot)].menu, dropPoint(slots[size_t(openSlot)]), p);
    return hit;
}

// An openSlot of -1 closes any menu and clears the hilite. Otherwise the title is hilited, and the
// item is highlighted only if it is choosable.
void show(const std::vector<TitleSlot>& slots, int openSlot, int item) {
    if (openSlot < 0) {
        HideMenu();
        HiliteMenu(0);
        return;
    }
    MenuRef menu = slots[size_t(openSlot)].menu;
    HiliteMenu(menu->id);
    ShownMenu shown{menu, dropPoint(slots[size_t(openSlot)]), itemChoosable(menu, item) ? item : 0};
    ShowMenu(shown);
}

// Follows the mouse while the button is down; the open slot and item at the release.
Hit trackPressed(const std::vector<TitleSlot>& slots, int& openSlot) {
    Hit hit;
    Point p;
    while (StillDown()) {
        GetGlobalMouse(&p);
        hit = hitTest(slots, openSlot, p);
        // Moving onto another title opens that menu instead, with no item under the mouse yet.
        if (hit.slot >= 0 && hit.slot != openSlot) {
            openSlot = hit.slot;
            hit.item = 0;
        }
        show(slots, openSlot, hit.item);
    }
    // The mouse is sampled once more after the release, and the mouse-up is discarded so it is not
    // delivered later as an event.
    GetGlobalMouse(&p);
    hit = hitTest(slots, openSlot, p);
    FlushEvents(mUpMask, 0);
    return hit;
}

// Builds a command-process event marked as coming from a menu, carrying the command, the menu and
// the item. Returns null if the event cannot be created.
EventRef makeCommandEvent(MenuRef menu, int item, MenuCommand command) {
    EventRef event = nullptr;
    if (CreateEvent(nullptr, kEventClassCommand, kEventCommandProcess, 0, kEventAttributeUserEvent, &event) != noErr)
        return nullptr;
    HICommand hiCommand{};
    hiCommand.attributes = kHICommandFromMenu;
    hiCommand.commandID = command;
    hiCommand.menu.menuRef = menu;
    hiCommand.menu.menuItemIndex = UInt16(item);
    SetEventParameter(event, kEventParamDirectObject, typeHICommand, sizeof hiCommand, &hiCommand);
    return event;
}

}  // namespace

long ChooseItem(MenuRef menu, int item) {
    MenuItemRecord* record = Item(menu, item);
    if (!record) return 0;
    // The classic result puts the menu id in the high 16 bits and the item in the low 16: menu
    // 129, item 3 gives 0x00810003.
    long result = (long(UInt16(menu->id)) << 16) | item;
    if (record->command == 0) return result;
    EventRef event = makeCommandEvent(menu, item, record->command);
    if (!event) return result;
    WindowRef front = FrontWindow();
    // The event goes to the front window's target, or to the application target when there is no
    // window or no window target.
    EventTargetRef target = front ? GetWindowEventTarget(front) : GetApplicationEventTarget();
    OSStatus status = SendEventToEventTarget(event, target ? target : GetApplicationEventTarget());
    ReleaseEvent(event);
    // A handled command returns 0, leaving the caller nothing to do. An unhandled one returns the
    // id and item for the caller to act on.
    return status == noErr ? 0 : result;
}

// Registers the "menu-bar" control command only once, whichever entry point calls first.
void RegisterMenuBarCommand() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    TbxRegisterControlCommand("menu-bar", [](const nlohmann::json&, nlohmann::json& reply) {
        auto rectJson = [](const Rect& r) {
            return nlohmann::json{{"top", r.top}, {"left", r.left}, {"bottom", r.bottom}, {"right", r.right}};
        };
        nlohmann::json menus = nlohmann::json::array();
        bool first = true;
        for (const TitleSlot& slot : TitleSlots()) {
            nlohmann::json items = nlohmann::json::array();
            for (size_t i = 0; i < slot.menu->items.size(); ++i) {
                const MenuItemRecord& item = slot.menu->items[i];
                // Unpacks the four-character command high byte first, so 'quit' gives "quit". A
                // command of 0 is reported as an empty string.
                char command[5] = {char(item.command >> 24), char(item.command >> 16), char(item.command >> 8),
                                   char(item.command), 0};
                items.push_back(nlohmann::json{{"text", ItemTextUtf8(item)},
                                               {"enabled", item.enabled},
                                               {"separator", item.separator()},
                                               {"key", item.key ? std::string(1, char(item.key)) : std::string()},
                                               {"mark", item.mark},
                                               {"command", item.command ? std::string(command) : std::string()},
                                               {"rect", rectJson(ItemRect(slot.menu, dropPoint(slot), int(i + 1)))}});
            }
            menus.push_back(nlohmann::json{{"id", slot.menu->id},
                                           {"title", TitleUtf8(slot.menu, first)},
                                           {"enabled", slot.menu->enabled},
                                           {"rect", rectJson(slot.rect)},
                                           {"items", items}});
            first = false;
        }
        reply["menus"] = menus;
        reply["hilited"] = HilitedTitle();
    });
}

}  // namespace tbx_menus

using namespace tbx_menus;

long MenuSelect(Point startPt) {
    TbxGUIStart();
    RegisterMenuBarCommand();
    // Slots are measured once here, so bar changes made during tracking are not seen until the
    // next call.
    std::vector<TitleSlot> slots = TitleSlots();
    // A start point on no title returns 0 without showing anything.
    int openSlot = hitTest(slots, -1, startPt).slot;
    if (openSlot < 0) return 0;
    show(slots, openSlot, 0);
    Hit hit = trackPressed(slots, openSlot);
    long result = 0;
    bool decided = false;
    // A release on an item decides the selection even when the item can't be chosen; the result
    // then stays 0.
    if (hit.item > 0) {
        decided = true;
        if (itemChoosable(slots[size_t(openSlot)].menu, hit.item)) result = ChooseItem(slots[size_t(openSlot)].menu, hit.item);
    } else if (hit.slot < 0) {
        decided = true;  // released outside the bar and the menu
    }
    // Released on a title: the menu stays open until the next click.
    while (!decided) {
        EventRecord event;
        // With no click or key waiting, the highlight follows the mouse and events are served for
        // 20 ms on each pass.
        if (!GetNextEvent(mDownMask | keyDownMask, &event)) {
            Point p;
            GetGlobalMouse(&p);
            Hit hover = hitTest(slots, openSlot, p);
            show(slots, openSlot, hover.item);
            TbxServeEvents(0.02);
            continue;
        }
        if (event.what == keyDown) {
            char ch = char(event.message & charCodeMask);
            // Escape or command-period cancels. Any other key is ignored and the menu stays open.
            if (ch == 0x1B || (ch == '.' && (event.modifiers & cmdKey))) decided = true;
            continue;
        }
        Hit press = hitTest(slots, openSlot, event.where);
        // A click away from both the bar and the open menu closes it with no choice.
        if (press.slot < 0 && press.item == 0) {
            decided = true;
            break;
        }
        // A click on another title switches menus; a press on the open menu is tracked like the
        // first press.
        if (press.slot >= 0) openSlot = press.slot;
        show(slots, openSlot, press.item);
        hit = trackPressed(slots, openSlot);
        if (hit.item > 0) {
            decided = true;
            if (itemChoosable(slots[size_t(openSlot)].menu, hit.item))
                result = ChooseItem(slots[size_t(openSlot)].menu, hit.item);
        } else if (hit.slot < 0) {
            decided = true;
        }
    }
    HideMenu();
    // The chosen item's title stays hilited for the caller to clear. When ChooseItem returns 0
    // because the command was handled, no title stays hilited.
    HiliteMenu(result ? MenuID(result >> 16) : 0);
    return result;
}

// Matches keys case-insensitively in bar order and takes the first enabled item of an enabled
// menu; loose menus are not searched.
long MenuKey(CharParameter ch) {
    RegisterMenuBarCommand();
    int key = std::toupper(UInt8(ch));
    for (MenuRef menu : Bar()) {
        if (!menu->enabled) continue;
        for (size_t i = 0; i < menu->items.size(); ++i) {
            const MenuItemRecord& item = menu->items[i];
            if (!item.key || std::toupper(item.key) != key || !item.enabled || item.separator()) continue;
            HiliteMenu(menu->id);
            // Forces the hilited title onto the screen before the command runs.
            TbxUpdateScreen();
            long result = ChooseItem(menu, int(i + 1));
            // A handled command leaves nothing for the caller, so the title is unhilited here.
            // Otherwise the caller clears it.
            if (result == 0) HiliteMenu(0);
            return result;
        }
    }
    return 0;
}

UInt32 MenuEvent(const EventRecord* inEvent) {
    // Only key-down or auto-key events with the command key held are considered; anything else
    // gives 0.
    if (!inEvent || (inEvent->what != keyDown && inEvent->what != autoKey) || !(inEvent->modifiers & cmdKey)) return 0;
    return UInt32(MenuKey(CharParameter(inEvent->message & charCodeMask)));
}

long PopUpMenuSelect(MenuRef menu, short top, short left, short popUpItem) {
    if (!IsMenu(menu)) return 0;
    TbxGUIStart();
    Point topLeft{top, left};
    // Places the menu so popUpItem's row starts at top. With two 20-pixel rows above it, item 3
    // starts 44 below the frame top, so the frame starts at top - 44.
    if (popUpItem > 0) {
        Rect itemRect = ItemRect(menu, topLeft, popUpItem);
        topLeft.v = short(topLeft.v - (itemRect.top - top));
        // The frame never starts above the bottom of the menu bar.
        if (topLeft.v < kTbxMenuBarHeight) topLeft.v = kTbxMenuBarHeight;
    }
    auto hover = [&](Point p) {
        int item = ItemAt(menu, topLeft, p);
        ShowMenu(ShownMenu{menu, topLeft, itemChoosable(menu, item) ? item : 0});
        return item;
    };
    Point start, p;
    GetGlobalMouse(&start);
    hover(start);
    bool moved = false;
    while (StillDown()) {
        GetGlobalMouse(&p);
        // moved records whether the mouse ever left its starting pixel while the button was held.
        moved = moved || p.h != start.h || p.v != start.v;
        hover(p);
    }
    GetGlobalMouse(&p);
    moved = moved || p.h != start.h || p.v != start.v;
    FlushEvents(mUpMask, 0);
    int item = ItemAt(menu, topLeft, p);
    if (!moved) {
        // A click without moving leaves the menu open until the next click.
        EventRecord event;
        for (;;) {
            if (!GetNextEvent(mDownMask | keyDownMask, &event)) {
                GetGlobalMouse(&p);
                hover(p);
                TbxServeEvents(0.02);
                continue;
            }
            // Any key cancels the pop-up.
            if (event.what == keyDown) {
                item = 0;
                break;
            }
            while (StillDown()) {
                GetGlobalMouse(&p);
                hover(p);
            }
            GetGlobalMouse(&p);
            FlushEvents(mUpMask, 0);
            item = ItemAt(menu, topLeft, p);
            break;
        }
    }
    HideMenu();
    // Unlike MenuSelect, no command event is sent; the caller gets the id and item even for items
    // with a command. No item, or one that can't be chosen, gives 0.
    if (!itemChoosable(menu, item)) return 0;
    return (long(UInt16(menu->id)) << 16) | item;
}
