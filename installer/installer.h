// Velkora Installer: the start-up, the installer window with its choice between install and uninstall, the install
// flow (the package for the running system handed to the system's package installer) and the uninstall flow.
#pragma once

#include "core/error_stack.h"

#include <toolbox/apple_events.h>
#include <toolbox/cf.h>
#include <toolbox/dialogs.h>
#include <toolbox/events.h>
#include <toolbox/windows.h>

// Set when the first open-application or open-documents event has opened the installer window; never cleared.
extern Boolean g_launched;

// The installer window (dialog 128) and its items.
enum : SInt16 {
    kMainwindowDialogId = 128,
    kWaitsheetDialogId = 130,
    kMainitemExec = 1,
    kMainitemCancel = 2,
    kMainitemPopup = 3,
    kMainitemMessage = 4,
    kMainitemVersion = 5,
};
// The pop-up's values.
enum : SInt16 { kChoiceInstall = 1, kChoiceUninstall = 2 };

// Creates, fills and shows the installer window: 100023, 100041, 100046, 100049 on failure.
ErrorCode Create_Mainwindow();
// Version text, install as the initial choice, default and cancel items: 102025, 102027, 102034, 102045.
ErrorCode Makecontent_Mainwindow(DialogRef dialog);
// Sets the pop-up to the value and item 4 to its description: 102066, 102073.
ErrorCode Change_Popup_Mainwindow(DialogRef dialog, SInt16 value);
ErrorCode Clearcontent_Mainwindow(DialogRef dialog);
// Carries out the pop-up's choice: what Install_Script returns, 0 after the uninstall flow, 100179 otherwise.
ErrorCode Exec_Install_Mainwindow(DialogRef dialog);

ErrorCode Close_Mainwindow(WindowRef window);
ErrorCode Dispose_Mainwindow(WindowRef window);
ErrorCode Click_Mainwindow(WindowRef window, EventRecord* event);
ErrorCode Keydown_Mainwindow(WindowRef window, EventRecord* event);
ErrorCode Menuselect_Mainwindow(WindowRef window, SInt16 menu, SInt16 item);
ErrorCode Makemenu_Mainwindow(WindowRef window);

// The install flow: the package for the system version opened with the system's package installer behind the
// wait sheet, then the domain "morvane.Olt" emptied. Its failures are fatal; returns 0.
ErrorCode Install_Script();
// The uninstall flow; the caller goes on whatever happened there.
void Uninstall_Script();

// Removes every key of a preference domain for the current user and any host and writes the domain out.
void Clear_Domain(CFStringRef domain);

// The package for a system version (BCD, 0x1068 for 10.6.8): its subfolder of the bundle's resources and its
// extension.
void Get_Package_Choice(SInt32 osVersion, CFStringRef* subfolder, CFStringRef* extension);
