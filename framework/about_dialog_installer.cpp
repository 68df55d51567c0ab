// The installer's About box (module 150): dialog 129 with the version after item 3's text. Any key or menu
// command closes it.
#include "framework/about_dialog.h"

#if VELKORA_VARIANT_INSTALLER

#include "framework/control_utilities.h"
#include "framework/menus.h"
#include "framework/window_data.h"

#include <toolbox/cf.h>

namespace {

// Item 1 is the OK button and the default item; item 3 is a static text whose resource text is the
// prefix that the version is appended to.
enum : SInt16 { kAboutDialogId = 129, kItemOk = 1, kItemVersion = 3 };

}  // namespace

// Each failure returns its own 150xxx code; only a failed Set_Windowdata pushes its cause first.
// The dialog opens in front of the other windows and is shown only after its text and default item
// are set.
ErrorCode Show_Aboutdialog() {
    DialogRef dialog = GetNewDialog(kAboutDialogId, nullptr, kFirstWindowOfClass);
    if (dialog == nullptr) return 150020;
    WindowRef window = GetDialogWindow(dialog);
    // The handlers go into the window's slots so the event loop can route to them; slots passed as
    // null are left to the framework's default handlers.
    ErrorCode err = Set_Windowdata(window, kWindowkindAbout, Close_Aboutdialog, nullptr, nullptr, Click_Aboutdialog,
                                   nullptr, nullptr, nullptr, nullptr, Keydown_Aboutdialog, nullptr, nullptr,
                                   Menuselect_Aboutdialog, Makemenu_Aboutdialog);
    if (err != 0) {
        Stack_Error(err);
        return 150037;
    }
    CFBundleRef bundle = CFBundleGetMainBundle();
    // The value comes from a Get call, not a Copy, so it is not released here.
    CFTypeRef version = bundle ? CFBundleGetValueForInfoDictionaryKey(bundle, kCFBundleVersionKey) : nullptr;
    // The Info dictionary value can be of any type, so it is used only when it is a CFString;
    // otherwise the item keeps its resource text.
    if (version != nullptr && CFGetTypeID(version) == CFStringGetTypeID()) {
        ControlRef control = nullptr;
        OSErr status = GetDialogItemAsControl(dialog, kItemVersion, &control);
        if (status != noErr) {
            Stack_Error(status);
            return 150044;
        }
        CFStringRef text = nullptr;
        // Gettext_Control hands back a string that this function owns; it is released at the end,
        // or before the return when the format fails.
        if (err = Gettext_Control(control, &text); err != 0) {
            Stack_Error(err);
            return 150046;
        }
        if (text == nullptr) return 150047;
        // With "Version " in the item and "2.1" as the bundle version, the item then reads
        // "Version 2.1".
        CFStringRef joined = CFStringCreateWithFormat(kCFAllocatorDefault, nullptr, CFSTR("%@%@"), text, version);
        if (joined == nullptr) {
            CFRelease(text);
            return 150054;
        }
        Settext_Control(control, joined);
        CFRelease(joined);
        CFRelease(text);
    }
    // Without a version the item keeps its resource text.
    SetDialogDefaultItem(dialog, kItemOk);
    ShowWindow(window);
    return 0;
}

// The click, key and menu handlers all close through here, so the window is hidden before its
// dialog is disposed.
ErrorCode Close_Aboutdialog(WindowRef window) {
    HideWindow(window);
    Dispose_Aboutdialog(window);
    return 0;
}

ErrorCode Dispose_Aboutdialog(WindowRef window) {
    if (DialogRef dialog = GetDialogFromWindow(window)) DisposeDialog(dialog);
    return 0;
}

ErrorCode Click_Aboutdialog(WindowRef window, EventRecord* event) {
    DialogRef dialog = nullptr;
    DialogItemIndex item = 0;
    // DialogSelect tracks the click on the dialog's items; only a completed click on OK closes the
    // box.
    if (DialogSelect(event, &dialog, &item) && item == kItemOk) Close_Aboutdialog(window);
    return 0;
}

// Return, Escape and every other key close the box alike.
ErrorCode Keydown_Aboutdialog(WindowRef window, EventRecord* event) {
    Close_Aboutdialog(window);
    return 0;
}

ErrorCode Menuselect_Aboutdialog(WindowRef window, SInt16 menu, SInt16 item) {
    Close_Aboutdialog(window);
    return 0;
}

ErrorCode Makemenu_Aboutdialog(WindowRef window) {
    // False is passed for all eight item flags while the About box is the front window.
    Makeup_Menuitem(false, false, false, false, false, false, false, false);
    return 0;
}

#endif
