// The error text shown with a fatal message: a header followed by the codes of the error stack.
#pragma once

#include "core/error_stack.h"

#if VELKORA_VARIANT_EDITOR
// The header 'STR#' 130 index 2, then every non-zero entry of the stack from the most recent, separated by
// commas; a piece that would pass 255 bytes is dropped whole. 71098 for a null destination.
ErrorCode Get_Errorstring(Str255 destination);
#endif
