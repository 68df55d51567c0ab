// Window records: the thirteen handler slots and the kind through which the event loop dispatches a window's
// events, the window-specific extension block, and the framework's default handlers. The editor keeps the
// record in a handle in the window's reference constant, the installer in window properties.
#pragma once

#include "core/error_stack.h"

#include <toolbox/carbon_events.h>
#include <toolbox/events.h>
#include <toolbox/windows.h>

#if VELKORA_VARIANT_EDITOR || VELKORA_VARIANT_INSTALLER

typedef ErrorCode (*CloseHandler)(WindowRef window);
typedef ErrorCode (*ActivateHandler)(WindowRef window, EventRecord* event, Boolean active);
typedef ErrorCode (*UpdateHandler)(WindowRef window, EventRecord* event);
typedef ErrorCode (*ClickHandler)(WindowRef window, EventRecord* event);
typedef ErrorCode (*MousemoveHandler)(WindowRef window, Point globalMouse);
typedef ErrorCode (*WindowmoveHandler)(WindowRef window, EventRecord* event);
typedef ErrorCode (*GrowHandler)(WindowRef window, EventRecord* event);
typedef ErrorCode (*ZoomHandler)(WindowRef window, WindowPartCode part);
typedef ErrorCode (*KeydownHandler)(WindowRef window, EventRecord* event);
typedef ErrorCode (*IdleHandler)(WindowRef window, EventRecord* event);
// Nothing in the framework calls the drop slot: windows receive drags through their own Drag Manager handlers.
typedef ErrorCode (*DropHandler)(WindowRef window);
typedef ErrorCode (*MenuselectHandler)(WindowRef window, SInt16 menu, SInt16 item);
typedef ErrorCode (*MakemenuHandler)(WindowRef window);

struct WindowData {
    CloseHandler close;
    ActivateHandler activate;
    UpdateHandler update;
    ClickHandler click;
    MousemoveHandler mousemove;
    WindowmoveHandler windowmove;
    GrowHandler grow;
    ZoomHandler zoom;
    KeydownHandler keydown;
    IdleHandler idle;
    DropHandler drop;
    MenuselectHandler menuselect;
    MakemenuHandler makemenu;
    SInt16 kind;
};

// Window kinds.
enum : SInt16 {
    kWindowkindNone = 0,
#if VELKORA_VARIANT_EDITOR
    kWindowkindLayoutJis = 1,
    kWindowkindLayoutUs = 2,
    kWindowkindDipswitch = 3,
    kWindowkindAbout = 4,
    kWindowkindUnregistered = 5,
#else
    kWindowkindInstaller = 1,
    kWindowkindAbout = 3,
    kWindowkindUnregistered = 15,
#endif
};

// Registers the window's handlers; null handlers get the defaults. 80032 / 80034 for a null window.
ErrorCode Set_Windowdata(WindowRef window, SInt16 kind, CloseHandler close, ActivateHandler activate,
                         UpdateHandler update, ClickHandler click, MousemoveHandler mousemove,
                         WindowmoveHandler windowmove, GrowHandler grow, ZoomHandler zoom, KeydownHandler keydown,
                         IdleHandler idle, DropHandler drop, MenuselectHandler menuselect, MakemenuHandler makemenu);
// A copy of the window's record; the defaults (kind 0 for no window, kWindowkindUnregistered for a window
// without record) when there is none. Nothing for a null out pointer.
void Get_Windowdata(WindowRef window, WindowData* out);
// Stores the window's extension block (copied).
ErrorCode Set_Windowextdata(WindowRef window, const void* data, long size);
// Copies the window's extension block into the buffer, which must be large enough for it.
ErrorCode Get_Windowextdata(WindowRef window, void* buffer);

#if VELKORA_VARIANT_EDITOR
// Disposes of the window's record and extension block and clears its reference constant.
void Dispose_Windowdata(WindowRef window);
// The window's kind: 0 for no window, 5 for a window without record.
SInt16 Get_Windowkind(WindowRef window);
// Installs a Carbon event handler on the window's target for one event type, the window as user data.
ErrorCode Install_Window_Event(WindowRef window, UInt32 eventClass, UInt32 eventKind, EventHandlerProcPtr handler);
// The command handler of every registered window: Preferences and Quit reach its menu-select handler as
// (128, 1000) and (128, 1001).
OSStatus Default_Command_Process(EventHandlerCallRef nextHandler, EventRef event, void* userData);
#endif

// The default handlers.
ErrorCode Default_Close(WindowRef window);
ErrorCode Default_Activate(WindowRef window, EventRecord* event, Boolean active);
ErrorCode Default_Update(WindowRef window, EventRecord* event);
ErrorCode Default_Click(WindowRef window, EventRecord* event);
ErrorCode Default_Mousemove(WindowRef window, Point globalMouse);
ErrorCode Default_Windowmove(WindowRef window, EventRecord* event);
ErrorCode Default_Grow(WindowRef window, EventRecord* event);
ErrorCode Default_Zoom(WindowRef window, WindowPartCode part);
ErrorCode Default_Keydown(WindowRef window, EventRecord* event);
ErrorCode Default_Idle(WindowRef window, EventRecord* event);
ErrorCode Default_Drop(WindowRef window);
ErrorCode Default_Menuselect(WindowRef window, SInt16 menu, SInt16 item);
ErrorCode Default_Makemenu(WindowRef window);

// The items of menu 128 that the editor's command handler turns Preferences and Quit into.
enum : SInt16 { kMenuitemPreferences = 1000, kMenuitemQuit = 1001 };

#endif
