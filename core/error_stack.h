// The process-wide error stack: the trail of a failure from the outermost call site down to the system status.
#pragma once

#include <toolbox/types.h>

// 0 = success; the system's own failure points are module x 1000 + line; system statuses travel unchanged.
typedef SInt32 ErrorCode;

enum { kErrorStackDepth = 10 };

// Entry 0 is the most recent code. All 0 at start; never cleared.
extern ErrorCode g_errornum[kErrorStackDepth];

// Pushes a code: nothing for 0; otherwise entries 0..8 move one place up (entry 9 is lost), the code goes to 0.
void Stack_Error(ErrorCode code);
