// The Event Manager: the program's view of the mouse and keyboard, built by taking raw input one step at a
// time, the event queues, and WaitNextEvent on the run loop.
#include "events_internal.h"

#include <toolbox/control_channel.h>
#include <toolbox/display.h>
#include <toolbox/processes.h>
#include <toolbox/runloop.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <deque>

namespace {

// Initialised when the program starts, so TickCount counts from close to zero.
const double g_processStart = TbxMonotonicSeconds();

struct ActivateRequest {
    OpaqueWindowPtr* window;
    bool activate;
};

// All Event Manager state lives here. The mouse is in global coordinates, and keys holds one bit
// per key code. The default systemMask excludes key-up, so postInput drops key-up events until
// SetEventMask enables them.
struct EventState {
    Point mouse{0, 0};
    bool button = false;
    UInt16 modifiers = 0;
    KeyMapByteArray keys{};
    std::deque<EventRecord> inputEvents;  // mouse, key and disk events in the order they happened
    std::deque<EventRecord> osEvents;     // suspend and resume
    std::deque<ActivateRequest> activates;
    EventMask systemMask = EventMask(everyEvent & ~keyUpMask);
    // Polled by getEvent each time an update event is wanted. It returns a window that needs
    // updating, or null. Update events are never queued.
    OpaqueWindowPtr* (*updateSource)() = nullptr;
    UInt32 beeps = 0;
    bool started = false;
};

// A function-local static is built on first use, so code running during static initialisation
// still finds the state constructed.
EventState& state() {
    static EventState s;
    return s;
}

// A high-level event has its own mask bit. Every other kind maps to bit `what`, so keyDown (3)
// tests 1 << 3, and kinds of 16 or more never match.
bool inMask(EventKind what, EventMask mask) {
    if (what == kHighLevelEvent) return (mask & highLevelEventMask) != 0;
    return what < 16 && (mask & (1u << what)) != 0;
}

EventRecord makeRecord(EventKind what, UInt32 message) {
    EventState& s = state();
    EventRecord record{};
    record.what = what;
    record.message = message;
    record.when = TickCount();
    record.where = s.mouse;
    // The button-state bit is set while the button is up and clear while it is held.
    record.modifiers = EventModifiers(s.modifiers | (s.button ? 0 : btnState));
    return record;
}

void postInput(EventKind what, UInt32 message) {
    EventState& s = state();
    // An event kind disabled in the system mask is dropped, not kept for later.
    if (!inMask(what, s.systemMask)) return;
    s.inputEvents.push_back(makeRecord(what, message));
}

// Byte code >> 3 and bit code & 7 hold the key's state, so code 0x37 is byte 6, bit 0x80.
void setKey(UInt8 code, bool down) {
    UInt8& byte = state().keys[code >> 3];
    UInt8 bit = UInt8(1u << (code & 7));
    byte = down ? UInt8(byte | bit) : UInt8(byte & ~bit);
}

void noteFocus(bool in) {
    // A repeated report of the same focus state posts nothing, so one focus change gives one
    // suspend or resume event.
    if (TbxDisplayHasFocus() == in) return;
    TbxDisplayNoteFocus(in);
    if (in && TbxProcessIsRegistered()) {
        ProcessSerialNumber self{0, kCurrentProcess};
        SetFrontProcess(&self);
    }
    if (inMask(osEvt, state().systemMask))
        state().osEvents.push_back(makeRecord(osEvt, (UInt32(suspendResumeMessage) << 24) | (in ? UInt32(resumeFlag) : 0u)));
}

// Installed as the display's close hook. It sends the program a quit Apple event without waiting
// for a reply, and a failure is only printed.
void askToQuit() {
    ProcessSerialNumber self{0, kCurrentProcess};
    AEAddressDesc address;
    if (AECreateDesc(typeProcessSerialNumber, &self, sizeof self, &address) != noErr) return;
    AppleEvent quit;
    OSErr err = AECreateAppleEvent(kCoreEventClass, kAEQuitApplication, &address, kAutoGenerateReturnID,
                                   kAnyTransactionID, &quit);
    AEDisposeDesc(&address);
    if (err != noErr) return;
    err = AESend(&quit, nullptr, kAENoReply, kAENormalPriority, kAEDefaultTimeout, nullptr, nullptr);
    AEDisposeDesc(&quit);
    if (err != noErr) std::fprintf(stderr, "tbx: the window was closed but the program cannot be asked to quit (%d)\n", err);
}

// Serves what is ready on the run loop (display input, the control channel, Apple events) without waiting.
void serveReady() { TbxRunLoopRun(0); }

// Waits at most `seconds` for something to happen on the run loop.
void waitForSomething(double seconds) {
    // A timeout of zero or less returns at once; WaitNextEvent relies on this when its deadline
    // has passed.
    if (seconds <= 0) return;
    // When the run loop reports it finished without waiting, a sleep of at most 10 ms keeps
    // looping callers from spinning. With 2 s left it sleeps 0.01 s and the caller tries again.
    if (TbxRunLoopRun(seconds, true) == kTbxRunLoopFinished) ::usleep(useconds_t(std::min(seconds, 0.01) * 1e6));
}

// Returns the oldest queued input event that matches the mask. Events that do not match stay in
// order. When nothing matches it takes one raw input and scans again, and it stops only when raw
// input runs out.
bool findInput(EventMask mask, bool remove, EventRecord* event) {
    EventState& s = state();
    for (;;) {
        for (auto it = s.inputEvents.begin(); it != s.inputEvents.end(); ++it) {
            if (!inMask(it->what, mask)) continue;
            if (event) *event = *it;
            // erase invalidates the iterator, but the function returns at once without using it
            // again.
            if (remove) s.inputEvents.erase(it);
            return true;
        }
        if (!TbxTakeEventInputStep()) return false;
    }
}

// Looks for events in this order: activate, input, update, operating-system, high-level. Update
// events come from updateSource and Apple events are only peeked, so neither is removed here
// whatever `remove` says.
bool getEvent(EventMask mask, EventRecord* event, bool remove) {
    EventState& s = state();
    if (mask & activMask) {
        if (!s.activates.empty()) {
            ActivateRequest request = s.activates.front();
            if (remove) s.activates.pop_front();
            if (event) {
                *event = makeRecord(activateEvt, UInt32(uintptr_t(request.window)));
                // activeFlag is set for an activation and cleared for a deactivation. The message
                // holds the window pointer's value.
                event->modifiers = EventModifiers((event->modifiers & ~activeFlag) | (request.activate ? activeFlag : 0));
            }
            return true;
        }
    }
    if (findInput(mask, remove, event)) return true;
    if ((mask & updateMask) && s.updateSource) {
        if (OpaqueWindowPtr* window = s.updateSource()) {
            if (event) *event = makeRecord(updateEvt, UInt32(uintptr_t(window)));
            return true;
        }
    }
    if ((mask & osMask) && !s.osEvents.empty()) {
        if (event) *event = s.osEvents.front();
        if (remove) s.osEvents.pop_front();
        return true;
    }
    if (mask & highLevelEventMask) {
        EventRecord record;
        if (TbxPeekAppleEvent(&record)) {
            if (event) *event = record;
            return true;
        }
    }
    return false;
}

void nullEventRecord(EventRecord* event) {
    if (event) *event = makeRecord(nullEvent, 0);
}

// A queued mouse-down or mouse-up means the button has changed since the state the program last
// saw.
bool mouseEventQueued() {
    for (const EventRecord& e : state().inputEvents)
        if (e.what == mouseDown || e.what == mouseUp) return true;
    return false;
}

// One step of a modal mouse loop: serve the world, wait briefly when no input is queued, take one input step.
// A loop that waits for the pointer while the button is held (a drag between mouse-down and mouse-up on the
// control channel) is idle too.
void modalStep() {
    TbxGUIStart();
    serveReady();
    if (TbxPendingInput() == 0) {
        TbxUpdateScreen();
        // While the button is held and no mouse event is queued, the loop is waiting on the user,
        // so the control channel gets its idle call.
        if (state().button && !mouseEventQueued()) TbxControlChannelIdle();
        waitForSomething(0.01);
    }
    TbxTakeEventInputStep();
}

}  // namespace

