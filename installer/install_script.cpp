// The install flow (module 600): the package for the running system, found in the installer's bundle, handed to
// the system's package installer behind the wait sheet; then the domain "morvane.Olt" emptied.
#include "installer/installer.h"

#include "framework/alerts.h"
#include "framework/event_loop.h"

#include <toolbox/carbon_events.h>
#include <toolbox/launch_services_open.h>
#include <toolbox/processes.h>

namespace {

// Up to five turns of the event loop, two seconds each, until another process is in front.
void Wait_Package_Installer() {
    ProcessSerialNumber self;
    if (GetCurrentProcess(&self) != noErr) return;
    for (int turn = 0; turn < 5; ++turn) {
        RunCurrentEventLoop(2.0);
        ProcessSerialNumber front;
        Boolean same = false;
        if (GetFrontProcess(&front) != noErr) return;
        if (SameProcess(&front, &self, &same) != noErr || !same) return;
    }
}

}  // namespace

// Removes every key of a domain for the current user and any host and writes the domain out.
void Clear_Domain(CFStringRef domain) {
    CFArrayRef keys = CFPreferencesCopyKeyList(domain, kCFPreferencesCurrentUser, kCFPreferencesAnyHost);
    if (keys == nullptr) return;
    CFPreferencesSetMultiple(nullptr, keys, domain, kCFPreferencesCurrentUser, kCFPreferencesAnyHost);
    CFRelease(keys);
    CFPreferencesSynchronize(domain, kCFPreferencesCurrentUser, kCFPreferencesAnyHost);
}

void Get_Package_Choice(SInt32 osVersion, CFStringRef* subfolder, CFStringRef* extension) {
    if (osVersion < 0x1040) {
        *subfolder = CFSTR("10_1");
        *extension = CFSTR("pkg");
    } else if (osVersion <= 0x104F) {
        *subfolder = CFSTR("10_4");
        *extension = CFSTR("mpkg");
    } else if (osVersion <= 0x105F) {
        *subfolder = CFSTR("10_4");
        *extension = CFSTR("pkg");
    } else {
        *subfolder = CFSTR("10_6");
        *extension = CFSTR("pkg");
    }
}

ErrorCode Install_Script() {
    CFStringRef subfolder = nullptr, extension = nullptr;
    Get_Package_Choice(g_os_version, &subfolder, &extension);
    CFURLRef package = CFBundleCopyResourceURL(CFBundleGetMainBundle(), CFSTR("Velkora"), extension, subfolder);
    if (package == nullptr) Abend_Appl(nullptr, CFSTR("ERROR_FILE_NOT_FOUND"), 0, 600068);

    WindowRef front = FrontWindow();  // the installer window, before the sheet exists
    DialogRef sheet = GetNewDialog(kWaitsheetDialogId, nullptr, kFirstWindowOfClass);
    if (sheet == nullptr) Abend_Appl(nullptr, CFSTR("ERROR_UNKNOWN"), 600074, 600075);
    if (OSStatus status = ShowSheetWindow(GetDialogWindow(sheet), front); status != noErr)
        Abend_Appl(nullptr, CFSTR("ERROR_UNKNOWN"), status, 600075);

    OSStatus status = LSOpenCFURLRef(package, nullptr);
    CFRelease(package);
    if (status != noErr) Abend_Appl(nullptr, CFSTR("ERROR_UNKNOWN"), status, 600079);

    Wait_Package_Installer();

    HideSheetWindow(GetDialogWindow(sheet));
    DisposeDialog(sheet);

    Clear_Domain(CFSTR("morvane.Olt"));
    return 0;
}
