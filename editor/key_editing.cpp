/*
 * Key editing for the US and JIS layout windows: every public entry point forwards to one shared
 * routine together with that window's Variant. A Variant holds the window's initialisation button
 * id, its error codes, its twin rule and its change function. Some keys have a twin control in the
 * other pane or in the Fn pane. Changing or restoring a code writes it into both controls through
 * Changevircode_Keycontrol, using the key tables taken from the window's LayoutExtdata.
 */
#include "editor/layout_extdata.h"

#include "framework/control_utilities.h"
#include "framework/window_data.h"

namespace {

// The twin rules shared by both windows: Home, Page Up, End and Page Down have their second keys in the Fn
// pane; the arrows are in both panes.
bool Common_Twins(const LayoutExtdata& ext, SInt16 usage, ControlRef* first, ControlRef* second) {
    // The match is on the key's usage, so any control carrying one of these usages resolves to the
    // same pair, whichever pane it sits in.
    switch (usage) {
    // Home is taken only from the Fn table: the first control at position 0x4A and the second at
    // position 250. The next three cases follow the same pattern.
    case 0x4A: *first = Keycontrol_At(ext.fn_keycontrols, 0x4A); *second = Keycontrol_At(ext.fn_keycontrols, kKeyposSecondHome); return true;
    case 0x4B: *first = Keycontrol_At(ext.fn_keycontrols, 0x4B); *second = Keycontrol_At(ext.fn_keycontrols, kKeyposSecondPageup); return true;
    case 0x4D: *first = Keycontrol_At(ext.fn_keycontrols, 0x4D); *second = Keycontrol_At(ext.fn_keycontrols, kKeyposSecondEnd); return true;
    case 0x4E: *first = Keycontrol_At(ext.fn_keycontrols, 0x4E); *second = Keycontrol_At(ext.fn_keycontrols, kKeyposSecondPagedown); return true;
    // An arrow usage sits at the same position in the main table and the Fn table, so the pair is
    // taken from both tables at that position.
    case 0x4F:
    case 0x50:
    case 0x51:
    case 0x52:
        *first = Keycontrol_At(ext.keycontrols, usage);
        *second = Keycontrol_At(ext.fn_keycontrols, usage);
        return true;
    default: return false;
    }
}

// Per-window settings: the button's control id, one error code for each failure point of the three
// shared routines, the twin rule, and the change function that Repare_Vircode goes through.
struct Variant {
    SInt32 initButtonId;
    ErrorCode focusUnreadable, noButton, activationFailed;
    ErrorCode repareNullKey, repareFailed;
    ErrorCode changeNullKey, changeNoExtdata, changeFirstFailed, changeSecondFailed;
    void (*twins)(const LayoutExtdata&, ControlRef, ControlRef*, ControlRef*);
    bool firstMustExist;  // the JIS window changes its first key without looking whether it exists
    ErrorCode (*change)(WindowRef, ControlRef, UInt8, Point);
};

// The fields are in Variant's order: the button id, the nine error codes, then the twin rule,
// firstMustExist and the change function.
const Variant kUs = {20002, 172169, 172172, 172180, 172361, 172366, 172381, 172384, 172436, 172441,
                     Twin_Keys_Us, false, Change_Vircode_Layoutwindow_Us};
const Variant kJis = {10002, 162155, 162158, 162166, 162349, 162354, 162369, 162372, 162414, 162417,
                      Twin_Keys_Jis, true, Change_Vircode_Layoutwindow_Jis};

ErrorCode Active_Initbtn(const Variant& v, WindowRef window) {
    ControlRef focus = nullptr;
    if (GetKeyboardFocus(window, &focus) != noErr) return v.focusUnreadable;
    ControlRef button = Find_Control_Byid(window, v.initButtonId);
    if (!button) return v.noButton;
    // The key list takes the focus when it is clicked: the button is for keys only.
    bool changedKey = Is_Key_Layoutwindow(window, focus) && Is_Vircode_Changed_Keycontrol(focus);
    OSErr status = changedKey ? ActivateControl(button) : DeactivateControl(button);
    if (status != noErr) {
        Stack_Error(status);
        return v.activationFailed;
    }
    return 0;
}

ErrorCode Repare_Vircode(const Variant& v, WindowRef window, ControlRef key) {
    if (!key) return v.repareNullKey;
    UInt8 code = kVircodeNone;
    Point point{0, 0};
    // If the control has no record, the code falls back to kVircodeNone and the point stays (0,
    // 0). Otherwise the key's default code and default label corner are fetched.
    Get_Def_Info_Keycontrol(key, &code, &point);
    // Going through the variant's change function, instead of changing this key alone, restores
    // the twin control as well.
    ErrorCode err = v.change(window, key, code, point);
    if (err) {
        Stack_Error(err);
        return v.repareFailed;
    }
    return 0;
}

ErrorCode Change_Vircode(const Variant& v, WindowRef window, ControlRef key, UInt8 vircode, Point keytopPt) {
    if (!key) return v.changeNullKey;
    LayoutExtdata ext{};
    ErrorCode err = Get_Windowextdata(window, &ext);
    if (err) {
        Stack_Error(err);
        return v.changeNoExtdata;
    }
    ControlRef first = nullptr, second = nullptr;
    v.twins(ext, key, &first, &second);
    // The US window skips a null first key. The JIS window passes it on, and
    // Changevircode_Keycontrol's null check then returns an error, which is reported as
    // changeFirstFailed.
    if (first || v.firstMustExist) {
        err = Changevircode_Keycontrol(first, vircode, keytopPt);
        if (err) {
            Stack_Error(err);
            return v.changeFirstFailed;
        }
    }
    // If the second key fails, the first key has already been changed and redrawn.
    if (second) {
        err = Changevircode_Keycontrol(second, vircode, keytopPt);
        if (err) {
            Stack_Error(err);
            return v.changeSecondFailed;
        }
    }
    return 0;
}

}  // namespace

