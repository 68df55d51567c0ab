// The editor's operations on the keymap preference file: it is created when missing, opened at start-up as the
// current resource file, kept open for the whole run and closed (which writes it) at quit.
#pragma once

#include "core/error_stack.h"

#include <toolbox/files.h>

#if VELKORA_VARIANT_EDITOR

// The editor's resource-file reference number of the open preference file; 0 while it is not open.
extern SInt16 g_preffile_refnum;

ErrorCode Open_Preffile();
ErrorCode Create_Preffile(OSType creator, OSType type, FSRef* fileRef);
// Writes the open file's changes now: 92053 when it is not open, 92057 (the Resource Manager's status pushed)
// when they cannot be written; they stay in memory for another try.
ErrorCode Apply_Preffile();
// Closes the file, which writes its changes: 0 when it is closed (or was not open); 92064 with the Resource
// Manager's status pushed when the changes cannot be written, and then the file stays open with them.
ErrorCode Close_Preffile();

#endif
