// Control utilities (module 10): controls from resources with their control IDs and static texts (editor);
// highlighting, blinking and CF-string texts (installer); global to local points.
#pragma once

#include "core/error_stack.h"

#include <toolbox/controls.h>
#include <toolbox/dialogs.h>

#if VELKORA_VARIANT_EDITOR
// The control of 'CNTL' id in the window, with control ID (0, id): 10016, 10020, 10025 on failure.
ErrorCode Create_Control(WindowRef window, SInt16 resourceId, ControlRef* control);
// The window's control with control ID (0, id), or null.
ControlRef Find_Control_Byid(WindowRef window, SInt32 id);
// Sets a static text's truncation and text (null: empty) and redraws it; nothing for a null control.
void Setptext_Control(ControlRef control, SInt16 truncation, ConstStr255Param text);
#elif VELKORA_VARIANT_INSTALLER
// Highlights a part and shows it at once; nothing for a null control.
void Hilite_Control(ControlRef control, ControlPartCode part);
// The visible press of a button triggered from the keyboard.
void Blink_Control(ControlRef control);
void Blink_Dialogitem(DialogRef dialog, DialogItemIndex item);
// The control's text as a CF string (the control keeps its own copy): 10044, 10047 on failure.
ErrorCode Settext_Control(ControlRef control, CFStringRef text);
// A new CF string of the control's text that the caller releases: 10059, 10062 on failure.
ErrorCode Gettext_Control(ControlRef control, CFStringRef* text);
// Converts a global point to the window port's local coordinates; nothing when either is null.
void Global_To_Local_Point(WindowRef window, Point* point);
#endif
