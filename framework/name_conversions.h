// The installer's conversions between Unicode file names and zero-terminated strings in the system encoding
// (module 70).
#pragma once

#include "core/error_stack.h"

#include <toolbox/types.h>

#if VELKORA_VARIANT_INSTALLER
// Converts to a zero-terminated string of at most 256 bytes with the terminator.
ErrorCode Convert_Hfsname_Tocstring(const HFSUniStr255* name, char* destination);
// Converts a zero-terminated string to UTF-16, at most 255 units; an empty text is refused.
ErrorCode Convert_Cstring_Tohfsname(const char* source, HFSUniStr255* destination);
#endif
