// The installer variant's test application (test_windows.h): both windows are of the installer's kind; the
// fatal end shows the key "ERROR_UNKNOWN". Menu 132 "Test" has one item (Command-P) that no make-menu handler
// manages.
#include "framework/alerts.h"
#include "framework/apple_events.h"
#include "framework/event_loop.h"
#include "framework/window_data.h"
#include "tests/framework/apps/app_log.h"
#include "tests/framework/apps/test_windows.h"

void App_Fatal(ErrorCode error, ErrorCode where) { Abend_Appl(nullptr, CFSTR("ERROR_UNKNOWN"), error, where); }

void Start_Appl() {
    Start_Test_Application();
    App_Log("start");
}

OSErr Start_Appleevent(const AppleEvent*, AppleEvent*, SRefCon) {
    Open_Test_Windows(kWindowkindInstaller, kWindowkindInstaller);
    return noErr;
}
