/*
 * Wraps Control Manager calls for the two programs. The editor makes controls from 'CNTL'
 * resources, each tagged with control ID (0, resource id), so Find_Control_Byid(window,
 * resourceId) finds it again; it also sets Pascal static texts. The installer highlights and
 * blinks buttons and gets and sets static texts as CF strings. Functions with an error code push
 * any Toolbox status before returning their own 10xxx code.
 */
#include "framework/control_utilities.h"

#if VELKORA_VARIANT_EDITOR

ErrorCode Create_Control(WindowRef window, SInt16 resourceId, ControlRef* control) {
    if (window == nullptr || control == nullptr) return 10016;
    ControlRef made = GetNewControl(resourceId, window);
    if (made == nullptr) return 10020;
    // Signature 0 and the resource id as the ID number are the pair Find_Control_Byid looks up.
    ControlID id = {0, resourceId};
    OSStatus status = SetControlID(made, &id);
    if (status != noErr) {
        Stack_Error(status);
        return 10025;  // the control stays in the window
    }
    *control = made;
    return 0;
}

ControlRef Find_Control_Byid(WindowRef window, SInt32 id) {
    ControlID controlId = {0, id};
    ControlRef control = nullptr;
    if (GetControlByID(window, &controlId, &control) != noErr) return nullptr;
    return control;
}

void Setptext_Control(ControlRef control, SInt16 truncation, ConstStr255Param text) {
    if (control == nullptr) return;
    // The truncation is set before the text, so the new text is drawn with it.
    SetControlData(control, kControlEntireControl, kControlStaticTextTruncTag, sizeof truncation, &truncation);
    static const unsigned char kEmpty[1] = {0};
    if (text == nullptr) text = kEmpty;
    // The length byte gives the data size: the string "\005Hello" passes 5 bytes starting after
    // that byte.
    SetControlData(control, kControlEntireControl, kControlStaticTextTextTag, text[0], text + 1);
    Draw1Control(control);
}

#elif VELKORA_VARIANT_INSTALLER

#include <toolbox/events.h>

void Hilite_Control(ControlRef control, ControlPartCode part) {
    if (control == nullptr) return;
    HiliteControl(control, part);
    // The port buffer is flushed so the highlight shows at once, even when the caller blocks right
    // after, as Blink_Control does.
    if (WindowRef owner = GetControlOwner(control)) QDFlushPortBuffer(GetWindowPort(owner), nullptr);
}

void Blink_Control(ControlRef control) {
    Hilite_Control(control, kControlButtonPart);
    unsigned long finalTicks = 0;
    // The button stays highlighted for 8 ticks, about 8/60 of a second, before it is released.
    Delay(8, &finalTicks);
    Hilite_Control(control, kControlNoPart);
}

void Blink_Dialogitem(DialogRef dialog, DialogItemIndex item) {
    ControlRef control = nullptr;
    if (GetDialogItemAsControl(dialog, item, &control) != noErr || control == nullptr) return;
    Blink_Control(control);
}

ErrorCode Settext_Control(ControlRef control, CFStringRef text) {
    if (control == nullptr || text == nullptr) return 10044;
    // The data is the CFStringRef itself, so the size is that of a pointer, not the string's
    // length.
    OSErr err = SetControlData(control, kControlEntireControl, kControlStaticTextCFStringTag, sizeof text, &text);
    if (err != noErr) {
        Stack_Error(err);
        return 10047;
    }
    Draw1Control(control);
    return 0;
}

ErrorCode Gettext_Control(ControlRef control, CFStringRef* text) {
    if (control == nullptr || text == nullptr) return 10059;
    // Reads back the same pointer-sized CFStringRef that Settext_Control stores.
    OSErr err = GetControlData(control, kControlEntireControl, kControlStaticTextCFStringTag, sizeof *text, text,
                               nullptr);
    if (err != noErr) {
        Stack_Error(err);
        return 10062;
    }
    return 0;
}

void Global_To_Local_Point(WindowRef window, Point* point) {
    if (window == nullptr || point == nullptr) return;
    QDGlobalToLocalPoint(GetWindowPort(window), point);
}

#endif
