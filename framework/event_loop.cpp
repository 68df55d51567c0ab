// The event loop's dispatch (module 1: menu-command dispatch), the end flag, suspend and resume.
#include "framework/event_loop.h"

#if VELKORA_VARIANT_EDITOR || VELKORA_VARIANT_INSTALLER

#include "framework/about_dialog.h"
#include "framework/alerts.h"
#include "framework/key_events.h"
#include "framework/menus.h"
#include "framework/window_data.h"

#include <toolbox/apple_events.h>
#include <toolbox/menus.h>

#if VELKORA_VARIANT_EDITOR
#include <toolbox/cf.h>
#include <toolbox/launch_services_open.h>
#include <toolbox/scrap.h>
#endif

// Set by Set_Endflag from the 'quit' and 'pdoc' handlers.
Boolean g_appl_end = false;
#if VELKORA_VARIANT_EDITOR
// The loop's sleep value: 5 while the editor is in front, 60 once suspended; the installer always
// uses 60.
UInt32 g_sleep = 5;
#else
UInt32 g_sleep = 60;
#endif
SInt32 g_os_version = 0;

void Set_Endflag() { g_appl_end = true; }

namespace {

#if VELKORA_VARIANT_EDITOR
// The licence document: the application's resource "License.rtf", opened with its default application. A missing
// document or a failed open is not an error.
void openLicense() {
    CFBundleRef bundle = CFBundleGetMainBundle();
    if (bundle == nullptr) return;
    CFURLRef license = CFBundleCopyResourceURL(bundle, CFSTR("License"), CFSTR("rtf"), nullptr);
    if (license == nullptr) return;
    LSOpenCFURLRef(license, nullptr);
    CFRelease(license);
}
#endif

// The record belongs to the window under the mouse, which may be null or have no record; the
// framework's default handlers cover those cases.
void mouseDownEvent(EventRecord* event, WindowRef front) {
    WindowRef window = nullptr;
    WindowPartCode part = FindWindow(event->where, &window);
    WindowData record;
    Get_Windowdata(window, &record);
    switch (part) {
    case inMenuBar: {
        WindowData frontRecord;
        // The front window sets up the menu states before MenuSelect tracks the menus, so the
        // items are enabled for that window.
        Get_Windowdata(front, &frontRecord);
        frontRecord.makemenu(front);
        Shortcut_Event(front, MenuSelect(event->where));
        break;
    }
    case inContent:
        // A window that is not in front is not brought there by a click.
        if (window == front)
            record.click(window, event);
        else
            SysBeep(0);
        break;
    case inDrag: record.windowmove(window, event); break;
    case inGrow: record.grow(window, event); break;
    case inGoAway:
        // Both the close box and the zoom box are tracked first; the handler runs only if the
        // mouse is released inside the box.
        if (TrackGoAway(window, event->where)) record.close(window);
        break;
    case inZoomIn:
    case inZoomOut:
        if (TrackBox(window, event->where, part)) record.zoom(window, part);
        break;
    default: break;
    }
}

void keyDownEvent(EventRecord* event, WindowRef front) {
    WindowData record;
    Get_Windowdata(front, &record);
    // Command-period is the cancel key of every window (as Escape is), not a menu command: it goes to the window.
    bool commandPeriod = (event->modifiers & cmdKey) && Convert_Eventto_Char(event) == kCharEscape;
    if ((event->modifiers & cmdKey) && !commandPeriod) {
        // Any other command key goes to the menus only, also when no item has it.
        record.makemenu(front);
        Shortcut_Event(front, long(MenuEvent(event)));
    } else {
        record.keydown(front, event);
    }
}

// On activation the menu bar is rebuilt and the window's menu states are set before its controls
// are activated; deactivation touches only the controls.
void activateEvent(EventRecord* event) {
    WindowRef window = TbxEventWindow(event);
    WindowData record;
    Get_Windowdata(window, &record);
    if (event->modifiers & activeFlag) {
        Makeup_Menubar();
        record.makemenu(window);
        record.activate(window, event, true);
    } else {
        record.activate(window, event, false);
    }
}

void operatingSystemEvent(EventRecord* event, WindowRef front) {
    // The message type sits in the high byte of the message, hence the mask and the shift by 24.
    switch ((event->message & osEvtMessageMask) >> 24) {
    case suspendResumeMessage:
        if (event->message & resumeFlag)
            Resume_Event(front, event);
        else
            Suspend_Event(front, event);
        break;
    case mouseMovedMessage: {
        WindowData record;
        Get_Windowdata(front, &record);
        record.mousemove(front, event->where);
        break;
    }
    default: break;
    }
}

}  // namespace

