/*
 * Runs the switch dialog of the US layout window. Create_Usprefwindow opens it, registers its
 * handlers and keeps the layout window's key-table pointer as the window's extra data;
 * Makecontent_Usprefwindow sets the SW3 and SW4 controls from the 'DSsw' resource. OK, Return or
 * Enter leads to Change_Usprefwindow, which writes both switches into the resource and then
 * applies them to that key table through Dipsw3_Layoutwindow_Us and Dipsw4_Layoutwindow_Us; Cancel
 * or Escape only closes. Close_Usprefwindow_Of closes each dialog still pointing at a table that
 * is going away.
 */
#include "editor/usprefwindow.h"

#include "editor/layout_window.h"

#include "framework/alerts.h"
#include "framework/key_events.h"
#include "framework/menus.h"
#include "framework/window_data.h"

#include <toolbox/memory.h>
#include <toolbox/resources.h>

namespace {

// Big-endian 16-bit read: bytes 00 01 give 1 and bytes FF FE give -2; Write16 is its inverse, so 1
// is written as 00 01.
SInt16 Read16(const UInt8* bytes) { return SInt16((bytes[0] << 8) | bytes[1]); }
void Write16(UInt8* bytes, SInt16 value) {
    bytes[0] = UInt8(UInt16(value) >> 8);
    bytes[1] = UInt8(value);
}

// Item 1 (OK): store and apply, then close. A failure to store or apply ends the editor.
void Confirm(WindowRef window, ErrorCode where) {
    // The site differs by route, 180107 for the OK click and 180131 for a key, so an abend shows
    // which one failed.
    ErrorCode err = Change_Usprefwindow(window);
    if (err) Abend_Appl(200, 2, err, where);
    Close_Usprefwindow(window);
}

}  // namespace

// Module 180.
ErrorCode Create_Usprefwindow(KeycontrolTable keycontrols) {
    if (!keycontrols) return 180021;
    DialogRef dialog = GetNewDialog(kDipswitchDialog, nullptr, kFirstWindowOfClass);
    if (!dialog) return 180025;
    WindowRef window = GetDialogWindow(dialog);
    ErrorCode err = Set_Windowdata(window, kWindowkindDipswitch, Close_Usprefwindow, nullptr, Update_Usprefwindow,
                                   Click_Usprefwindow, nullptr, nullptr, nullptr, nullptr, Keydown_Usprefwindow,
                                   nullptr, nullptr, nullptr, Makemenu_Usprefwindow);
    if (err) {
        Stack_Error(err);
        return 180043;
    }
    // The pointer itself is stored, not the table; Change_Usprefwindow and Close_Usprefwindow_Of
    // read it back with Get_Windowextdata.
    if ((err = Set_Windowextdata(window, &keycontrols, sizeof keycontrols))) {
        Stack_Error(err);
        return 180047;
    }
    if ((err = Makecontent_Usprefwindow(dialog))) {
        Stack_Error(err);
        return 180050;
    }
    ShowWindow(window);
    SelectWindow(window);
    return 0;
}

// Module 181.
ErrorCode Makecontent_Usprefwindow(DialogRef dialog) {
    Handle settings = Get1Resource(kDipswitchResType, kDipswitchResId);
    // Get1Resource looks only in the current resource file; a missing record, or one shorter than
    // 8 bytes (the end of the SW4 field), shows both switches off.
    bool readable = settings && GetHandleSize(settings) >= kDipswitchSw4Offset + 2;
    const UInt8* bytes = readable ? reinterpret_cast<const UInt8*>(*settings) : nullptr;
    ControlRef control = nullptr;
    OSErr status = GetDialogItemAsControl(dialog, kDipswitchItemSw3, &control);
    if (status != noErr) {
        Stack_Error(status);
        return 181022;
    }
    // Value 2 is on and 1 off; any nonzero field reads as on, so bytes 00 02 at offset 4 still set
    // SW3 to 2.
    SetControlValue(control, bytes && Read16(bytes + kDipswitchSw3Offset) ? 2 : 1);
    if ((status = GetDialogItemAsControl(dialog, kDipswitchItemSw4, &control)) != noErr) {
        Stack_Error(status);
        return 181028;
    }
    SetControlValue(control, bytes && Read16(bytes + kDipswitchSw4Offset) ? 2 : 1);
    SetDialogDefaultItem(dialog, kStdOkItemIndex);
    SetDialogCancelItem(dialog, kStdCancelItemIndex);
    return 0;
}

