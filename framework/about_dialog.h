// The About box of the editor (dialog 200, kind 4: text and version, the application's icon, two links) and of
// the installer (dialog 129, kind 3: text and version). A modeless dialog registered with the window records, so
// the event loop routes its clicks, keys and menu commands here.
#pragma once

#include "core/error_stack.h"

#include <toolbox/dialogs.h>
#include <toolbox/events.h>

#if VELKORA_VARIANT_EDITOR || VELKORA_VARIANT_INSTALLER

ErrorCode Show_Aboutdialog();
ErrorCode Close_Aboutdialog(WindowRef window);
ErrorCode Click_Aboutdialog(WindowRef window, EventRecord* event);
ErrorCode Keydown_Aboutdialog(WindowRef window, EventRecord* event);
ErrorCode Makemenu_Aboutdialog(WindowRef window);

#if VELKORA_VARIANT_EDITOR
ErrorCode Dispose_Aboutdialog(DialogRef dialog);
ErrorCode Update_Aboutdialog(WindowRef window, EventRecord* event);
#else
ErrorCode Dispose_Aboutdialog(WindowRef window);
ErrorCode Menuselect_Aboutdialog(WindowRef window, SInt16 menu, SInt16 item);
#endif

#endif
