// The required Apple events of the editor and the installer: open application and open documents go to the
// application's Start_Appleevent (which opens its first window), print documents and quit end the program.
#pragma once

#include "core/error_stack.h"

#include <toolbox/apple_events.h>

#if VELKORA_VARIANT_EDITOR || VELKORA_VARIANT_INSTALLER

// The application's own open-application handler (the editor's and the installer's start-up).
OSErr Start_Appleevent(const AppleEvent* event, AppleEvent* reply, SRefCon refcon);

// Installs 'oapp' and 'odoc' (Start_Appleevent), 'pdoc' and 'quit' (Quit_Appleevent): 3017 to 3028 on failure.
ErrorCode Install_Appleevent();
// Sets the end flag: the program quits without asking.
OSErr Quit_Appleevent(const AppleEvent* event, AppleEvent* reply, SRefCon refcon);

#if VELKORA_VARIANT_INSTALLER
// Sends an event without parameters to the system process, without waiting: 4027 when it cannot be made,
// 4037 when it cannot be sent.
ErrorCode Send_Appleevent_To_System(AEEventClass eventClass, AEEventID eventId);
#endif

#endif
