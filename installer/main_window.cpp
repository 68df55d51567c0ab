// The installer window (module 100): creation, clicks, keys, menus, closing, and carrying out the choice.
#include "installer/installer.h"

#include "framework/alerts.h"
#include "framework/control_utilities.h"
#include "framework/event_loop.h"
#include "framework/key_events.h"
#include "framework/menus.h"
#include "framework/window_data.h"

#include <toolbox/controls.h>

namespace {

// The control of a dialog item, or the fatal end with the where-code when there is none.
ControlRef Get_Item_Or_Abend(DialogRef dialog, SInt16 item, ErrorCode where) {
    // The control is returned only when the call succeeds; any Dialog Manager error ends the
    // program through Abend_Appl with the caller's where-code, 100140 from the key handler or
    // 100168 from Exec_Install_Mainwindow.
    ControlRef control = nullptr;
    OSErr status = GetDialogItemAsControl(dialog, item, &control);
    if (status != noErr) Abend_Appl(nullptr, CFSTR("ERROR_UNKNOWN"), status, where);
    return control;
}

}  // namespace

ErrorCode Create_Mainwindow() {
    // A failure to build the dialog returns 100023 without pushing anything onto the error stack.
    DialogRef dialog = GetNewDialog(kMainwindowDialogId, nullptr, kFirstWindowOfClass);
    if (dialog == nullptr) return 100023;
    WindowRef window = GetDialogWindow(dialog);
    // Only close, click, keydown, menuselect and makemenu are the installer's own; the eight null
    // slots fall back to the framework defaults.
    ErrorCode err = Set_Windowdata(window, kWindowkindInstaller, Close_Mainwindow, nullptr, nullptr, Click_Mainwindow,
                                   nullptr, nullptr, nullptr, nullptr, Keydown_Mainwindow, nullptr, nullptr,
                                   Menuselect_Mainwindow, Makemenu_Mainwindow);
    if (err != 0) {
        Stack_Error(err);
        return 100041;
    }
    // The extension block is a single SInt16 holding 0, stored as a copy.
    SInt16 extdata = 0;
    if (err = Set_Windowextdata(window, &extdata, sizeof extdata); err != 0) {
        Stack_Error(err);
        return 100046;
    }
    if (err = Makecontent_Mainwindow(dialog); err != 0) {
        Stack_Error(err);
        return 100049;
    }
    // The window is shown only after its content is filled, so the version text and the initial
    // message are already in place.
    ShowWindow(window);
    return 0;
}

ErrorCode Click_Mainwindow(WindowRef window, EventRecord* event) {
    DialogRef dialog = GetDialogFromWindow(window);
    Point where = event->where;
    Global_To_Local_Point(window, &where);
    ControlPartCode part = kControlNoPart;
    ControlRef control = FindControlUnderMouse(where, window, &part);
    // The value is read before DialogSelect because DialogSelect tracks the click and may change
    // it; -1 stands for no control under the mouse.
    SInt16 before = control ? GetControlValue(control) : -1;

    DialogRef hitDialog = nullptr;
    DialogItemIndex item = 0;
    // DialogSelect returns false when no item was hit, and then nothing else happens.
    if (!DialogSelect(event, &hitDialog, &item)) return 0;
    SInt16 after = control ? GetControlValue(control) : -1;
    switch (item) {
        case kMainitemCancel:
            Close_Mainwindow(window);
            break;
        case kMainitemPopup:
            // Only a real change of choice rewrites the message: picking Uninstall while Install
            // (1) was showing gives before 1 and after 2, so Change_Popup_Mainwindow(dialog, 2)
            // runs; reselecting the same entry leaves both at 1.
            if (after != before) {
                if (ErrorCode err = Change_Popup_Mainwindow(dialog, after); err != 0)
                    Abend_Appl(nullptr, CFSTR("ERROR_UNKNOWN"), err, 100117);
            }
            break;
        case kMainitemExec:
            // A nonzero result, 100179 for a pop-up value other than 1 or 2, leaves the window
            // open; 0 closes it through Close_Mainwindow.
            if (Exec_Install_Mainwindow(dialog) == 0) Close_Mainwindow(window);
            break;
        default:
            break;
    }
    return 0;
}

ErrorCode Keydown_Mainwindow(WindowRef window, EventRecord* event) {
    DialogRef dialog = GetDialogFromWindow(window);
    switch (Convert_Eventto_Char(event)) {
        case kCharReturn:
        case kCharEnter: {
            ControlRef exec = Get_Item_Or_Abend(dialog, kMainitemExec, 100140);
            // Return and Enter act only while the Exec button is active, as a click would; the
            // blink shows which button the key stood for.
            if (!IsControlActive(exec)) break;
            Blink_Control(exec);
            if (Exec_Install_Mainwindow(dialog) == 0) Close_Mainwindow(window);
            break;
        }
        case kCharEscape:
            // Escape closes whatever the state of the Cancel button.
            Blink_Dialogitem(dialog, kMainitemCancel);
            Close_Mainwindow(window);
            break;
        default:
            break;
    }
    return 0;
}

ErrorCode Menuselect_Mainwindow(WindowRef window, SInt16 menu, SInt16 item) {
    // Item 1 of the File menu is this window's close command; every other menu choice is ignored.
    if (menu == kMenuFile && item == 1) Close_Mainwindow(window);
    return 0;
}

ErrorCode Makemenu_Mainwindow(WindowRef) {
    Makeup_Menuitem(true, true, true, false, false, false, false, false);
    return 0;
}

ErrorCode Close_Mainwindow(WindowRef window) {
    // The end flag is set before the dialog is disposed; after this call the window and dialog
    // references are gone, so the callers return without using them again.
    Set_Endflag();
    HideWindow(window);
    return Dispose_Mainwindow(window);
}

ErrorCode Dispose_Mainwindow(WindowRef window) {
    DialogRef dialog = GetDialogFromWindow(window);
    // Clearcontent_Mainwindow runs first so it still works on a live dialog.
    Clearcontent_Mainwindow(dialog);
    DisposeDialog(dialog);
    return 0;
}

ErrorCode Exec_Install_Mainwindow(DialogRef dialog) {
    ControlRef popup = Get_Item_Or_Abend(dialog, kMainitemPopup, 100168);
    // The pop-up's value is read at the moment of execution, so the choice shown is the one
    // carried out.
    switch (GetControlValue(popup)) {
        case kChoiceInstall:
            return Install_Script();
        case kChoiceUninstall:
            Uninstall_Script();
            return 0;
        default:
            return 100179;
    }
}
