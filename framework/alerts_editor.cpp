// The editor's alerts (module 82): standard alerts with Str255 texts from 'STR#' lists.
#include "framework/alerts.h"

#if VELKORA_VARIANT_EDITOR

#include "framework/error_text.h"
#include "framework/event_loop.h"

#include <toolbox/events.h>
#include <toolbox/processes.h>
#include <toolbox/resources.h>

// Beeps before every alert. On failure it pushes the Dialog Manager error and returns 82038, and
// itemHit is left untouched. itemHit may be null when the caller does not need the button.
ErrorCode Show_Alert(AlertType kind, ConstStr255Param message, ConstStr255Param explanation,
                     ConstStr255Param defaultText, ConstStr255Param cancelText, ConstStr255Param otherText,
                     SInt16 defaultButton, SInt16 cancelButton, SInt16* itemHit) {
    // Not movable, no help button, no event filter, and placed over the parent window.
    AlertStdAlertParamRec parameters = {false,       false,         nullptr,      defaultText,
                                        cancelText,  otherText,     defaultButton, cancelButton,
                                        kWindowAlertPositionParentWindow};
    static const unsigned char kEmpty[1] = {0};
    // A null message becomes the empty Pascal string, so StandardAlert always gets a message.
    if (message == nullptr) message = kEmpty;
    SysBeep(0);
    SInt16 hit = 0;
    OSErr err = StandardAlert(kind, message, explanation, &parameters, &hit);
    if (err != noErr) {
        Stack_Error(err);
        return 82038;
    }
    if (itemHit != nullptr) *itemHit = hit;
    return 0;
}

// GetIndString yields an empty string when the list or the index does not exist, so the alert is
// still shown, just without text.
ErrorCode Ask_Alert(SInt16 listId, SInt16 index, SInt16* itemHit) {
    Str255 text;
    GetIndString(text, listId, index);
    ErrorCode err = Show_Alert(kAlertCautionAlert, text, nullptr, kAlertDefaultOKText, kAlertDefaultCancelText,
                               nullptr, kAlertStdAlertOKButton, kAlertStdAlertCancelButton, itemHit);
    if (err != 0) {
        Stack_Error(err);
        return 82061;
    }
    return 0;
}

namespace {

// Gives one OK button only; the cancel index 2 matters only when a cancel text exists, and here
// none does.
ErrorCode showText(AlertType kind, SInt16 listId, SInt16 index) {
    Str255 text;
    GetIndString(text, listId, index);
    return Show_Alert(kind, text, nullptr, kAlertDefaultOKText, nullptr, nullptr, kAlertStdAlertOKButton,
                      kAlertStdAlertCancelButton, nullptr);
}

}  // namespace

ErrorCode Note_Appl(SInt16 listId, SInt16 index) { return showText(kAlertNoteAlert, listId, index); }

ErrorCode Caution_Appl(SInt16 listId, SInt16 index) { return showText(kAlertCautionAlert, listId, index); }

ErrorCode Codes_Alert(AlertType kind, SInt16 listId, SInt16 index, ErrorCode error, ErrorCode where) {
    // The cursor is reset first so the alert can be used whatever cursor was showing. The error is
    // pushed before where, so the error text lists both codes.
    InitCursor();
    Stack_Error(error);
    Stack_Error(where);
    Str255 errorText;
    Get_Errorstring(errorText);
    Str255 message;
    GetIndString(message, listId, index);
    return Show_Alert(kind, message, errorText, kAlertDefaultOKText, nullptr, nullptr, kAlertStdAlertOKButton,
                      kAlertStdAlertCancelButton, nullptr);
}

// The return value of Codes_Alert is ignored, so the program ends even when no alert could be
// shown.
void Abend_Appl(SInt16 listId, SInt16 index, ErrorCode error, ErrorCode where) {
    // Whether the alert could be shown or not, the program ends.
    Codes_Alert(kAlertStopAlert, listId, index, error, where);
    End_Appl();
    ExitToShell();
}

#endif
