// main of the editor and the installer (library framework_<variant>_main): the system's start of a bundled
// application (process table, resource files), then the application's start-up, the event loop until the end
// flag is set, and the application's end.
#include "framework/event_loop.h"

#include <toolbox/application.h>

#include <cstdio>

int main() {
    TbxApplicationStart start;
    if (OSErr err = TbxStartApplication(&start); err != noErr) {
        std::fprintf(stderr, "cannot start: %s (%d)\n", start.problem.c_str(), int(err));
        return 1;
    }
    Start_Appl();
    while (!g_appl_end) {
        EventRecord event;
        WaitNextEvent(everyEvent, &event, g_sleep, nullptr);
        Dispatch_Event(&event);
    }
    End_Appl();
    return 0;
}
