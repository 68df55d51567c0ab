// The installer window's contents (module 102): the version after item 5's text, the pop-up's choice and the
// description of it in item 4.
#include "installer/installer.h"

#include "framework/control_utilities.h"

#include <toolbox/controls.h>

ErrorCode Makecontent_Mainwindow(DialogRef dialog) {
    CFBundleRef bundle = CFBundleGetMainBundle();
    // With no main bundle, or a CFBundleVersion that is missing or not a string, the version step
    // is skipped and item 5 keeps its text from the dialog resource.
    CFTypeRef version = bundle ? CFBundleGetValueForInfoDictionaryKey(bundle, kCFBundleVersionKey) : nullptr;
    if (version != nullptr && CFGetTypeID(version) == CFStringGetTypeID()) {
        ControlRef control = nullptr;
        if (OSErr status = GetDialogItemAsControl(dialog, kMainitemVersion, &control); status != noErr) {
            Stack_Error(status);
            return 102025;
        }
        CFStringRef text = nullptr;
        if (ErrorCode err = Gettext_Control(control, &text); err != 0) {
            Stack_Error(err);
            return 102027;
        }
        // The version is appended right after item 5's existing text: text "Version " and version
        // "2.1" give "Version 2.1".
        CFStringRef versioned = CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%@%@"), text,
                                                         static_cast<CFStringRef>(version));
        if (versioned == nullptr) {
            // The text from Gettext_Control is owned here and released on every path after it was
            // obtained.
            CFRelease(text);
            return 102034;
        }
        Settext_Control(control, versioned);
        CFRelease(versioned);
        CFRelease(text);
    }
    // The window always opens with Install chosen.
    if (ErrorCode err = Change_Popup_Mainwindow(dialog, kChoiceInstall); err != 0) {
        Stack_Error(err);
        return 102045;
    }
    SetDialogDefaultItem(dialog, kMainitemExec);
    SetDialogCancelItem(dialog, kMainitemCancel);
    return 0;
}

ErrorCode Change_Popup_Mainwindow(DialogRef dialog, SInt16 value) {
    ControlRef popup = nullptr;
    if (OSErr status = GetDialogItemAsControl(dialog, kMainitemPopup, &popup); status != noErr) {
        Stack_Error(status);
        return 102066;
    }
    SetControlValue(popup, value);
    // Any value other than kChoiceInstall selects the uninstall message.
    CFStringRef key = value == kChoiceInstall ? CFSTR("MSG_INSTALL") : CFSTR("MSG_UNINSTALL");
    CFStringRef message = CFBundleCopyLocalizedString(CFBundleGetMainBundle(), key, key, nullptr);
    ControlRef text = nullptr;
    if (OSErr status = GetDialogItemAsControl(dialog, kMainitemMessage, &text); status != noErr) {
        if (message) CFRelease(message);
        Stack_Error(status);
        return 102073;
    }
    // If no localized string could be copied, the key itself is shown; otherwise the copy is shown
    // and then released.
    Settext_Control(text, message ? message : key);
    if (message) CFRelease(message);
    return 0;
}

ErrorCode Clearcontent_Mainwindow(DialogRef) { return 0; }
