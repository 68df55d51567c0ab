// The login session as the login window stand-in keeps it. The world has one user session; fast user switching
// is what `tbx session out` and `tbx session in` act out: the state is written to "<run dir>/loginwindow/session"
// ("active" or "out"; no file = active) and the session events ('macs' kinds 11 and 10) are sent to every process
// of the world. A process started while the session is switched out learns it from the file at its start.
#pragma once

#include <toolbox/types.h>

#include <string>
#include <vector>

namespace loginwindow {

bool LoginSessionActive();
OSStatus SetLoginSessionActive(bool active);

// Sends the session-activated (true) or -deactivated (false) event to every live process of the world but the
// caller. The names of the processes that could not be reached go to *failed.
int DeliverSessionEvent(bool active, std::vector<std::string>* failed = nullptr);

// For a process at its start: when the session is switched out, posts the session-deactivated event to its own
// main event queue, as the login window tells every process of a session that is switched out. Nothing when the
// session is active. True when an event was posted.
bool GreetWithSessionState();

}  // namespace loginwindow
