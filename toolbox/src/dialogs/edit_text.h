// Internal: the Dialog Manager's edit-text items (edit_text.cpp).
#pragma once

#include "dialogs_internal.h"

// Registers the edit-text control definition (procIDs kControlEditTextProc, kControlEditTextPasswordProc);
// idempotent. Called before a dialog's items are made.
void TbxRegisterEditTextDefinition();
// Gives the keyboard focus to the dialog's first edit-text item, as a new dialog has it.
void TbxFocusFirstEditText(DialogRef dialog);
