// The editor variant's test application: the framework's event loop with two registered document windows
// ("Front", kind 2, in front, and "Back", kind 1), whose handlers log what reaches them.
//   Front's make-menu handler enables About, Close, Quit, Preferences and every Edit item.
//   Keys in a window: "a" ends the program through Abend_Appl('STR#' 200/2, error -43, where 2052).
//   The close box and Close in the File menu dispose of the window.
#include "framework/about_dialog.h"
#include "framework/alerts.h"
#include "framework/apple_events.h"
#include "framework/event_loop.h"
#include "framework/list_control.h"
#include "framework/menus.h"
#include "framework/window_data.h"
#include "tests/framework/apps/app_log.h"

#include <toolbox/memory.h>
#include <toolbox/menus.h>

namespace {

WindowRef g_front = nullptr;
WindowRef g_back = nullptr;

ErrorCode closeWindow(WindowRef window) {
    App_Log("close " + App_Title(window));
    if (window == g_front) g_front = nullptr;
    if (window == g_back) g_back = nullptr;
    Dispose_Windowdata(window);
    DisposeWindow(window);
    return 0;
}

ErrorCode clickWindow(WindowRef window, EventRecord*) {
    App_Log("click " + App_Title(window));
    return 0;
}

ErrorCode keyWindow(WindowRef window, EventRecord* event) {
    char c = char(event->message & charCodeMask);
    App_Log("keydown " + App_Title(window) + " " + std::to_string(int(UInt8(c))));
    if (c == 'a') Abend_Appl(200, 2, -43, 2052);
    return 0;
}

ErrorCode menuWindow(WindowRef window, SInt16 menu, SInt16 item) {
    App_Log("menuselect " + App_Title(window) + " " + std::to_string(menu) + " " + std::to_string(item));
    if (menu == kMenuFile && item == 1) closeWindow(window);
    return 0;
}

ErrorCode makemenuFront(WindowRef window) {
    Makeup_Menuitem(true, true, true, true, true, true, true, true, true);
    return 0;
}

WindowRef openWindow(short id, SInt16 kind, MakemenuHandler makemenu) {
    WindowRef window = GetNewCWindow(id, nullptr, kFirstWindowOfClass);
    if (window == nullptr) Abend_Appl(200, 2, TbxLastWindowError(), 9001);
    if (ErrorCode err = Set_Windowdata(window, kind, closeWindow, nullptr, nullptr, clickWindow, nullptr, nullptr,
                                       nullptr, nullptr, keyWindow, nullptr, nullptr, menuWindow, makemenu);
        err != 0)
        Abend_Appl(200, 2, err, 9002);
    ShowWindow(window);
    return window;
}

}  // namespace

void Start_Appl() {
    g_os_version = Get_Osversion();
    if (ErrorCode err = Install_Appleevent(); err != 0) Abend_Appl(200, 2, err, 9003);
    MenuBarHandle bar = GetNewMBar(128);
    if (bar == nullptr) Abend_Appl(200, 2, TbxLastMenuError(), 9004);
    SetMenuBar(bar);
    DisposeHandle(bar);
    DrawMenuBar();
    if (ErrorCode err = Register_Ldef(kListDefinitionId); err != 0) Abend_Appl(200, 2, err, 9005);
    App_Log("start");
}

OSErr Start_Appleevent(const AppleEvent*, AppleEvent*, SRefCon) {
    if (g_front == nullptr && g_back == nullptr) {
        g_back = openWindow(129, kWindowkindLayoutJis, nullptr);
        g_front = openWindow(128, kWindowkindLayoutUs, makemenuFront);
    }
    App_Log("ready");
    return noErr;
}

void End_Appl() {
    App_Log("end");
    if (g_front) closeWindow(g_front);
    if (g_back) closeWindow(g_back);
}
