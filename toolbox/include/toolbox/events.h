// Event Manager: the classic event record and its kinds, WaitNextEvent and friends, the mouse and the keyboard
// as the program sees them, the tick clock, the beep and the cursor.
//
// Input comes from the display (display.h): the SDL window's mouse and keyboard, or scripted input from the
// control channel (control_channel.h); both go through one queue of raw input. The Event Manager takes that raw
// input one step at a time, so a modal loop that polls StillDown / GetMouse sees every move of a drag, and turns
// button and key changes into events. WaitNextEvent waits on the run loop (runloop.h), which also serves the
// display, the control channel and the Apple-event port while the program sleeps.
//
// Event priority (as the classic Event Manager): activate events, then mouse and key events in the order they
// happened, then update events (front window first), then suspend/resume and mouse-moved events, then high-level
// events, then null events.
//
// An update or activate event names its window in `message`. Window records live below 4 GB (windows.h), so
// `(WindowRef)(uintptr_t)event.message` gives the window back exactly; TbxEventWindow does that cast.
#pragma once

#include <toolbox/apple_events.h>
#include <toolbox/quickdraw.h>
#include <toolbox/types.h>

// Event kinds (EventRecord.what). kHighLevelEvent (23) is in apple_events.h.
enum : EventKind {
    nullEvent = 0,
    mouseDown = 1,
    mouseUp = 2,
    keyDown = 3,
    keyUp = 4,
    autoKey = 5,
    updateEvt = 6,
    diskEvt = 7,
    activateEvt = 8,
    osEvt = 15,
};

typedef UInt16 EventMask;
enum : EventMask {
    mDownMask = 1 << mouseDown,
    mUpMask = 1 << mouseUp,
    keyDownMask = 1 << keyDown,
    keyUpMask = 1 << keyUp,
    autoKeyMask = 1 << autoKey,
    updateMask = 1 << updateEvt,
    diskMask = 1 << diskEvt,
    activMask = 1 << activateEvt,
    highLevelEventMask = 0x0400,
    osMask = 1 << osEvt,
    everyEvent = 0xFFFF,
};

// Message layouts.
enum : UInt32 {
    charCodeMask = 0x000000FF,    // key events: the character code
    keyCodeMask = 0x0000FF00,     // key events: the virtual key code
    osEvtMessageMask = 0xFF000000,  // osEvt: the kind of OS event in the high byte
    mouseMovedMessage = 0x00FA,
    suspendResumeMessage = 0x0001,
    resumeFlag = 1,               // osEvt suspend/resume: set for resume
    convertClipboardFlag = 2,
};

// Modifiers (EventRecord.modifiers). btnState is set while the mouse button is UP.
enum : EventModifiers {
    activeFlag = 0x0001,
    btnState = 0x0080,
    cmdKey = 0x0100,
    shiftKey = 0x0200,
    alphaLock = 0x0400,
    optionKey = 0x0800,
    controlKey = 0x1000,
    rightShiftKey = 0x2000,
    rightOptionKey = 0x4000,
    rightControlKey = 0x8000,
};

enum : OSErr { evtNotEnb = 1 };

// The keyboard as a bit map of virtual key codes: key k is bit (k mod 8) of byte (k div 8).
typedef UInt32 KeyMap[4];
typedef UInt8 KeyMapByteArray[16];

// ---- Getting events ----
// Waits up to `sleep` ticks for an event of the mask; a null event when none came (false). With a mouse region
// (global coordinates) a mouse-moved osEvt is reported when the mouse is outside it; with none, never.
Boolean WaitNextEvent(EventMask eventMask, EventRecord* theEvent, UInt32 sleep, RgnHandle mouseRgn);
// WaitNextEvent without waiting.
Boolean GetNextEvent(EventMask eventMask, EventRecord* theEvent);
// Like GetNextEvent but leaves the event where it is (the next call returns it again).
Boolean EventAvail(EventMask eventMask, EventRecord* theEvent);
// Removes the queued mouse and key events of whichMask, up to the first event of stopMask.
void FlushEvents(EventMask whichMask, EventMask stopMask);
// The system event mask: kinds outside it are not queued (initially everything but key-up).
void SetEventMask(EventMask theMask);
// Queues an event of the given kind (mouse, key, disk, osEvt) with the current mouse and modifiers.
// evtNotEnb when the kind is outside the system event mask.
OSErr PostEvent(EventKind eventNum, UInt32 eventMsg);

