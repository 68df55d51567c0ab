// The installer's alerts (module 82): standard alerts with CF strings localised from the main bundle.
#include "framework/alerts.h"

#if VELKORA_VARIANT_INSTALLER

#include "framework/error_text.h"

#include <toolbox/events.h>
#include <toolbox/processes.h>

namespace {

// The localised text of a key (the key itself when the table has none); null for a null key.
CFStringRef copyLocalized(CFStringRef table, CFStringRef key) {
    // The result is always owned by the caller (retained or copied), so Show_Alert can release
    // every non-null text alike.
    if (key == nullptr) return nullptr;
    CFBundleRef bundle = CFBundleGetMainBundle();
    if (bundle == nullptr) return static_cast<CFStringRef>(CFRetain(key));
    return CFBundleCopyLocalizedString(bundle, key, key, table);
}

// A button value: 0 and -1 pass unchanged, anything else is a key to localise.
bool isKey(CFStringRef spec) { return spec != nullptr && spec != kAlertStandardButtonCF; }

// Null and the standard-button marker pass through without a retain. That is why releaseButton
// checks the spec, not only the text, before releasing.
CFStringRef copyButton(CFStringRef table, CFStringRef spec) { return isKey(spec) ? copyLocalized(table, spec) : spec; }

void releaseButton(CFStringRef spec, CFStringRef text) {
    if (isKey(spec) && text != nullptr) CFRelease(text);
}

}  // namespace

// Every text is localised from the table before the alert is made. Whether creation succeeds or
// not, all of them are released right afterwards. The beep comes only after creation succeeds, so
// a failed alert makes no sound. Creation failure returns 82064, run failure 82070, and each
// pushes its status first.
ErrorCode Show_Alert(AlertType kind, Boolean beep, CFStringRef table, CFStringRef messageKey,
                     CFStringRef explanationKey, CFStringRef defaultSpec, CFStringRef cancelSpec,
                     CFStringRef otherSpec, SInt16 defaultButton, SInt16 cancelButton, SInt16* itemHit) {
    CFStringRef message = copyLocalized(table, messageKey);
    CFStringRef explanation = copyLocalized(table, explanationKey);
    CFStringRef defaultText = copyButton(table, defaultSpec);
    CFStringRef cancelText = copyButton(table, cancelSpec);
    CFStringRef otherText = copyButton(table, otherSpec);
    // Version one record, not movable, no help button; the button texts and indices come from the
    // caller, and the position and flags are 0.
    AlertStdCFStringAlertParamRec parameters = {kStdCFStringAlertVersionOne, false, false, defaultText, cancelText,
                                                otherText, defaultButton, cancelButton, 0, 0};
    DialogRef alert = nullptr;
    OSStatus status = CreateStandardAlert(kind, message, explanation, &parameters, &alert);
    if (message != nullptr) CFRelease(message);
    if (explanation != nullptr) CFRelease(explanation);
    releaseButton(defaultSpec, defaultText);
    releaseButton(cancelSpec, cancelText);
    releaseButton(otherSpec, otherText);
    if (status != noErr) {
        Stack_Error(status);
        return 82064;
    }
    if (beep) SysBeep(0);
    DialogItemIndex hit = 0;
    status = RunStandardAlert(alert, nullptr, &hit);
    if (status != noErr) {
        Stack_Error(status);
        return 82070;
    }
    if (itemHit != nullptr) *itemHit = hit;
    return 0;
}

// Gives OK and Cancel with their standard texts and no explanation. A failure from Show_Alert is
// pushed and 82095 returned instead.
ErrorCode Show_Question_Alert(AlertType kind, CFStringRef table, CFStringRef messageKey, SInt16* itemHit) {
    ErrorCode err = Show_Alert(kind, true, table, messageKey, nullptr, kAlertStandardButtonCF, kAlertStandardButtonCF,
                               nullptr, kAlertStdAlertOKButton, kAlertStdAlertCancelButton, itemHit);
    if (err != 0) {
        Stack_Error(err);
        return 82095;
    }
    return 0;
}

// A note with one standard OK button; the explanation key is optional and null leaves the
// explanation empty.
ErrorCode Note_Appl(Boolean beep, CFStringRef table, CFStringRef messageKey, CFStringRef explanationKey) {
    return Show_Alert(kAlertNoteAlert, beep, table, messageKey, explanationKey, kAlertStandardButtonCF, nullptr,
                      nullptr, kAlertStdAlertOKButton, kAlertStdAlertCancelButton, nullptr);
}

void Caution_Appl(CFStringRef table, CFStringRef messageKey, ErrorCode error, ErrorCode where, Boolean withCodes) {
    SetThemeCursor(kThemeArrowCursor);
    CFMutableStringRef errorText = nullptr;
    if (withCodes) {
        Stack_Error(error);
        Stack_Error(where);
        // The error text is then passed as an explanation key. A table with no such key gives the
        // key back, so the codes show as they are.
        errorText = Get_Errorstring();
    }
    // Show_Alert's result is ignored; the caller gets no sign of whether the caution was shown.
    Show_Alert(kAlertCautionAlert, true, table, messageKey, errorText, kAlertStandardButtonCF, nullptr, nullptr,
               kAlertStdAlertOKButton, kAlertStdAlertCancelButton, nullptr);
    if (errorText != nullptr) CFRelease(errorText);
}

// Unlike the editor's Abend_Appl, no End_Appl is run before the process ends.
void Abend_Appl(CFStringRef table, CFStringRef messageKey, ErrorCode error, ErrorCode where) {
    SetThemeCursor(kThemeArrowCursor);
    Stack_Error(error);
    Stack_Error(where);
    CFMutableStringRef errorText = Get_Errorstring();
    Show_Alert(kAlertStopAlert, true, table, messageKey, errorText, kAlertStandardButtonCF, nullptr, nullptr,
               kAlertStdAlertOKButton, kAlertStdAlertCancelButton, nullptr);
    CFRelease(errorText);
    ExitToShell();
}

#endif
