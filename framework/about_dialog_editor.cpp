// The editor's About box (module 150): dialog 200 with the version after item 2's text, the application's icon
// in item 5 and the links of items 7 and 8.
#include "framework/about_dialog.h"

#if VELKORA_VARIANT_EDITOR

#include "framework/alerts.h"
#include "framework/key_events.h"
#include "framework/menus.h"
#include "framework/process_utilities.h"
#include "framework/pstrings.h"
#include "framework/window_data.h"
#include "framework/icon_utilities.h"

#include <toolbox/cf.h>
#include <toolbox/processes.h>
#include <toolbox/resources.h>

namespace {

// The dialog's item numbers and two string lists: kUrlList holds the home-page URL at index 1 and
// the documentation URL at 2, and kLinkCautionList holds the caution shown when a link fails.
enum : SInt16 {
    kAboutDialogId = 200,
    kItemOk = 1,
    kItemVersion = 2,
    kItemIcon = 5,
    kItemHomePage = 7,
    kItemDocumentation = 8,
    kUrlList = 131,
    kLinkCautionList = 221,
};

// The bundle version in the system encoding, "???" when the bundle has none.
void versionText(Str255 version) {
    CFBundleRef bundle = CFBundleGetMainBundle();
    CFTypeRef value = bundle ? CFBundleGetValueForInfoDictionaryKey(bundle, kCFBundleVersionKey) : nullptr;
    // The value must be a CFString that fits the 256-byte Pascal buffer in the system encoding;
    // any other case falls through to the fallback.
    if (value != nullptr && CFGetTypeID(value) == CFStringGetTypeID() &&
        CFStringGetPascalString(static_cast<CFStringRef>(value), version, 256, CFStringGetSystemEncoding()))
        return;
    // No version, or one the system encoding cannot hold.
    version[0] = 3;
    version[1] = version[2] = version[3] = '?';
}

}  // namespace

ErrorCode Show_Aboutdialog() {
    DialogRef dialog = GetNewDialog(kAboutDialogId, nullptr, kFirstWindowOfClass);
    // Codes 150xxx identify the failing step; the causing error, where there is one, is pushed
    // first with Stack_Error.
    if (dialog == nullptr) return 150026;
    WindowRef window = GetDialogWindow(dialog);
    ErrorCode err = Set_Windowdata(window, kWindowkindAbout, Close_Aboutdialog, nullptr, Update_Aboutdialog,
                                   Click_Aboutdialog, nullptr, nullptr, nullptr, nullptr, Keydown_Aboutdialog,
                                   nullptr, nullptr, nullptr, Makemenu_Aboutdialog);
    if (err != 0) {
        Stack_Error(err);
        return 150044;
    }
    Str255 version;
    versionText(version);

    ControlRef control = nullptr;
    OSErr status = GetDialogItemAsControl(dialog, kItemVersion, &control);
    if (status != noErr) {
        Stack_Error(status);
        return 150056;
    }
    Str255 text;
    Size length = 0;
    // The item's current text is read into bytes 1 to 255; a failed read counts as empty, so only
    // the version is shown.
    if (GetControlData(control, kControlEntireControl, kControlStaticTextTextTag, 255, text + 1, &length) != noErr)
        length = 0;
    text[0] = UInt8(length > 255 ? 255 : length);
    // The append keeps the text within 255 bytes: a long result is cut there.
    if (text[0] + version[0] > 255) version[0] = UInt8(255 - text[0]);
    // With 250 bytes of text and an 8-byte version, the version is cut to 5 and the result is
    // exactly 255.
    Add_Pstr(version, text);
    // Written back with the combined length, replacing the item's text.
    SetControlData(control, kControlEntireControl, kControlStaticTextTextTag, text[0], text + 1);

    ProcessSerialNumber self = {0, kCurrentProcess};
    FSRef bundle;
    // The icon comes from the running process's bundle; the three failures up to getting the icon
    // item share code 150064.
    status = GetProcessBundleLocation(&self, &bundle);
    if (status != noErr) {
        Stack_Error(status);
        return 150064;
    }
    IconRef icon = nullptr;
    if (err = Create_Icon_Fromfss(&bundle, &icon); err != 0) {
        Stack_Error(err);
        return 150064;
    }
    ControlRef iconItem = nullptr;
    status = GetDialogItemAsControl(dialog, kItemIcon, &iconItem);
    if (status != noErr) {
        // The created icon is released on each failure after Create_Icon_Fromfss, so none is left
        // without an owner.
        ReleaseIconRef(icon);
        Stack_Error(status);
        return 150064;
    }
    ControlButtonContentInfo content;
    content.contentType = kControlContentIconRef;
    content.u.iconRef = icon;
    // After success the control holds the icon, and Dispose_Aboutdialog releases it when the box
    // closes.
    status = SetControlData(iconItem, kControlEntireControl, kControlIconContentTag, sizeof content, &content);
    if (status != noErr) {
        ReleaseIconRef(icon);
        Stack_Error(status);
        return 150072;
    }
    // Only a default item is set; there is no cancel item, which Keydown_Aboutdialog follows.
    SetDialogDefaultItem(dialog, kItemOk);
    ShowWindow(window);
    return 0;
}

