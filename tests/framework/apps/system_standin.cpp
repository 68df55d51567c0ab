// A stand-in for the system process: it registers as the process that answers to the system's serial number
// (signature 'MACS'), logs "ready", then one line "event <class> <id> from=<sender's pid>" per Apple event that
// reaches it, to $FWTEST_LOG; a quit event ends it.
#include "tests/framework/apps/app_log.h"

#include <toolbox/apple_events.h>
#include <toolbox/carbon_events.h>
#include <toolbox/processes.h>

#include <string>

namespace {

std::string fourChars(UInt32 code) { return {char(code >> 24), char(code >> 16), char(code >> 8), char(code)}; }

OSErr logEvent(const AppleEvent* event, AppleEvent*, SRefCon) {
    AEEventClass eventClass = 0;
    AEEventID eventId = 0;
    pid_t sender = 0;
    AEGetAttributePtr(event, keyEventClassAttr, typeType, nullptr, &eventClass, sizeof eventClass, nullptr);
    AEGetAttributePtr(event, keyEventIDAttr, typeType, nullptr, &eventId, sizeof eventId, nullptr);
    AEGetAttributePtr(event, keySenderPIDAttr, typeKernelProcessID, nullptr, &sender, sizeof sender, nullptr);
    App_Log("event " + fourChars(eventClass) + " " + fourChars(eventId) + " from=" + std::to_string(sender));
    if (eventClass == kCoreEventClass && eventId == kAEQuitApplication) QuitApplicationEventLoop();
    return noErr;
}

}  // namespace

int main() {
    TbxProcessRegistration registration;
    registration.signature = 'MACS';
    registration.name = "System stand-in";
    registration.backgroundOnly = true;
    registration.systemProcess = true;
    if (TbxRegisterProcess(registration) != noErr) return 1;
    AEInstallEventHandler(typeWildCard, typeWildCard, NewAEEventHandlerUPP(logEvent), nullptr, false);
    App_Log("ready");
    RunApplicationEventLoop();
    return 0;
}