// Applies one raw input to the state and queues any event it produces. It returns false only when
// no raw input is waiting. The modifiers are taken from every input, including Modifiers inputs,
// which post nothing.
bool TbxTakeEventInputStep() {
    TbxInputEvent input;
    if (!TbxTakeInput(&input)) return false;
    EventState& s = state();
    s.modifiers = input.modifiers;
    switch (input.kind) {
    case TbxInputKind::MouseMove:
        s.mouse = input.where;
        break;
    case TbxInputKind::MouseDown:
        s.mouse = input.where;
        s.button = true;
        // The event is posted after the position and button are updated, because makeRecord reads
        // both from the state.
        postInput(mouseDown, 0);
        break;
    case TbxInputKind::MouseUp:
        s.mouse = input.where;
        s.button = false;
        postInput(mouseUp, 0);
        break;
    case TbxInputKind::KeyDown:
    case TbxInputKind::AutoKey:
        setKey(input.keyCode, true);
        postInput(input.kind == TbxInputKind::KeyDown ? keyDown : autoKey,
                  (UInt32(input.keyCode) << 8) | input.charCode);
        break;
    case TbxInputKind::KeyUp:
        setKey(input.keyCode, false);
        postInput(keyUp, (UInt32(input.keyCode) << 8) | input.charCode);
        break;
    case TbxInputKind::FocusIn:
    case TbxInputKind::FocusOut:
        noteFocus(input.kind == TbxInputKind::FocusIn);
        break;
    case TbxInputKind::Modifiers:
        break;
    }
    return true;
}

