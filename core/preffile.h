// The keymap preference file: a resource file in the user's Preferences folder, found by its Finder type and
// creator, never by its name, so the user may rename it. It holds the stored tables ('KcoD' 101 and 104) and
// the switch settings of the US keyboard ('DSsw' 128).
#pragma once

#include "core/error_stack.h"

#include <toolbox/files.h>

enum : OSType {
    kPreffileCreator = 'PCxp',
    kPreffileType = 'pref',
};

// Finds the first item of the Preferences folder, in the file system's order, with the given creator and type
// whose alias flag is clear. 0 with the reference filled in, or the status that ended the enumeration.
ErrorCode _722Get_Preffile(OSType creator, OSType type, FSRef* fileRef);
