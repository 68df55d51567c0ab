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
ErrorCode Apply_Preffile();
void Close_Preffile();

#endif
