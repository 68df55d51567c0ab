// The application's event loop: main fetches events until the end flag is set and hands each one to the
// WindowData handlers of the window it concerns or to the central menu handling. Start_Appl and End_Appl belong
// to the application (the editor's and the installer's own start-up).
#pragma once

#include "core/error_stack.h"

#include <toolbox/events.h>
#include <toolbox/windows.h>

#if VELKORA_VARIANT_EDITOR || VELKORA_VARIANT_INSTALLER

#if VELKORA_VARIANT_EDITOR
// The editor's Get_Osversion is the key-code tables' (core/os_version.h), which reads the same value.
#include "core/os_version.h"
#endif

// Set by Set_Endflag; the loop ends before its next wait.
extern Boolean g_appl_end;
// The sleep argument of WaitNextEvent, in ticks: editor 5 (60 in the background), installer 60.
extern UInt32 g_sleep;
// The system version in BCD (0x1015 for 10.1.5), set by the application's start-up.
extern SInt32 g_os_version;

// The application's own start-up and end (the editor's and the installer's); Start_Appl ends the program through
// Abend_Appl when it fails.
void Start_Appl();
void End_Appl();

void Set_Endflag();
// A menu choice (menu id in the high 16 bits, item in the low 16 bits) for the frontmost window: About and (editor)
// the licence are handled here, every other menu goes to the window's menu-select handler. Returns 0.
ErrorCode Shortcut_Event(WindowRef window, long result);
void Resume_Event(WindowRef window, EventRecord* event);
void Suspend_Event(WindowRef window, EventRecord* event);

// One turn of the loop's dispatch: the event goes to the handlers of the window it concerns.
void Dispatch_Event(EventRecord* event);

// Menu ids the framework knows.
enum : SInt16 {
    kMenuApplication = 128,
    kMenuFile = 129,
    kMenuEdit = 130,
#if VELKORA_VARIANT_EDITOR
    kMenuHelp = 131,
#endif
};

#endif