// Each event is routed to a handler slot of a window record. Updates and activates go to the
// event's own window; null, key, mouse-moved and menu events go to the front window; mouse downs
// go to the window under the mouse.
void Dispatch_Event(EventRecord* event) {
    WindowRef front = FrontWindow();
    switch (event->what) {
    case nullEvent: {
        WindowData record;
        Get_Windowdata(front, &record);
        record.idle(front, event);
        break;
    }
    case mouseDown: mouseDownEvent(event, front); break;
    case keyDown:
    case autoKey: keyDownEvent(event, front); break;
    case updateEvt: {
        WindowRef window = TbxEventWindow(event);
        WindowData record;
        Get_Windowdata(window, &record);
        record.update(window, event);
        break;
    }
    case activateEvt: activateEvent(event); break;
    case osEvt: operatingSystemEvent(event, front); break;
    // Apple events go to the handlers that Install_Appleevent put in place.
    case kHighLevelEvent: AEProcessAppleEvent(event); break;
    default: break;
    }
}

// The high 16 bits carry the menu ID and the low 16 bits the item: 0x00800003 gives menu 128, item
// 3. A menu of 0 means nothing was chosen, and nothing is done.
ErrorCode Shortcut_Event(WindowRef window, long result) {
    SInt16 menu = SInt16((result >> 16) & 0xFFFF);
    SInt16 item = SInt16(result & 0xFFFF);
    if (menu == kMenuApplication) {
        if (item == 1) {
            // A failing About box ends the program with its code and the location code.
            if (ErrorCode err = Show_Aboutdialog(); err != 0) {
#if VELKORA_VARIANT_EDITOR
                Abend_Appl(200, 2, err, 1141);
#else
                Abend_Appl(nullptr, CFSTR("ERROR_UNKNOWN"), err, 1145);
#endif
            }
        }
#if VELKORA_VARIANT_EDITOR
    } else if (menu == kMenuHelp) {
        if (item == 1) openLicense();
#endif
    } else if (menu != 0) {
        WindowData record;
        Get_Windowdata(window, &record);
        record.menuselect(window, menu, item);
    }
    // The highlighted menu title is always unhighlighted, even when nothing was chosen.
    HiliteMenu(0);
    return 0;
}

#if VELKORA_VARIANT_EDITOR

void Resume_Event(WindowRef window, EventRecord* event) {
    InitCursor();
    // On resume the editor takes the system scrap into TextEdit's and shortens the sleep again.
    TEFromScrap();
    g_sleep = 5;
}

void Suspend_Event(WindowRef window, EventRecord* event) {
    g_sleep = 60;
    // On suspend, TextEdit's scrap goes to the system scrap only when it holds something.
    if (TEGetScrapLength() > 0) TEToScrap();
}

#else

void Resume_Event(WindowRef window, EventRecord* event) {
    SetThemeCursor(kThemeArrowCursor);
    // The installer keeps the same sleep in front and in the background, and only resets the
    // cursor on resume.
    g_sleep = 60;
}

void Suspend_Event(WindowRef window, EventRecord* event) { g_sleep = 60; }

#endif

#endif
