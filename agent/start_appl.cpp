// Module 2: the agent's start-up and end.
#include "agent/agent_lifecycle.h"
#include "agent/alerts.h"
#include "agent/login_item.h"

#include <toolbox/gestalt.h>
#include <toolbox/processes.h>

#include <cstring>

enum : ErrorCode {
    kErrNoBundleUrl = 2047,
    kWhereLoginItem = 2052,
    kWhereAppleEvents = 2056,
    kWhereSessionHandler = 2060,
    kWhereDeviceNotify = 2065,
};

// Gestalt reports the system version in BCD. This value and every smaller one end the start
// silently.
enum : SInt32 { kLastTooOldSystem = 0x1014 };

// The processes running with the agent's signature, this one included; unreadable entries are skipped.
static int Count_Agent_Processes() {
    int count = 0;
    ProcessSerialNumber psn = {0, kNoProcess};
    while (GetNextProcess(&psn) == noErr) {
        ProcessInfoRec info;
        std::memset(&info, 0, sizeof info);
        // The classic length with null name and application reference asks only for the fixed
        // fields, which is enough to read the signature.
        info.processInfoLength = kProcessInfoRecClassicLength;
        info.processName = nullptr;
        info.processAppRef = nullptr;
        if (GetProcessInformation(&psn, &info) != noErr) continue;
        if (info.processSignature == kAgentSignature) count++;
    }
    return count;
}

void Start_Appl() {
    // The count includes this process, so anything above one means another agent is already
    // running. This instance then ends without a notice.
    if (Count_Agent_Processes() > 1) ExitToShell();

    SInt32 version = 0;
    if (Gestalt(gestaltSystemVersion, &version) != noErr || version <= kLastTooOldSystem) ExitToShell();

    CFBundleRef bundle = CFBundleGetMainBundle();
    CFURLRef bundleUrl = bundle ? CFBundleCopyBundleURL(bundle) : nullptr;
    // Abend_Appl does not return, so bundleUrl is never null past this line.
    if (bundleUrl == nullptr) Abend_Appl(CFSTR("ERROR_APPLBREAK"), kErrNoBundleUrl, 0);

    // This runs on every start and deletes the items carrying the agent's name before adding one,
    // so a single item remains.
    ErrorCode err = _727Register_Loginitem_104(bundleUrl, true);
    CFRelease(bundleUrl);
    if (err != 0) Abend_Appl(CFSTR("ERROR_LOGIN_ITEM_FAIL"), err, kWhereLoginItem);

    err = Install_Appleevent();
    if (err != 0) Abend_Appl(CFSTR("ERROR_APPLBREAK"), err, kWhereAppleEvents);

    err = Install_Loginsession_Handler();
    if (err != 0) Abend_Appl(CFSTR("ERROR_APPLBREAK"), err, kWhereSessionHandler);

    // Installing the device notifications already walks the connected keyboards and applies their
    // stored tables while the session is active.
    err = Install_Devicenotify();
    if (err != 0) Abend_Appl(CFSTR("ERROR_DRIVER_SETUP_FAIL"), err, kWhereDeviceNotify);
}

// Notifications are removed and, in an active session, every keyboard gets the driver's default
// table back.
void End_Appl() { Remove_Devicenotify(); }
