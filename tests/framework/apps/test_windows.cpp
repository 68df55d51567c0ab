/*
 * Builds the two windows the test applications share and logs every handler call they get, so a
 * test can read back where the event loop routed each event. Start_Test_Application installs the
 * Apple event handlers and the menu bar. Open_Test_Windows then opens Back before Front,
 * registering both with the same close, click, key and menu handlers. The two file-level pointers
 * track which windows are still open. closeWindow clears the matching pointer, so End_Appl and a
 * repeated Open_Test_Windows only ever touch live windows.
 */
#include "tests/framework/apps/test_windows.h"

#include "framework/apple_events.h"
#include "framework/event_loop.h"
#include "framework/menus.h"
#include "framework/window_data.h"
#include "tests/framework/apps/app_log.h"

#include <toolbox/memory.h>
#include <toolbox/menus.h>

namespace {

// Null once the window has been closed; Open_Test_Windows opens only when both are null, and
// End_Appl skips null ones.
WindowRef g_front = nullptr;
WindowRef g_back = nullptr;

// The pointer is cleared before disposing so that no later call reaches a disposed window; in the
// editor variant the registered window data goes first.
ErrorCode closeWindow(WindowRef window) {
    App_Log("close " + App_Title(window));
    if (window == g_front) g_front = nullptr;
    if (window == g_back) g_back = nullptr;
#if VELKORA_VARIANT_EDITOR
    Dispose_Windowdata(window);
#endif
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
    // The keydown line above is logged before App_Fatal ends the program, so a test still sees it.
    if (c == 'a') App_Fatal(-43, 2052);
    return 0;
}

ErrorCode menuWindow(WindowRef window, SInt16 menu, SInt16 item) {
    App_Log("menuselect " + App_Title(window) + " " + std::to_string(menu) + " " + std::to_string(item));
    // Close in the File menu takes the same path as the close box, so the globals are cleared here
    // too.
    if (menu == kMenuFile && item == 1) closeWindow(window);
    return 0;
}

// Only Front is given this make-menu handler; Back is registered with none and keeps the defaults.
ErrorCode makemenuFront(WindowRef) {
#if VELKORA_VARIANT_EDITOR
    Makeup_Menuitem(true, true, true, true, true, true, true, true, true);  // the editor's ninth is Preferences
#else
    Makeup_Menuitem(true, true, true, true, true, true, true, true);
#endif
    return 0;
}

WindowRef openWindow(short id, SInt16 kind, MakemenuHandler makemenu) {
    WindowRef window = GetNewCWindow(id, nullptr, kFirstWindowOfClass);
    // Failing to create the window ends the program, so nothing below runs with a null window.
    if (window == nullptr) App_Fatal(TbxLastWindowError(), 9001);
    if (ErrorCode err = Set_Windowdata(window, kind, closeWindow, nullptr, nullptr, clickWindow, nullptr, nullptr,
                                       nullptr, nullptr, keyWindow, nullptr, nullptr, menuWindow, makemenu);
        err != 0)
        App_Fatal(err, 9002);
    ShowWindow(window);
    return window;
}

}  // namespace

void Start_Test_Application() {
    if (ErrorCode err = Install_Appleevent(); err != 0) App_Fatal(err, 9003);
    MenuBarHandle bar = GetNewMBar(128);
    if (bar == nullptr) App_Fatal(TbxLastMenuError(), 9004);
    SetMenuBar(bar);
    DisposeHandle(bar);
    DrawMenuBar();
}

void Open_Test_Windows(SInt16 backKind, SInt16 frontKind) {
    if (g_front == nullptr && g_back == nullptr) {
        g_back = openWindow(129, backKind, nullptr);
        // Opened second, Front comes to lie in front of Back.
        g_front = openWindow(128, frontKind, makemenuFront);
    }
    App_Log("ready");
}

void End_Appl() {
    App_Log("end");
    if (g_front) closeWindow(g_front);
    if (g_back) closeWindow(g_back);
}