// ---- The mouse ----
Boolean Button();
// True while the button is down and no mouse event waits in the queue.
Boolean StillDown();
// As StillDown, and removes the waiting mouse-up event when there is one.
Boolean WaitMouseUp();
// Waits while the button is down until the mouse moves away from initialMouse (global) by a few pixels: true.
// False when the button is released first.
Boolean WaitMouseMoved(Point initialMouse);
// The mouse position in the current port's local coordinates.
void GetMouse(Point* mouseLoc);
void GetGlobalMouse(Point* globalMouse);

// ---- The keyboard ----
void GetKeys(KeyMap theKeys);
// The modifiers now (cmdKey, shiftKey, ...; btnState is not included).
UInt32 GetCurrentKeyModifiers();
// True when the event is a key-down with the command key and the character `test`.
Boolean IsCmdChar(const EventRecord* event, short test);

// ---- Time ----
// Ticks (1/60 s) since the process started.
UInt32 TickCount();
// Waits numTicks ticks, serving the display and the control channel meanwhile.
void Delay(unsigned long numTicks, unsigned long* finalTicks);
UInt32 GetDblTime();
UInt32 GetCaretTime();

// ---- The beep ----
// Audible through the SDL display where it has an audio device; always counted.
void SysBeep(short duration);

// ---- Cursors ----
typedef UInt16 Bits16[16];
struct Cursor {
    Bits16 data;
    Bits16 mask;
    Point hotSpot;
};
typedef Cursor* CursPtr;
typedef CursPtr* CursHandle;

enum : short { iBeamCursor = 1, crossCursor = 2, plusCursor = 3, watchCursor = 4 };

// The arrow cursor, shown.
void InitCursor();
void SetCursor(const Cursor* crsr);
// The built-in cursors 1 to 4 as handles that stay valid for the process's life; null for other ids.
CursHandle GetCursor(short cursorID);
void HideCursor();
void ShowCursor();
void ObscureCursor();

typedef UInt32 ThemeCursor;
enum : ThemeCursor {
    kThemeArrowCursor = 0,
    kThemeCopyArrowCursor = 1,
    kThemeAliasArrowCursor = 2,
    kThemeContextualMenuArrowCursor = 3,
    kThemeIBeamCursor = 4,
    kThemeCrossCursor = 5,
    kThemePlusCursor = 6,
    kThemeWatchCursor = 7,
    kThemeClosedHandCursor = 8,
    kThemeOpenHandCursor = 9,
    kThemePointingHandCursor = 10,
    kThemeCountingUpHandCursor = 11,
    kThemeCountingDownHandCursor = 12,
    kThemeCountingUpAndDownHandCursor = 13,
    kThemeSpinningCursor = 14,
};
enum : OSStatus { themeBadCursorIndexErr = -30565 };
// Arrow, watch, I-beam, cross and plus have their own shapes; the other theme cursors show as the arrow.
OSStatus SetThemeCursor(ThemeCursor inCursor);

// ---- The platform side (not Carbon calls) ----
// Starts the GUI of this process once: the screen and its display back end, the control channel. Every GUI
// call does it on first use.
void TbxGUIStart();
// How many times SysBeep has been called in this process.
UInt32 TbxSysBeepCount();
// The theme cursor shown now (kThemeArrowCursor after InitCursor; 0xFFFFFFFF for a cursor set by SetCursor).
ThemeCursor TbxCurrentThemeCursor();
// Serves the display, the control channel and the Apple-event port for at most `seconds` (returns as soon as
// something was served). For modal loops that wait for input without taking events.
void TbxServeEvents(double seconds);
// The window an update or activate event names (see the top of this header).
struct OpaqueWindowPtr;
inline OpaqueWindowPtr* TbxEventWindow(const EventRecord* event) {
    return event ? reinterpret_cast<OpaqueWindowPtr*>(uintptr_t(event->message)) : nullptr;
}
// Used by the Window Manager: queue an update or activate event check. Activate events are queued in order;
// update events are found by looking at the windows' update regions (TbxSetUpdateEventSource).
void TbxPostActivateEvent(OpaqueWindowPtr* window, bool activate);
// Drops queued activate events of a window that goes away.
void TbxForgetWindowEvents(OpaqueWindowPtr* window);
// The Window Manager's update-event source: returns the front-most window with a pending update (or null).
void TbxSetUpdateEventSource(OpaqueWindowPtr* (*source)());