void Clearcontent_Usprefwindow(DialogRef dialog) {}

ErrorCode Change_Usprefwindow(WindowRef window) {
    DialogRef dialog = GetDialogFromWindow(window);
    Handle settings = Get1Resource(kDipswitchResType, kDipswitchResId);
    if (!settings) {
        settings = NewHandleClear(kDipswitchSize);
        if (!settings) {
            Stack_Error(MemError());
            return 180155;
        }
        // The new record is zeroed, so the reserved bytes start as 0; if AddResource fails the
        // handle is not in the resource map and is disposed here.
        AddResource(settings, kDipswitchResType, kDipswitchResId, reinterpret_cast<const unsigned char*>(""));
        if (OSErr status = ResError(); status != noErr) {
            DisposeHandle(settings);
            Stack_Error(status);
            return 180158;
        }
    } else if (GetHandleSize(settings) < kDipswitchSize) {
        // A record too short for its fields is made whole rather than written past its end.
        Size old = GetHandleSize(settings);
        // Growing keeps the old bytes and zeroes the tail: an 8-byte record becomes 16 with bytes
        // 8 to 15 cleared and its switches kept.
        SetHandleSize(settings, kDipswitchSize);
        if (OSErr status = MemError(); status != noErr) {
            Stack_Error(status);
            return 180155;
        }
        BlockZero(*settings + old, kDipswitchSize - old);
    }
    // The pointer is taken only after any resize, since SetHandleSize may move the block.
    UInt8* bytes = reinterpret_cast<UInt8*>(*settings);
    ControlRef control = nullptr;
    OSErr status = GetDialogItemAsControl(dialog, kDipswitchItemSw3, &control);
    if (status != noErr) {
        Stack_Error(status);
        return 180162;
    }
    SInt16 sw3 = GetControlValue(control) == 2 ? 1 : 0;
    Write16(bytes + kDipswitchSw3Offset, sw3);
    if ((status = GetDialogItemAsControl(dialog, kDipswitchItemSw4, &control)) != noErr) {
        Stack_Error(status);
        return 180167;
    }
    SInt16 sw4 = GetControlValue(control) == 2 ? 1 : 0;
    Write16(bytes + kDipswitchSw4Offset, sw4);
    // ChangedResource only marks the record; it reaches the disk when its resource file is updated
    // or closed.
    ChangedResource(settings);
    if ((status = ResError()) != noErr) {
        Stack_Error(status);
        return 180173;
    }

    KeycontrolTable keycontrols = nullptr;
    ErrorCode err = Get_Windowextdata(window, &keycontrols);
    // The resource is already changed here, so failures to reach or adjust the layout window go to
    // Abend_Appl instead of returning a code.
    if (err) Abend_Appl(200, 2, err, 180177);
    if ((err = Dipsw3_Layoutwindow_Us(keycontrols, sw3))) Abend_Appl(200, 2, err, 180180);
    // Only a change of SW4 resets the Option and Command keys: confirmed as it was, their assignments stay.
    ControlRef option = Keycontrol_At(keycontrols, 0xE2);
    // A missing key at 0xE2 counts as not swapped. With sw4 at 1 and that key showing 0xE3 the two
    // agree and nothing is reset; if it shows 0xE2, the four keys are swapped.
    bool swapped = option && GetControlValue(option) != 0xE2;
    if (swapped != (sw4 != 0) && (err = Dipsw4_Layoutwindow_Us(keycontrols, sw4))) Abend_Appl(200, 2, err, 180183);
    return 0;
}

ErrorCode Click_Usprefwindow(WindowRef window, EventRecord* event) {
    DialogRef dialog = nullptr;
    DialogItemIndex item = 0;
    if (!DialogSelect(event, &dialog, &item)) return 0;
    if (item == kStdOkItemIndex)
        Confirm(window, 180107);
    else if (item == kStdCancelItemIndex)
        Close_Usprefwindow(window);
    return 0;
}

