// The session state of the login window stand-in and the session events it sends.
#include "login_session.h"

#include <toolbox/carbon_events.h>
#include <toolbox/processes.h>
#include <toolbox/root.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace loginwindow {

namespace {

namespace fs = std::filesystem;

// Lives in the run directory's "loginwindow" folder; SetLoginSessionActive writes its temporary
// file beside it, so that folder must exist for a write to succeed.
fs::path stateFile() { return TbxRunDir("loginwindow") / "session"; }

EventRef sessionEvent(bool active) {
    EventRef event = nullptr;
    CreateEvent(nullptr, kEventClassSystem,
                active ? kEventSystemUserSessionActivated : kEventSystemUserSessionDeactivated,
                GetCurrentEventTime(), kEventAttributeNone, &event);
    return event;
}

}  // namespace

// A missing or empty file reads as active, and only the exact word "out" means switched out; any
// other first word, such as "active", also counts as active.
bool LoginSessionActive() {
    std::ifstream in(stateFile());
    std::string state;
    return !(in >> state) || state != "out";
}

OSStatus SetLoginSessionActive(bool active) {
    // Writes into a unique temporary file in the state file's own folder and renames it over the
    // state file, so readers see either the old or the new whole text; on a failed write, fsync or
    // rename the temporary file is unlinked and ioErr returned.
    std::string temp = (stateFile().parent_path() / ".session-XXXXXX").string();
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return ioErr;
    std::string text = active ? "active\n" : "out\n";
    bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size()) && ::fsync(fd) == 0;
    ::fchmod(fd, 0644);
    ::close(fd);
    if (!ok || ::rename(temp.c_str(), stateFile().c_str()) != 0) {
        ::unlink(temp.c_str());
        return ioErr;
    }
    return noErr;
}

// Returns how many processes accepted the event; the calling process is skipped and is neither
// counted nor listed as failed; 0 when the event cannot be created.
int DeliverSessionEvent(bool active, std::vector<std::string>* failed) {
    EventRef event = sessionEvent(active);
    if (!event) return 0;
    int reached = 0;
    for (const TbxProcessEntry& entry : TbxListProcesses()) {
        if (entry.pid == ::getpid()) continue;
        if (TbxSendEventToProcess(&entry.psn, event) == noErr)
            ++reached;
        else if (failed)
            failed->push_back(entry.name);
    }
    ReleaseEvent(event);
    return reached;
}

// Posts to the process's own queue, not to others, and only when the state file says "out".
bool GreetWithSessionState() {
    if (LoginSessionActive()) return false;
    EventRef event = sessionEvent(false);
    if (!event) return false;
    bool posted = PostEventToQueue(GetMainEventQueue(), event, kEventPriorityStandard) == noErr;
    ReleaseEvent(event);
    return posted;
}

}  // namespace loginwindow
