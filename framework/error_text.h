// The error text shown with a fatal message: a header followed by the codes of the error stack, from the most
// recent. The stack is read, never changed.
#pragma once

#include "core/error_stack.h"

#if VELKORA_VARIANT_EDITOR
// The header 'STR#' 130 index 2, then the non-zero entries separated by commas; a piece that would pass
// 255 bytes is dropped whole. 71098 for a null destination.
ErrorCode Get_Errorstring(Str255 destination);
#else
#include <toolbox/cf.h>
// The localized header ("STR_ERROR_HEADER" in the installer, "ERROR_HEADER" in the agent), then every non-zero
// entry followed by a comma. A new mutable string the caller releases, or the constant empty string when it
// cannot be made (releasing that is harmless).
CFMutableStringRef Get_Errorstring();
#endif
