// The editor's start-up and end: system version, driver presence, Apple events, menu bar, list and control
// definitions, the preference file and the login agent; the first window by the open-application event.
#pragma once

#include "core/error_stack.h"

#include <toolbox/apple_events.h>

// Set when the first open-application or open-documents event has opened the layout window; never cleared.
extern Boolean g_opened;

// The agent inside the editor's resources and its signature.
#define kAgentResourceName CFSTR("Velkora Kestrane")
#define kAgentResourceType CFSTR("app")
enum : OSType { kAgentSignature = 'PCxa' };

void Check_Kext();
// Start_Appl, End_Appl (framework/event_loop.h) and Start_Appleevent (framework/apple_events.h) are the
// editor's here.

// Writes the preference file now, at Apply, while a failure can still be answered: 'STR#' 201 index 2 tells the
// user, with the codes, that the table was not stored; false then, and the caller keeps its window and edits so
// that Apply can be tried again.
Boolean Store_Preffile();
