/*
 * Reads the running system's version from Gestalt, or 0 on failure.
 */
#include "core/os_version.h"

#include <toolbox/gestalt.h>

SInt32 Get_Osversion() {
    SInt32 version = 0;
    if (Gestalt(gestaltSystemVersion, &version) != noErr) return 0;
    return version;
}