ErrorCode Keydown_Usprefwindow(WindowRef window, EventRecord* event) {
    SInt8 character = Convert_Eventto_Char(event);
    if (character == kCharReturn || character == kCharEnter)
        Confirm(window, 180131);
    else if (character == kCharEscape)
        Close_Usprefwindow(window);
    return 0;
}

ErrorCode Update_Usprefwindow(WindowRef window, EventRecord* event) {
    DialogRef dialog = nullptr;
    DialogItemIndex item = 0;
    // DialogSelect also draws the dialog's items for an update event; its result is not needed
    // here.
    DialogSelect(event, &dialog, &item);
    return 0;
}

ErrorCode Close_Usprefwindow(WindowRef window) {
    HideWindow(window);
    return Dispose_Usprefwindow(window);
}

ErrorCode Dispose_Usprefwindow(WindowRef window) {
    DialogRef dialog = GetDialogFromWindow(window);
    Clearcontent_Usprefwindow(dialog);
    // The window records go before DisposeDialog, since the window belongs to the dialog.
    Dispose_Windowdata(window);
    DisposeDialog(dialog);
    return 0;
}

ErrorCode Makemenu_Usprefwindow(WindowRef window) {
    Makeup_Menuitem(true, true, false, false, false, false, false, false, false);
    return 0;
}

void Close_Usprefwindow_Of(KeycontrolTable keycontrols) {
    for (WindowRef window = GetWindowList(); window;) {
        // The next window is fetched before any close, because closing disposes the current one.
        WindowRef next = GetNextWindow(window);
        KeycontrolTable table = nullptr;
        if (Get_Windowkind(window) == kWindowkindDipswitch && Get_Windowextdata(window, &table) == 0 &&
            table == keycontrols) {
            Close_Usprefwindow(window);
        }
        window = next;
    }
}

// ---- The switches on the US layout window's main pane ----

ErrorCode Dipsw3_Layoutwindow_Us(KeycontrolTable keycontrols, SInt16 sw3) {
    if (!keycontrols) return 172490;
    ControlRef backspace = Keycontrol_At(keycontrols, 0x2A), deleteForward = Keycontrol_At(keycontrols, 0x4C);
    // SW3 on hides the key at 0x4C and shows the one at 0x2A; off does the reverse. The hide comes
    // first, and each failure has its own code.
    ControlRef hidden = sw3 ? deleteForward : backspace, shown = sw3 ? backspace : deleteForward;
    OSErr status = SetControlVisibility(hidden, false, true);
    if (status != noErr) {
        Stack_Error(status);
        return 172500;
    }
    if ((status = SetControlVisibility(shown, true, true)) != noErr) {
        Stack_Error(status);
        return 172502;
    }
    return 0;
}

ErrorCode Dipsw4_Layoutwindow_Us(KeycontrolTable keycontrols, SInt16 sw4) {
    if (!keycontrols) return 172513;
    static const SInt16 kPositions[4] = {0xE2, 0xE3, 0xE6, 0xE7};
    static const UInt16 kSwapped[4] = {0xE3, 0xE2, 0xE7, 0xE6};
    static const ErrorCode kOnCodes[4] = {172517, 172519, 172521, 172523};
    static const ErrorCode kOffCodes[4] = {172526, 172528, 172530, 172532};
    for (int i = 0; i < 4; ++i) {
        // With SW4 on, 0xE2 and 0xE3 trade usages, as do 0xE6 and 0xE7; off, each key gets its own
        // position. For example, with SW4 on, position 0xE3 gets 0xE2.
        UInt16 usage = sw4 ? kSwapped[i] : UInt16(kPositions[i]);
        ErrorCode err = Changeusbcode_Keycontrol(Keycontrol_At(keycontrols, kPositions[i]), usage, kUsLabels, kLayoutUs);
        if (err) {
            Stack_Error(err);
            // The first failure stops the loop, leaving earlier keys changed; the code returned
            // names the key's index and the direction.
            return sw4 ? kOnCodes[i] : kOffCodes[i];
        }
    }
    return 0;
}
