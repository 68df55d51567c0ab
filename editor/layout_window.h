// The layout windows, US (kind 2) and JIS (kind 1): the keyboard in two panes, the key list, the apply, cancel
// and initialise buttons, the keys held down shown pressed while the editor is in front, and (US only) the DIP
// switches SW3 and SW4. One per run; apply, cancel and a confirmed close or quit end the editor.
#pragma once

#include "editor/layout_extdata.h"

#include <toolbox/events.h>

// Window ids and control ids of both windows.
enum : SInt16 {
    kLayoutWind = 128,
    kUsContentDlog = 20000, kUsPicture = 20000, kUsLabels = 20002,
    kUsApply = 20000, kUsCancel = 20001, kUsInit = 20002, kUsKeylist = 20003,
    kUsMainPane = 21400, kUsMainBase = 21000, kUsFnPane = 25400, kUsFnBase = 25000,
    kJisContentDlog = 10000, kJisPicture = 10000, kJisLabels = 10002,
    kJisApply = 10000, kJisCancel = 10001, kJisInit = 10002, kJisKeylist = 10003,
    kJisMainPane = 11400, kJisMainBase = 11000, kJisFnPane = 15400, kJisFnBase = 15000,
};
// The per-application preference holding the window's global port rectangle (8 bytes, host order).
#define kMainWindowRectKey CFSTR("MainWindowRect")

ErrorCode Create_Layoutwindow_Us();
ErrorCode Makecontent_Layoutwindow_Us(WindowRef window, GWorldPtr* pictGworld, GWorldPtr* keytopGworld,
                                      KeycontrolTable* keycontrols, KeycontrolTable* fnKeycontrols);
void Clearcontent_Layoutwindow_Us(WindowRef window);
void Dispose_Layoutwindow_Us(WindowRef window);
ErrorCode Close_Layoutwindow_Us(WindowRef window);
ErrorCode Click_Layoutwindow_Us(WindowRef window, EventRecord* event);
ErrorCode Keydown_Layoutwindow_Us(WindowRef window, EventRecord* event);
ErrorCode Idle_Layoutwindow_Us(WindowRef window, EventRecord* event);
ErrorCode Menuselect_Layoutwindow_Us(WindowRef window, SInt16 menu, SInt16 item);
ErrorCode Makemenu_Layoutwindow_Us(WindowRef window);
ErrorCode Change_Keycodetable_Layoutwindow_Us(WindowRef window);

ErrorCode Create_Layoutwindow_Jis();
ErrorCode Makecontent_Layoutwindow_Jis(WindowRef window);
void Clearcontent_Layoutwindow_Jis(WindowRef window);
void Dispose_Layoutwindow_Jis(WindowRef window);
ErrorCode Close_Layoutwindow_Jis(WindowRef window);
ErrorCode Click_Layoutwindow_Jis(WindowRef window, EventRecord* event);
ErrorCode Keydown_Layoutwindow_Jis(WindowRef window, EventRecord* event);
ErrorCode Idle_Layoutwindow_Jis(WindowRef window, EventRecord* event);
ErrorCode Menuselect_Layoutwindow_Jis(WindowRef window, SInt16 menu, SInt16 item);
ErrorCode Makemenu_Layoutwindow_Jis(WindowRef window);
ErrorCode Change_Keycodetable_Layoutwindow_Jis(WindowRef window);

// The US window's switches (the switch dialog's Part): SW3 shows Backspace (on) or Delete Forward (off); SW4 swaps
// Option and Command on both sides, each swapped key taking the default code of its new usage.
ErrorCode Dipsw3_Layoutwindow_Us(KeycontrolTable keycontrols, SInt16 sw3);
ErrorCode Dipsw4_Layoutwindow_Us(KeycontrolTable keycontrols, SInt16 sw4);