// Runs its body once. It starts the display and control channel, registers a "beeps" command that
// replies with the beep count, and hooks window closing to askToQuit.
void TbxGUIStart() {
    EventState& s = state();
    if (s.started) return;
    s.started = true;
    TbxEnsureDisplay();
    TbxControlChannelStart();
    TbxRegisterControlCommand("beeps", [](const nlohmann::json&, nlohmann::json& reply) {
        reply["beeps"] = state().beeps;
    });
    TbxSetDisplayCloseHook(askToQuit);
    Rect screen = TbxScreenBounds();
    // Point is vertical first, so a 768 by 1024 screen starts the mouse at v 384, h 512.
    s.mouse = Point{short(screen.bottom / 2), short(screen.right / 2)};
}

Boolean WaitNextEvent(EventMask eventMask, EventRecord* theEvent, UInt32 sleep, RgnHandle mouseRgn) {
    TbxGUIStart();
    // `sleep` is in ticks, capped at one day (5,184,000 ticks) and turned into seconds, so 30
    // ticks wait 0.5 s. A sleep of 0 makes one pass.
    double seconds = std::min<double>(sleep, 60.0 * 60 * 60 * 24) / 60.0;
    double deadline = TbxMonotonicSeconds() + seconds;
    for (;;) {
        serveReady();
        if (getEvent(eventMask, theEvent, true)) return true;
        // A mouse-moved event is made only when the caller asked for operating-system events. It
        // is never queued, and it is tested again on every pass.
        if (mouseRgn && (eventMask & osMask) && !PtInRgn(state().mouse, mouseRgn)) {
            if (theEvent) *theEvent = makeRecord(osEvt, UInt32(mouseMovedMessage) << 24);
            return true;
        }
        TbxUpdateScreen();
        // The control channel gets its idle call only when no raw input is waiting.
        if (TbxPendingInput() == 0) TbxControlChannelIdle();
        double left = deadline - TbxMonotonicSeconds();
        if (left <= 0) {
            // On timeout the caller still gets a null event record, with the current mouse and
            // modifiers.
            nullEventRecord(theEvent);
            return false;
        }
        waitForSomething(left);
    }
}

Boolean GetNextEvent(EventMask eventMask, EventRecord* theEvent) { return WaitNextEvent(eventMask, theEvent, 0, nullptr); }

Boolean EventAvail(EventMask eventMask, EventRecord* theEvent) {
    TbxGUIStart();
    serveReady();
    if (getEvent(eventMask, theEvent, false)) return true;
    nullEventRecord(theEvent);
    return false;
}

// Affects only the input queue. It removes matching events from the oldest onward and stops at the
// first event in stopMask, so that event and all later ones stay queued.
void FlushEvents(EventMask whichMask, EventMask stopMask) {
    auto& queue = state().inputEvents;
    for (auto it = queue.begin(); it != queue.end();) {
        if (inMask(it->what, stopMask)) break;
        it = inMask(it->what, whichMask) ? queue.erase(it) : it + 1;
    }
}

void SetEventMask(EventMask theMask) { state().systemMask = theMask; }

OSErr PostEvent(EventKind eventNum, UInt32 eventMsg) {
    EventState& s = state();
    // Like input, a posted kind must be enabled in the system mask, otherwise evtNotEnb is
    // returned.
    if (!inMask(eventNum, s.systemMask)) return evtNotEnb;
    if (eventNum == osEvt)
        s.osEvents.push_back(makeRecord(eventNum, eventMsg));
    else
        s.inputEvents.push_back(makeRecord(eventNum, eventMsg));
    return noErr;
}

Boolean Button() {
    modalStep();
    return state().button;
}

// Returns false as soon as a mouse-down or mouse-up is queued, even if the button is held again.
Boolean StillDown() {
    modalStep();
    return state().button && !mouseEventQueued();
}

