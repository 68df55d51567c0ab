// The editor variant's test application (test_windows.h): Back is kind 1, Front kind 2; the fatal end shows
// 'STR#' 200/2. It registers the list definition for the list-control tests.
#include "framework/alerts.h"
#include "framework/apple_events.h"
#include "framework/event_loop.h"
#include "framework/list_control.h"
#include "framework/window_data.h"
#include "tests/framework/apps/app_log.h"
#include "tests/framework/apps/test_windows.h"

void App_Fatal(ErrorCode error, ErrorCode where) { Abend_Appl(200, 2, error, where); }

void Start_Appl() {
    g_os_version = Get_Osversion();
    Start_Test_Application();
    if (ErrorCode err = Register_Ldef(kListDefinitionId); err != 0) App_Fatal(err, 9005);
    App_Log("start");
}

OSErr Start_Appleevent(const AppleEvent*, AppleEvent*, SRefCon) {
    Open_Test_Windows(kWindowkindLayoutJis, kWindowkindLayoutUs);
    return noErr;
}
