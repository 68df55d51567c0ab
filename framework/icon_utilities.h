// Icon references for the editor's windows (module 130): the caller owns the reference and releases it with
// ReleaseIconRef.
#pragma once

#include "core/error_stack.h"

#include <toolbox/files.h>
#include <toolbox/icons.h>

#if VELKORA_VARIANT_EDITOR
// The system's icon for a creator and type.
ErrorCode Create_Icon_Fromsystem(OSType creator, OSType type, IconRef* icon);
// The icon of a file or folder named by an FSSpec.
ErrorCode Create_Icon_Fromspec(const FSSpec* spec, IconRef* icon);
// The icon of an item named by a reference, from its catalog information.
ErrorCode Create_Icon_Fromfss(const FSRef* ref, IconRef* icon);
#endif
