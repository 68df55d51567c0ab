// The editor's per-application preferences (module 95): byte blocks stored as data values under string keys
// in the editor's own preference domain. The agent does not carry them.
#pragma once

#include "core/error_stack.h"

#include <toolbox/cf.h>

// Copies the first size bytes of the data value under key into buffer.
// 95013: key or buffer NULL (or a negative size). 95019: no value under the key, a value that is not data, or
// data shorter than size; the buffer is then filled with size zero bytes. 0 otherwise.
ErrorCode Get_Preference(CFStringRef key, void* buffer, Size size);

// Stores the size bytes of buffer as the data value under key and writes the domain to disk.
// 95036: key or buffer NULL (or a negative size), nothing stored. 95041: the data value cannot be made.
// 95048: the domain cannot be written (the value stays set in memory). 0 otherwise.
ErrorCode Save_Preference(CFStringRef key, const void* buffer, Size size);
