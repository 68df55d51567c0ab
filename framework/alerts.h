// Alerts of the editor and the installer: messages with the error stack's text, notes, cautions, questions and
// the fatal end. The editor takes its texts from 'STR#' lists (Str255), the installer from the main bundle's
// strings tables by key (CF strings). The agent's alerts are its own (user notifications).
#pragma once

#include "core/error_stack.h"

#include <toolbox/dialogs.h>

#if VELKORA_VARIANT_EDITOR

// Button texts: null = no such button, kAlertDefaultOKText / kAlertDefaultCancelText = the standard text,
// anything else the text itself. Every alert beeps. 82038 when the alert cannot be shown.
ErrorCode Show_Alert(AlertType kind, ConstStr255Param message, ConstStr255Param explanation,
                     ConstStr255Param defaultText, ConstStr255Param cancelText, ConstStr255Param otherText,
                     SInt16 defaultButton, SInt16 cancelButton, SInt16* itemHit);
// A caution with the text 'STR#' id/index and the buttons OK (1) and Cancel (2). 82061 on failure.
ErrorCode Ask_Alert(SInt16 listId, SInt16 index, SInt16* itemHit);
ErrorCode Note_Appl(SInt16 listId, SInt16 index);
ErrorCode Caution_Appl(SInt16 listId, SInt16 index);
// Pushes error and where (each unless 0) and shows an alert of the kind with the message 'STR#' id/index, the
// error text as its explanation and one OK button; what Show_Alert returned.
ErrorCode Codes_Alert(AlertType kind, SInt16 listId, SInt16 index, ErrorCode error, ErrorCode where);
// Pushes error and where, shows the stop alert with the message 'STR#' id/index and the error text, runs the
// editor's End_Appl and ends the process.
[[noreturn]] void Abend_Appl(SInt16 listId, SInt16 index, ErrorCode error, ErrorCode where);

#elif VELKORA_VARIANT_INSTALLER

#include <toolbox/cf.h>

// Button texts: null = no such button, kAlertDefaultOKTextCF (-1) = the standard text, anything else a
// key localised from the table. 82064 when the alert cannot be made, 82070 when it cannot be run.
ErrorCode Show_Alert(AlertType kind, Boolean beep, CFStringRef table, CFStringRef messageKey,
                     CFStringRef explanationKey, CFStringRef defaultSpec, CFStringRef cancelSpec,
                     CFStringRef otherSpec, SInt16 defaultButton, SInt16 cancelButton, SInt16* itemHit);
// An alert of the kind with the buttons OK (1) and Cancel (2), with beep. 82095 on failure.
ErrorCode Show_Question_Alert(AlertType kind, CFStringRef table, CFStringRef messageKey, SInt16* itemHit);
ErrorCode Note_Appl(Boolean beep, CFStringRef table, CFStringRef messageKey, CFStringRef explanationKey);
// A caution; with withCodes the error and where are pushed and the error text is the explanation.
void Caution_Appl(CFStringRef table, CFStringRef messageKey, ErrorCode error, ErrorCode where, Boolean withCodes);
// Pushes error and where, shows the stop alert with the error text and ends the process.
[[noreturn]] void Abend_Appl(CFStringRef table, CFStringRef messageKey, ErrorCode error, ErrorCode where);

// The standard text of a button as the installer names it.
#define kAlertStandardButtonCF ((CFStringRef)(-1))

#endif
