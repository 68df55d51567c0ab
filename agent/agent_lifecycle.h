// The agent's life: start-up (module 2), Apple events (module 6), the login-session handler (module 40) and the
// device notifications (module 50).
#pragma once

#include "core/error_stack.h"

#include <toolbox/apple_events.h>
#include <toolbox/carbon_events.h>
#include <toolbox/iokit.h>

enum : OSType { kAgentSignature = 'PCxa' };

// 1 while the agent's login session is the active one, 0 while it is switched out; 1 at process start.
extern SInt32 g_loginsession_state;
extern IONotificationPortRef g_notifyport;
extern io_iterator_t g_add_iterator;
extern io_iterator_t g_del_iterator;

// Returns with every handler installed, or ends the process (silently for a second instance or a system older
// than 10.1.5, through Abend_Appl otherwise).
void Start_Appl();
// Remove_Devicenotify.
void End_Appl();

ErrorCode Install_Appleevent();
OSErr Start_Appleevent(const AppleEvent* event, AppleEvent* reply, SRefCon refcon);
OSErr Quit_Appleevent(const AppleEvent* event, AppleEvent* reply, SRefCon refcon);

ErrorCode Install_Devicenotify();
void Remove_Devicenotify();
void Added_Device(void* refcon, io_iterator_t iterator);
void Remove_Device(void* refcon, io_iterator_t iterator);

ErrorCode Install_Loginsession_Handler();
OSStatus Loginsession_Handler(EventHandlerCallRef handlerCall, EventRef event, void* userData);
SInt32 Get_Loginsession_State();
