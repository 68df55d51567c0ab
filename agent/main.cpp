// Velkora Kestrane, the login agent: keeps every connected Tavlin Quor5 on the user's stored key-code table.
#include "agent/agent_lifecycle.h"

#include <toolbox/carbon_events.h>
#include <toolbox/processes.h>

#include "login_session.h"

int main() {
    // What the system does for every application it starts: the entry in the process table (from the bundle's
    // Info.plist), and, when the session it starts in is switched out, the login window's word on that.
    TbxRegisterMainBundleProcess();
    loginwindow::GreetWithSessionState();

    Start_Appl();
    RunApplicationEventLoop();
    End_Appl();
    return 0;
}
