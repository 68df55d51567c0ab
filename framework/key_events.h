// Key events as the dialogs read them: the character a key stands for (Control-M is Return, Command-period is
// Escape) and the dialog button it presses.
#pragma once

#include <toolbox/events.h>

#if VELKORA_VARIANT_EDITOR || VELKORA_VARIANT_INSTALLER

enum : SInt8 { kCharEnter = 3, kCharReturn = 13, kCharEscape = 27 };

// 0 for a null event; 13 for Control-M, 27 for Command-period, else the event's character code.
SInt8 Convert_Eventto_Char(const EventRecord* event);

#if VELKORA_VARIANT_EDITOR
// 1 (default button) for Enter, Return or Control-M; 2 (cancel button) for Escape or Command-period; else 0.
SInt16 Get_Keybutton(const EventRecord* event);
#endif

#endif
