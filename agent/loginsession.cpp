// Module 40: the login-session handler. Switched out: every keyboard back on the driver's default table.
// Switched in: after a moment (0.1 s of the event loop), the stored tables again, unless it was switched out
// meanwhile.
#include "agent/agent_lifecycle.h"
#include "agent/alerts.h"
#include "agent/keyboard_setup.h"

enum : ErrorCode {
    kErrInstallSessionHandler = 40027,
    kWhereSessionSetup = 40045,
};

static const EventTimeout kActivationDelay = 0.1;

SInt32 g_loginsession_state = 1;

// An activation waiting out its moment; another one meanwhile only starts the moment again, so switches faster
// than the moment do not nest one event loop in another without end.
static Boolean s_activation_waiting = false;
static Boolean s_activated_again = false;

SInt32 Get_Loginsession_State() { return g_loginsession_state; }

ErrorCode Install_Loginsession_Handler() {
    static const EventTypeSpec sessionEvents[] = {
        {kEventClassSystem, kEventSystemUserSessionActivated},
        {kEventClassSystem, kEventSystemUserSessionDeactivated},
    };
    OSStatus status = InstallEventHandler(GetApplicationEventTarget(), NewEventHandlerUPP(Loginsession_Handler), 2,
                                          sessionEvents, nullptr, nullptr);
    if (status != noErr) {
        Stack_Error(status);
        return kErrInstallSessionHandler;
    }
    return 0;
}

OSStatus Loginsession_Handler(EventHandlerCallRef handlerCall, EventRef event, void* userData) {
    switch (GetEventKind(event)) {
    case kEventSystemUserSessionActivated: {
        g_loginsession_state = 1;
        if (s_activation_waiting) {
            s_activated_again = true;
            break;
        }
        s_activation_waiting = true;
        do {
            s_activated_again = false;
            RunCurrentEventLoop(kActivationDelay);
        } while (s_activated_again);
        s_activation_waiting = false;
        // switched out again during the moment: the defaults the deactivation put back stay
        if (g_loginsession_state == 0) break;
        ErrorCode err = Setup_All_Keyboard();
        if (err != 0) Abend_Appl(CFSTR("ERROR_DRIVER_SETUP_FAIL"), err, kWhereSessionSetup);
        break;
    }
    case kEventSystemUserSessionDeactivated:
        g_loginsession_state = 0;
        Remove_All_Manage_Keyboard();
        break;
    default:
        break;
    }
    return eventNotHandledErr;
}
