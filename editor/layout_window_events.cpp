// The layout windows' handlers: clicks on buttons, keys and the key list, the keys held down on the keyboard
// shown pressed, and the menu commands.
#include "editor/layout_window_variant.h"

#include "editor/start_appl.h"
#include "editor/usprefwindow.h"

#include "core/driver_interface.h"
#include "framework/alerts.h"
#include "framework/control_utilities.h"
#include "framework/event_loop.h"
#include "framework/menus.h"

#include <toolbox/processes.h>

namespace {

// The previous poll's key-state bitmap of each window type, all clear at start.
Usbkeymap g_previous_keymap_us = {0};
Usbkeymap g_previous_keymap_jis = {0};

void Switch_Panes(const LayoutVariant& v, WindowRef window) {
    LayoutExtdata ext{};
    ErrorCode err = Get_Windowextdata(window, &ext);
    if (err) Abend_Appl(200, 2, err, v.whereFnExt);
    ClearKeyboardFocus(window);
    v.activeInitbtn(window);
    ext.fn_mode = SInt16(1 - ext.fn_mode);
    if (ext.fn_mode == 0) {
        if ((err = Visible_Keyboardpane(window, v.fnPane, false))) Abend_Appl(200, 1, err, v.whereHide);
        if ((err = Visible_Keyboardpane(window, v.mainPane, true))) Abend_Appl(200, 1, err, v.whereShow);
    } else {
        // The Fn keys of the Fn pane look held down while it is shown.
        HiliteControl(Keycontrol_At(ext.fn_keycontrols, kKeyposFnLeft), kKeycontrolPart);
        HiliteControl(Keycontrol_At(ext.fn_keycontrols, kKeyposFnRight), kKeycontrolPart);
        if ((err = Visible_Keyboardpane(window, v.mainPane, false))) Abend_Appl(200, 1, err, v.whereHide);
        if ((err = Visible_Keyboardpane(window, v.fnPane, true))) Abend_Appl(200, 1, err, v.whereShow);
    }
    if ((err = Set_Windowextdata(window, &ext, sizeof ext))) Abend_Appl(200, 2, err, v.whereFnStore);
}

// Returns true when the window was closed (and is gone).
bool Button_Clicked(const LayoutVariant& v, WindowRef window, ControlRef control) {
    ControlID id{0, 0};
    SInt32 controlId = GetControlID(control, &id) == noErr ? id.id : -1;
    if (controlId == v.apply) {
        ErrorCode err = v.changeKeycodetable(window);
        if (err) Abend_Appl(200, 2, err, v.whereApply);
        if (!Store_Preffile()) return false;  // the user was told; the window stays for another Apply
        Set_Endflag();
        v.close(window);
        return true;
    }
    if (controlId == v.cancel) {
        Set_Endflag();
        v.close(window);
        return true;
    }
    if (controlId == v.init) {
        ControlRef focus = nullptr;
        // Only a key is initialised; the focus may be on the key list, and a click can reach an inactive button.
        if (GetKeyboardFocus(window, &focus) != noErr || !Is_Key_Layoutwindow(window, focus)) return false;
        ErrorCode err = v.repareVircode(window, focus);
        if (err) Abend_Appl(200, 2, err, v.whereInit);
        v.activeInitbtn(window);
        return false;
    }
    if (GetControlValue(control) <= 253) {  // a key takes the focus
        SetKeyboardFocus(window, control, kKeycontrolPart);
        v.activeInitbtn(window);
    } else {  // an Fn key switches the panes
        Switch_Panes(v, window);
    }
    return false;
}

ErrorCode Click(const LayoutVariant& v, WindowRef window, EventRecord* event) {
    GrafPtr saved = nullptr;
    GetPort(&saved);
    CGrafPtr windowPort = GetWindowPort(window);
    SetPortWindowPort(window);
    Point local = event->where;
    GlobalToLocal(&local);
    ControlPartCode part = kControlNoPart;
    ControlRef control = FindControlUnderMouse(local, window, &part);
    bool closed = false;
    if (control && part == kControlListBoxPart) {
        if (!v.startTracking(control, event, local)) HandleControlClick(control, local, event->modifiers, nullptr);
        v.activeInitbtn(window);  // the list may have taken the focus from a key
    } else if (control && part == kControlButtonPart) {
        if (HandleControlClick(control, local, event->modifiers, nullptr) != kControlNoPart)
            closed = Button_Clicked(v, window, control);
    }
    if (!(closed && saved == windowPort)) SetPort(saved);
    return 0;
}

// Shows a usage held down (or released) on the keys of one pane: the key at its position and its twin.
void Hilite_Usage(const LayoutVariant& v, KeycontrolTable table, SInt16 usage, ControlPartCode hilite) {
    SInt16 position = usage;
    if (v.dipSwitches) {
        // With SW4 on the Option and Command keys send each other's usages.
        for (SInt16 pair : {0xE2, 0xE6}) {
            if (usage != pair && usage != pair + 1) continue;
            ControlRef first = Keycontrol_At(table, pair);
            if (!first) {
                position = -1;
            } else if (GetControlValue(first) != pair) {
                position = usage == pair ? SInt16(pair + 1) : pair;
            }
        }
    }
    ControlRef key = Keycontrol_At(table, position);
    if (!key) return;
    ControlRef twin = nullptr;
    switch (position) {
    case 0x4A: twin = Keycontrol_At(table, kKeyposSecondHome); break;
    case 0x4B: twin = Keycontrol_At(table, kKeyposSecondPageup); break;
    case 0x4D: twin = Keycontrol_At(table, kKeyposSecondEnd); break;
    case 0x4E: twin = Keycontrol_At(table, kKeyposSecondPagedown); break;
    default: break;
    }
    HiliteControl(key, hilite);
    if (twin) HiliteControl(twin, hilite);
}

ErrorCode Idle(const LayoutVariant& v, WindowRef window, UInt32* previous) {
    ProcessSerialNumber front{0, 0}, current{0, kCurrentProcess};
    Boolean same = false;
    if (GetFrontProcess(&front) != noErr || SameProcess(&front, &current, &same) != noErr || !same) return 0;
    LayoutExtdata ext{};
    if (Get_Windowextdata(window, &ext)) return 0;
    Usbkeymap now = {0}, changed = {0};
    Get_Usbkeymap_Byindex(0, now);
    if (!Exclusive_Usbkeymap(now, previous, changed)) return 0;
    // Both panes follow the keyboard: a key released while the other pane is shown is not left drawn pressed.
    for (SInt16 word = 0; word < 8; ++word) {
        if (!changed[word]) continue;
        for (SInt16 bit = 0; bit < 32; ++bit) {
            if (!(changed[word] & (1u << bit))) continue;
            SInt16 usage = SInt16(32 * word + bit);
            ControlPartCode hilite = (now[word] & (1u << bit)) ? ControlPartCode(kKeycontrolPart) : ControlPartCode(0);
            for (KeycontrolTable table : {ext.keycontrols, ext.fn_keycontrols}) Hilite_Usage(v, table, usage, hilite);
        }
    }
    Copy_Usbkeymap(now, previous);
    return 0;
}

ErrorCode Menuselect(const LayoutVariant& v, WindowRef window, SInt16 menu, SInt16 item) {
    if (menu == kMenuApplication && item == kMenuitemPreferences && v.dipSwitches) {
        LayoutExtdata ext{};
        ErrorCode err = Get_Windowextdata(window, &ext);
        if (err) Abend_Appl(200, 2, err, v.wherePrefExt);
        if ((err = Create_Usprefwindow(ext.keycontrols))) Abend_Appl(200, 2, err, v.wherePrefOpen);
    } else if ((menu == kMenuApplication && item == kMenuitemQuit) || (menu == kMenuFile && item == 1)) {
        SInt16 hit = 0;
        ErrorCode err = Ask_Alert(130, 3, &hit);
        if (err) Abend_Appl(200, 2, err, v.whereAsk);
        if (hit == 1) {
            Set_Endflag();
            v.close(window);
        }
    }
    return 0;
}

}  // namespace

