/*
 * Brings the editor up before its event loop and down at its end. Start_Appl checks the system
 * version, installs the Apple-event handlers, sets the menu bar, registers the list and control
 * definitions, opens the preference file and launches the bundled agent when Find_Psn reports
 * nonzero for its signature. Each failure there goes to Abend_Appl with its own site code, except
 * a missing driver bundle, which only cautions. No layout window exists until Start_Appleevent
 * handles the first open event and picks US or JIS from the first device.
 */
#include "editor/start_appl.h"

#include "editor/host_keyboard.h"
#include "editor/keycontrol_cdef.h"
#include "editor/layout_window.h"

#include "core/driver_interface.h"
#include "core/keycode_tables.h"
#include "core/preffile_ops.h"
#include "framework/alerts.h"
#include "framework/apple_events.h"
#include "framework/event_loop.h"
#include "framework/list_control.h"
#include "framework/process_utilities.h"
#include "framework/window_data.h"

#include <toolbox/cf.h>
#include <toolbox/events.h>
#include <toolbox/folders.h>
#include <toolbox/gestalt.h>
#include <toolbox/launch_services_open.h>
#include <toolbox/memory.h>
#include <toolbox/menus.h>

#include <cstring>

Boolean g_opened = false;

void Start_Appl() {
    // Every event kind is accepted, and whatever was queued before start-up is discarded, so no
    // earlier click or key reaches the windows made later.
    SetEventMask(everyEvent);
    FlushEvents(everyEvent, 0);
    InitCursor();
    // The platform lets the host's keyboard drive the first simulated keyboard (the SDL display only).
    Connect_Host_Keyboard();

    SInt32 version = 0;
    OSErr status = Gestalt('sysv', &version);
    g_os_version = version;
    // The version is stored before it is checked; a failed Gestalt or a version at or below 0x1014
    // ends the application at site 2027.
    if (status != noErr || version <= 0x1014) Abend_Appl(200, 3, status, 2027);

    Check_Kext();

    ErrorCode err = Install_Appleevent();
    if (err) Abend_Appl(200, 2, err, 2035);

    // SetMenuBar takes its own copy of the list, so the handle from GetNewMBar is disposed right
    // after.
    MenuBarHandle menuBar = GetNewMBar(128);
    if (!menuBar) Abend_Appl(200, 2, MemError(), 2038);
    SetMenuBar(menuBar);
    DisposeHandle(menuBar);
    DrawMenuBar();

    if ((err = Register_Ldef(kListDefinitionId))) Abend_Appl(200, 2, err, 2045);
    if ((err = Regist_Cdef(kKeycontrolDefId))) Abend_Appl(200, 2, err, 2048);
    if ((err = Open_Preffile())) Abend_Appl(201, 1, err, 2052);

    CFURLRef agent = CFBundleCopyResourceURL(CFBundleGetMainBundle(), kAgentResourceName, kAgentResourceType, nullptr);
    // The agent URL is resolved first, so a missing resource ends the application with status 0
    // even when the agent already runs.
    if (!agent) Abend_Appl(200, 5, 0, 2057);
    if (Find_Psn(kAgentSignature, nullptr) != 0) {
        OSStatus launched = LSOpenCFURLRef(agent, nullptr);
        if (launched != noErr) {
            CFRelease(agent);
            Abend_Appl(200, 2, launched, 2061);
        }
    }
    CFRelease(agent);
}

// Module 5: the driver bundle in the system's kernel-extensions folder. Missing is only a caution.
void Check_Kext() {
    FSRef folder;
    // Failures to find the folder, to make its path and to append the bundle name end the
    // application with codes 5031, 5030 and 5028, all at site 5032.
    if (FSFindFolder(kSystemDomain, kKernelExtensionsFolderType, kDontCreateFolder, &folder) != noErr)
        Abend_Appl(200, 2, 5031, 5032);
    UInt8 path[1024];
    CFURLRef folderUrl = nullptr;
    if (FSRefMakePath(&folder, path, sizeof path) == noErr)
        folderUrl = CFURLCreateFromFileSystemRepresentation(nullptr, path, CFIndex(strlen(reinterpret_cast<char*>(path))), true);
    if (!folderUrl) Abend_Appl(200, 2, 5030, 5032);
    CFURLRef kextUrl = CFURLCreateCopyAppendingPathComponent(nullptr, folderUrl, CFSTR("Velkora.kext"), true);
    CFRelease(folderUrl);
    if (!kextUrl) Abend_Appl(200, 2, 5028, 5032);
    FSRef kext;
    // The bundle counts as present only when its path converts and FSPathMakeRef finds an item
    // there; the folder's path buffer is reused for it.
    bool present = CFURLGetFileSystemRepresentation(kextUrl, true, path, sizeof path) &&
                   FSPathMakeRef(path, &kext, nullptr) == noErr;
    CFRelease(kextUrl);
    if (!present) Caution_Appl(200, 6);
}

OSErr Start_Appleevent(const AppleEvent* event, AppleEvent* reply, SRefCon refcon) {
    if (g_opened) return noErr;
    g_opened = true;
    if (CursHandle watch = GetCursor(watchCursor)) SetCursor(*watch);
    SInt32 product = 0;
    Get_Deviceinfo_Byindex(0, nullptr, &product);
    // A product whose canonical layout is kLayoutJis gets the JIS window; any other result gets
    // the US one.
    ErrorCode err = Canonical_Layout(product) == kLayoutJis ? Create_Layoutwindow_Jis() : Create_Layoutwindow_Us();
    if (err) Abend_Appl(200, 2, err, 3051);
    InitCursor();
    return noErr;
}

// The preference file's messages: 2 the applied table was not stored (Apply can be tried again), 3 the changes
// made since the last store are lost (at the end).
enum : SInt16 { kPreffileMessages = 201, kNotStoredMessage = 2, kLostMessage = 3 };

Boolean Store_Preffile() {
    ErrorCode err = Apply_Preffile();
    if (err == 0) return true;
    Codes_Alert(kAlertCautionAlert, kPreffileMessages, kNotStoredMessage, err, 2107);
    return false;
}

void End_Appl() {
    // Every close handler hides or disposes of its window, so this ends.
    while (WindowRef window = FrontWindow()) {
        WindowData data;
        Get_Windowdata(window, &data);
        data.close(window);
    }
    // A failed close is reported with a stop alert, message 3 of list 201 at site 2119, and the
    // end goes on.
    if (ErrorCode err = Close_Preffile())
        Codes_Alert(kAlertStopAlert, kPreffileMessages, kLostMessage, err, 2119);
}