Boolean Is_Key_Layoutwindow(WindowRef window, ControlRef control) {
    LayoutExtdata ext{};
    if (!control || Get_Windowextdata(window, &ext) != 0) return false;
    // At most 512 comparisons, main table first and then the Fn table. Empty positions give null,
    // which never matches the non-null control.
    for (KeycontrolTable table : {ext.keycontrols, ext.fn_keycontrols})
        for (SInt16 position = 0; position < kKeycontrolCount; ++position)
            if (Keycontrol_At(table, position) == control) return true;
    return false;
}

void Twin_Keys_Us(const LayoutExtdata& ext, ControlRef key, ControlRef* first, ControlRef* second) {
    // The twin is chosen by usage (the control's value), not by the key's position in a table.
    SInt16 usage = GetControlValue(key);
    *first = *second = nullptr;
    if (Common_Twins(ext, usage, first, second)) return;
    if (usage == 0x2A || usage == 0x4C) {  // Backspace and Delete Forward are in both panes of the US window
        *first = Keycontrol_At(ext.keycontrols, usage);
        *second = Keycontrol_At(ext.fn_keycontrols, usage);
        return;
    }
    *first = key;
}

void Twin_Keys_Jis(const LayoutExtdata& ext, ControlRef key, ControlRef* first, ControlRef* second) {
    SInt16 usage = GetControlValue(key);
    *first = *second = nullptr;
    if (Common_Twins(ext, usage, first, second)) return;
    *first = key;
}

// kUs points back to Change_Vircode_Layoutwindow_Us, so a US repair returns here through
// Change_Vircode with the same variant.
ErrorCode Active_Initbtn_Layoutwindow_Us(WindowRef window) { return Active_Initbtn(kUs, window); }
ErrorCode Repare_Vircode_Layoutwindow_Us(WindowRef window, ControlRef key) { return Repare_Vircode(kUs, window, key); }
ErrorCode Change_Vircode_Layoutwindow_Us(WindowRef window, ControlRef key, UInt8 vircode, Point keytopPt) {
    return Change_Vircode(kUs, window, key, vircode, keytopPt);
}

ErrorCode Active_Initbtn_Layoutwindow_Jis(WindowRef window) { return Active_Initbtn(kJis, window); }
ErrorCode Repare_Vircode_Layoutwindow_Jis(WindowRef window, ControlRef key) { return Repare_Vircode(kJis, window, key); }
ErrorCode Change_Vircode_Layoutwindow_Jis(WindowRef window, ControlRef key, UInt8 vircode, Point keytopPt) {
    return Change_Vircode(kJis, window, key, vircode, keytopPt);
}