ErrorCode Click_Layoutwindow_Us(WindowRef window, EventRecord* event) { return Click(kLayoutwindowUs, window, event); }
ErrorCode Click_Layoutwindow_Jis(WindowRef window, EventRecord* event) { return Click(kLayoutwindowJis, window, event); }
ErrorCode Keydown_Layoutwindow_Us(WindowRef window, EventRecord* event) { return Idle_Layoutwindow_Us(window, event); }
ErrorCode Keydown_Layoutwindow_Jis(WindowRef window, EventRecord* event) { return Idle_Layoutwindow_Jis(window, event); }
ErrorCode Idle_Layoutwindow_Us(WindowRef window, EventRecord* event) {
    return Idle(kLayoutwindowUs, window, g_previous_keymap_us);
}
ErrorCode Idle_Layoutwindow_Jis(WindowRef window, EventRecord* event) {
    return Idle(kLayoutwindowJis, window, g_previous_keymap_jis);
}
ErrorCode Menuselect_Layoutwindow_Us(WindowRef window, SInt16 menu, SInt16 item) {
    return Menuselect(kLayoutwindowUs, window, menu, item);
}
ErrorCode Menuselect_Layoutwindow_Jis(WindowRef window, SInt16 menu, SInt16 item) {
    return Menuselect(kLayoutwindowJis, window, menu, item);
}
ErrorCode Makemenu_Layoutwindow_Us(WindowRef window) {
    Makeup_Menuitem(true, true, true, false, false, false, false, false, true);
    return 0;
}
ErrorCode Makemenu_Layoutwindow_Jis(WindowRef window) {
    Makeup_Menuitem(true, true, true, false, false, false, false, false, false);
    return 0;
}