Boolean WaitMouseUp() {
    modalStep();
    EventState& s = state();
    // While the button is still held it returns true. Once it is released, the first queued
    // mouse-up is removed so the release is not delivered a second time.
    if (s.button && !mouseEventQueued()) return true;
    for (auto it = s.inputEvents.begin(); it != s.inputEvents.end(); ++it) {
        if (it->what == mouseUp) {
            s.inputEvents.erase(it);
            break;
        }
    }
    return false;
}

// Each StillDown call takes one input step. The function returns true once the pointer is more
// than 3 pixels from the start on either axis, and false if the button is released first.
Boolean WaitMouseMoved(Point initialMouse) {
    constexpr int kSlop = 3;
    while (StillDown()) {
        Point now = state().mouse;
        if (std::abs(now.h - initialMouse.h) > kSlop || std::abs(now.v - initialMouse.v) > kSlop) return true;
    }
    return false;
}

void GetGlobalMouse(Point* globalMouse) {
    TbxGUIStart();
    serveReady();
    if (globalMouse) *globalMouse = state().mouse;
}

void GetMouse(Point* mouseLoc) {
    if (!mouseLoc) return;
    GetGlobalMouse(mouseLoc);
    GlobalToLocal(mouseLoc);
}

void GetKeys(KeyMap theKeys) {
    if (!theKeys) return;
    TbxGUIStart();
    serveReady();
    KeyMapByteArray bytes;
    std::copy(std::begin(state().keys), std::end(state().keys), bytes);
    UInt16 mods = state().modifiers;
    // A held modifier also sets its key's bit. setKey handles only key-down, auto-key and key-up
    // inputs, so modifier changes never reach keys themselves.
    auto set = [&bytes](UInt8 code) { bytes[code >> 3] = UInt8(bytes[code >> 3] | (1u << (code & 7))); };
    if (mods & cmdKey) set(0x37);
    if (mods & shiftKey) set(0x38);
    if (mods & alphaLock) set(0x39);
    if (mods & optionKey) set(0x3A);
    if (mods & controlKey) set(0x3B);
    std::memcpy(theKeys, bytes, sizeof bytes);
}

UInt32 GetCurrentKeyModifiers() {
    serveReady();
    return state().modifiers;
}

Boolean IsCmdChar(const EventRecord* event, short test) {
    if (!event || (event->what != keyDown && event->what != autoKey) || !(event->modifiers & cmdKey)) return false;
    return short(event->message & charCodeMask) == test;
}

// Sixty ticks per second since the program started, so 2.5 s gives 150.
UInt32 TickCount() { return UInt32((TbxMonotonicSeconds() - g_processStart) * 60.0); }

void Delay(unsigned long numTicks, unsigned long* finalTicks) {
    double deadline = TbxMonotonicSeconds() + double(numTicks) / 60.0;
    for (;;) {
        double left = deadline - TbxMonotonicSeconds();
        if (left <= 0) break;
        // The screen keeps updating during the delay, but no events are taken.
        if (TbxDisplayIsOpen()) TbxUpdateScreen();
        waitForSomething(left);
    }
    if (finalTicks) *finalTicks = TickCount();
}

UInt32 GetDblTime() { return 30; }
UInt32 GetCaretTime() { return 30; }

// The count rises even without an open display, so the "beeps" command can report beeps made
// before any window exists.
void SysBeep(short) {
    ++state().beeps;
    if (TbxDisplayIsOpen()) TbxDisplayBeep();
}

UInt32 TbxSysBeepCount() { return state().beeps; }

// Serves what is ready, redraws, then waits up to `seconds`, without taking or delivering any
// event.
void TbxServeEvents(double seconds) {
    TbxGUIStart();
    serveReady();
    TbxUpdateScreen();
    waitForSomething(seconds);
}

void TbxPostActivateEvent(OpaqueWindowPtr* window, bool activate) {
    if (window) state().activates.push_back(ActivateRequest{window, activate});
}

// Drops queued activate requests for this window, so getEvent no longer makes activate events for
// it.
void TbxForgetWindowEvents(OpaqueWindowPtr* window) {
    auto& queue = state().activates;
    queue.erase(std::remove_if(queue.begin(), queue.end(), [window](const ActivateRequest& r) { return r.window == window; }),
                queue.end());
}

void TbxSetUpdateEventSource(OpaqueWindowPtr* (*source)()) { state().updateSource = source; }

Point TbxEventMouse() { return state().mouse; }
bool TbxEventButton() { return state().button; }
