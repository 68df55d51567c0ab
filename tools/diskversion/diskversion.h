// Disc version (module 730): the name of the empty marker file at the root of the volume a path lies on.
#pragma once

#include <toolbox/cf.h>

// The disc version of path (zero-terminated UTF-8, may begin with a tilde), owned by the caller; NULL after
// printing why there is none.
CFStringRef _730Create_Diskversion(const char* path);