ErrorCode Close_Aboutdialog(WindowRef window) {
    HideWindow(window);
    // The window is hidden first, then its icon, window records and dialog are disposed.
    Dispose_Aboutdialog(GetDialogFromWindow(window));
    return 0;
}

ErrorCode Dispose_Aboutdialog(DialogRef dialog) {
    if (dialog == nullptr) return 0;
    ControlRef iconItem = nullptr;
    // The icon is released only when the control reports IconRef content with a non-null
    // reference.
    if (GetDialogItemAsControl(dialog, kItemIcon, &iconItem) == noErr) {
        ControlButtonContentInfo content;
        if (GetControlData(iconItem, kControlEntireControl, kControlIconContentTag, sizeof content, &content,
                           nullptr) == noErr &&
            content.contentType == kControlContentIconRef && content.u.iconRef != nullptr) {
            ReleaseIconRef(content.u.iconRef);
            // The control no longer holds a reference.
            content.u.iconRef = nullptr;
            SetControlData(iconItem, kControlEntireControl, kControlIconContentTag, sizeof content, &content);
        }
    }
    // The window records are removed while the dialog's window still exists.
    Dispose_Windowdata(GetDialogWindow(dialog));
    DisposeDialog(dialog);
    return 0;
}

ErrorCode Update_Aboutdialog(WindowRef window, EventRecord* event) {
    DialogRef dialog = nullptr;
    DialogItemIndex item = 0;
    DialogSelect(event, &dialog, &item);
    return 0;
}

ErrorCode Click_Aboutdialog(WindowRef window, EventRecord* event) {
    DialogRef dialog = nullptr;
    DialogItemIndex item = 0;
    if (!DialogSelect(event, &dialog, &item)) return 0;
    SInt16 urlIndex = 0;
    switch (item) {
    // OK closes without opening a link; every other item except the two links is ignored.
    case kItemOk: Close_Aboutdialog(window); return 0;
    case kItemHomePage: urlIndex = 1; break;
    case kItemDocumentation: urlIndex = 2; break;
    default: return 0;
    }
    Str255 url;
    GetIndString(url, kUrlList, urlIndex);
    // Both links go through Conect_Internet with the URL from list 131; a nonzero result shows
    // caution 1 of list 221, and the handler returns 0 either way.
    if (Conect_Internet(url) != 0) Caution_Appl(kLinkCautionList, 1);
    return 0;
}

ErrorCode Keydown_Aboutdialog(WindowRef window, EventRecord* event) {
    SInt8 c = Convert_Eventto_Char(event);
    // Return, Enter and Control-M close the box; Escape and Command-period do not (it has no cancel button).
    if (c == kCharEnter || c == kCharReturn) Close_Aboutdialog(window);
    return 0;
}

ErrorCode Makemenu_Aboutdialog(WindowRef window) {
    // Passes false for each of the nine flags, unlike the switch dialog's first two.
    Makeup_Menuitem(false, false, false, false, false, false, false, false, false);
    return 0;
}

#endif
