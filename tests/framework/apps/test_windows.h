// What the two test applications share: the start-up (required Apple events, menu bar 128), two registered
// windows ("Front" in front, "Back" behind, 'WIND' 128 and 129) whose handlers log what reaches them, and the
// end. Front's make-menu handler enables every item the framework manages; Back keeps the defaults. The close
// box and Close in the File menu dispose of a window; the key "a" in a window ends the program through
// App_Fatal(-43, 2052). End_Appl (here too) logs "end" and closes the windows that are open.
#pragma once

#include "core/error_stack.h"

#include <toolbox/types.h>

// The variant's fatal end (Abend_Appl with its message); each application defines it.
[[noreturn]] void App_Fatal(ErrorCode error, ErrorCode where);

// Installs the required Apple events and the menu bar (App_Fatal on failure).
void Start_Test_Application();
// Opens Back, then Front, with their window kinds unless they are open; logs "ready".
void Open_Test_Windows(SInt16 backKind, SInt16 frontKind);
