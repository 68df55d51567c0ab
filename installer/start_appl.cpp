// The installer's start-up (module 2), its end, and the open-application handler that opens its one window
// (module 3).
#include "installer/installer.h"

#include "framework/alerts.h"
#include "framework/apple_events.h"
#include "framework/event_loop.h"

#include <toolbox/gestalt.h>
#include <toolbox/memory.h>
#include <toolbox/menus.h>

Boolean g_launched = false;

void Start_Appl() {
    SetThemeCursor(kThemeArrowCursor);

    // Apple event handlers are installed first so the open-application event that opens the window
    // can be received; a failure ends the program with 2025.
    ErrorCode err = Install_Appleevent();
    if (err != 0) Abend_Appl(nullptr, CFSTR("ERROR_UNKNOWN"), err, 2025);

    SInt32 version = 0;
    // 'sysv' answers in BCD; the value is stored for Install_Script's package choice, and a failed
    // call or any value up to 0x1014 ends the program with 2029.
    OSErr status = Gestalt('sysv', &version);
    g_os_version = version;
    if (status != noErr || version <= 0x1014) Abend_Appl(nullptr, CFSTR("ERROR_OS_VERSION"), status, 2029);

    MenuBarHandle menuBar = GetNewMBar(128);
    if (menuBar == nullptr) Abend_Appl(nullptr, CFSTR("ERROR_UNKNOWN"), MemError(), 2033);
    SetMenuBar(menuBar);
    DisposeHandle(menuBar);
    DrawMenuBar();
}

void End_Appl() {}

OSErr Start_Appleevent(const AppleEvent*, AppleEvent*, SRefCon) {
    // Only the first open-application or open-documents event opens the window; later ones return
    // noErr and do nothing.
    if (g_launched) return noErr;
    g_launched = true;
    if (ErrorCode err = Create_Mainwindow(); err != 0) Abend_Appl(nullptr, CFSTR("ERROR_UNKNOWN"), err, 3044);
    SetThemeCursor(kThemeArrowCursor);
    return noErr;
}
