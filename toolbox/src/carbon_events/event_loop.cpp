// The application target, the main event queue, the application event loop, and events between processes.
#include "events_internal.h"

#include <toolbox/runloop.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <deque>

namespace {

// Gives the process one application event target and one main event queue, runs the application
// event loop on the toolbox run loop, and carries events to and from other processes as flattened
// port messages. Posting retains an event and schedules a zero-delay run-loop timer;
// dispatchPosted then sends each queued event to the application target and releases it.
// LoopState, shared by the loop functions, holds a quit flag and a count of nested application
// loops. QuitApplicationEventLoop sets the flag, and the outermost RunApplicationEventLoop clears
// it on leaving. The quit command reaches the application as a quit Apple event, answered by a
// default handler while the loop runs if the application has none.
OSStatus quitThroughAppleEvent();

// The application's target: its standard handler answers the quit command.
struct ApplicationTarget : OpaqueEventTargetRef {
    // Handles only a command-process event whose direct object is a quit HICommand; anything else
    // returns eventNotHandledErr, so dispatch moves on to the next target.
    OSStatus TbxStandardHandler(EventHandlerCallRef, EventRef event) override {
        if (GetEventClass(event) != kEventClassCommand || GetEventKind(event) != kEventCommandProcess)
            return eventNotHandledErr;
        HICommand command{};
        if (GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr,
                              &command) != noErr ||
            command.commandID != kHICommandQuit)
            return eventNotHandledErr;
        return quitThroughAppleEvent();
    }
};

// Each queued event holds one reference; dispatchTimer is the pending dispatch timer or
// kTbxNoRunLoopItem.
struct OpaqueQueue {
    std::deque<EventRef> events;
    TbxRunLoopItemID dispatchTimer = kTbxNoRunLoopItem;
};

// applicationLoops counts nested RunApplicationEventLoop calls so that only the outermost one
// clears quitRequested; portHandlerInstalled keeps the port handler from being set twice.
struct LoopState {
    bool quitRequested = false;
    int applicationLoops = 0;
    bool portHandlerInstalled = false;
};

LoopState& loop() {
    static LoopState state;
    return state;
}

OpaqueQueue& mainQueue() {
    static OpaqueQueue queue;
    return queue;
}

void receiveEventMessage(const UInt8* body, size_t size) {
    // A message that doesn't unflatten is dropped; otherwise the queue takes its own reference and
    // this one is released.
    if (EventRef event = TbxUnflattenEvent(body, size)) {
        PostEventToQueue(GetMainEventQueue(), event, kEventPriorityStandard);
        ReleaseEvent(event);
    }
}

// Events other processes send arrive on our port as messages for the main queue.
void ensurePortHandler() {
    // Does nothing until the process is registered, so it is tried again on each call to
    // GetApplicationEventTarget or GetMainEventQueue until registration has happened.
    if (loop().portHandlerInstalled || !TbxProcessIsRegistered()) return;
    loop().portHandlerInstalled = true;
    TbxSetPortMessageHandler(kTbxPortCarbonEvent, receiveEventMessage);
}

void dispatchPosted() {
    OpaqueQueue& queue = mainQueue();
    // The timer that called this is finished, so its id is dropped. The loop below also drains
    // events that handlers post during dispatch.
    queue.dispatchTimer = kTbxNoRunLoopItem;
    while (!queue.events.empty()) {
        EventRef event = queue.events.front();
        queue.events.pop_front();
        // Cleared before sending, so a handler may post the same event again.
        event->posted = false;
        SendEventToEventTarget(event, GetApplicationEventTarget());
        ReleaseEvent(event);
    }
}

// The quit command asks the application through its quit Apple event, as a quit from outside would; an
// application without a quit handler just ends its event loop.
OSStatus quitThroughAppleEvent() {
    // kCurrentProcess addresses this process itself.
    ProcessSerialNumber self{0, kCurrentProcess};
    AEAddressDesc address;
    AECreateDesc(typeProcessSerialNumber, &self, sizeof self, &address);
    AppleEvent quit;
    OSErr err = AECreateAppleEvent(kCoreEventClass, kAEQuitApplication, &address, kAutoGenerateReturnID,
                                   kAnyTransactionID, &quit);
    AEDisposeDesc(&address);
    if (err != noErr) return err;
    err = TbxDispatchAppleEvent(&quit, nullptr);
    AEDisposeDesc(&quit);
    // Only errAEEventNotHandled falls back to ending the loop; an error from the quit handler is
    // not passed on, and the command reports noErr once the Apple event exists.
    if (err == errAEEventNotHandled) QuitApplicationEventLoop();
    return noErr;
}

// While the application event loop runs, a quit event the application has no handler for ends it.
OSErr defaultQuitHandler(const AppleEvent*, AppleEvent*, SRefCon) {
    QuitApplicationEventLoop();
    return noErr;
}

// Stops at the first quit request, so Apple events queued behind it wait.
void processAppleEvents() {
    EventRecord record;
    while (!loop().quitRequested && TbxPeekAppleEvent(&record)) AEProcessAppleEvent(&record);
}

void appendBE32(std::vector<UInt8>& out, UInt32 v) {
    // Writes v most significant byte first, e.g. 0x01020304 as 01 02 03 04.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(UInt8(v >> shift));
}

}  // namespace

EventTargetRef GetApplicationEventTarget() {
    // Asking for the target also tries to install the port handler, so events from other processes
    // can arrive once the process is registered.
    static ApplicationTarget target;
    ensurePortHandler();
    return &target;
}

EventQueueRef GetMainEventQueue() {
    ensurePortHandler();
    // The EventQueueRef is the address of the single OpaqueQueue, cast back in PostEventToQueue
    // and GetNumEventsInQueue.
    return reinterpret_cast<EventQueueRef>(&mainQueue());
}

EventQueueRef GetCurrentEventQueue() { return GetMainEventQueue(); }

OSStatus PostEventToQueue(EventQueueRef inQueue, EventRef inEvent, EventPriority inPriority) {
    if (!inQueue || !inEvent) return paramErr;
    OpaqueQueue& queue = *reinterpret_cast<OpaqueQueue*>(inQueue);
    // An event can be in at most one queue at a time.
    if (inEvent->posted) return eventAlreadyPostedErr;
    inEvent->posted = true;
    RetainEvent(inEvent);
    // High priority goes to the front, so several high-priority posts come out newest first.
    if (inPriority == kEventPriorityHigh)
        queue.events.push_front(inEvent);
    else
        queue.events.push_back(inEvent);
    // Adds a zero-delay dispatch timer only when none is pending.
    if (!TbxRunLoopContains(queue.dispatchTimer)) queue.dispatchTimer = TbxRunLoopAddTimer(0, 0, dispatchPosted);
    return noErr;
}

ItemCount GetNumEventsInQueue(EventQueueRef inQueue) {
    return inQueue ? ItemCount(reinterpret_cast<OpaqueQueue*>(inQueue)->events.size()) : 0;
}

void RunApplicationEventLoop() {
    LoopState& state = loop();
    GetApplicationEventTarget();
    bool ownQuitHandler = false;
    // The default quit handler goes into the system table only when neither the application table
    // nor the system table has one; ownQuitHandler makes sure only a handler installed here is
    // removed afterwards.
    if (AEGetEventHandler(kCoreEventClass, kAEQuitApplication, nullptr, nullptr, false) != noErr &&
        AEGetEventHandler(kCoreEventClass, kAEQuitApplication, nullptr, nullptr, true) != noErr)
        ownQuitHandler = AEInstallEventHandler(kCoreEventClass, kAEQuitApplication, defaultQuitHandler, nullptr,
                                               true) == noErr;
    ++state.applicationLoops;
    TbxSetAppleEventArrivalCallback(processAppleEvents);
    while (!state.quitRequested) {
        // Finished: nothing could ever wake the loop (no port, no sources); waiting would never end.
        if (TbxRunLoopRun(-1) == kTbxRunLoopFinished) break;
    }
    TbxSetAppleEventArrivalCallback(nullptr);
    // Only the outermost loop resets the flag, so a quit inside a nested loop also ends every
    // enclosing loop.
    if (--state.applicationLoops == 0) state.quitRequested = false;
    if (ownQuitHandler) AERemoveEventHandler(kCoreEventClass, kAEQuitApplication, defaultQuitHandler, true);
}

void QuitApplicationEventLoop() {
    loop().quitRequested = true;
    TbxRunLoopStop();
}

OSStatus RunCurrentEventLoop(EventTimeout inTimeout) {
    LoopState& state = loop();
    // After a quit request, every call returns eventLoopQuitErr at once until the outermost
    // application loop clears the flag.
    if (state.quitRequested) return eventLoopQuitErr;
    // A negative timeout means no limit, passed to TbxRunLoopRun as -1.
    double seconds = inTimeout < 0 ? -1.0 : inTimeout;
    double deadline = TbxMonotonicSeconds() + seconds;
    TbxRunLoopResult result = TbxRunLoopRun(seconds);
    if (state.quitRequested) {
        TbxRunLoopStop();  // the outer application loop must end too
        return eventLoopQuitErr;
    }
    if (result == kTbxRunLoopFinished && seconds > 0) {  // nothing to wait for: the time still has to pass
        double left = deadline - TbxMonotonicSeconds();
        // For a 0.5 second timeout with nothing to wait on, this sleeps for what is left of the
        // half second.
        if (left > 0) ::usleep(useconds_t(left * 1e6));
    }
    // Any return that is not a quit, early or not, is reported as a timeout.
    return eventLoopTimedOutErr;
}

// Writes class, kind and parameter count as big-endian 32-bit words, then for each parameter its
// name, type and byte length, followed by the bytes; the map orders parameters by name. Time and
// attributes are not carried.
std::vector<UInt8> TbxFlattenEvent(EventRef inEvent) {
    std::vector<UInt8> out;
    if (!inEvent) return out;
    appendBE32(out, inEvent->eventClass);
    appendBE32(out, inEvent->kind);
    appendBE32(out, UInt32(inEvent->parameters.size()));
    for (const auto& [name, parameter] : inEvent->parameters) {
        appendBE32(out, name);
        appendBE32(out, parameter.first);
        appendBE32(out, UInt32(parameter.second.size()));
        out.insert(out.end(), parameter.second.begin(), parameter.second.end());
    }
    return out;
}

EventRef TbxUnflattenEvent(const UInt8* data, size_t size) {
    // 12 bytes is the fixed header of class, kind and count.
    if (!data || size < 12) return nullptr;
    size_t pos = 0;
    auto u32 = [&](UInt32& v) {
        if (size - pos < 4) return false;
        v = UInt32(data[pos]) << 24 | UInt32(data[pos + 1]) << 16 | UInt32(data[pos + 2]) << 8 | data[pos + 3];
        pos += 4;
        return true;
    };
    UInt32 eventClass = 0, kind = 0, count = 0;
    // The size check above guarantees these three reads succeed.
    u32(eventClass), u32(kind), u32(count);
    // Each parameter needs at least a 12-byte header, so a count the remaining bytes can't hold is
    // refused before the event is made; e.g. 24 bytes left allow at most 2.
    if (count > (size - pos) / 12) return nullptr;
    EventRef event = nullptr;
    // The event gets the receiver's current time, because the message carries no time.
    CreateEvent(nullptr, eventClass, kind, 0, kEventAttributeNone, &event);
    for (UInt32 i = 0; i < count; ++i) {
        UInt32 name, type, length;
        // A short header, a length past the end or a repeated name rejects the whole message.
        if (!u32(name) || !u32(type) || !u32(length) || length > size - pos || event->parameters.count(name)) {
            ReleaseEvent(event);
            return nullptr;
        }
        SetEventParameter(event, name, type, length, data + pos);
        pos += length;
    }
    // Bytes left over after the last parameter reject the message too.
    if (pos != size) {
        ReleaseEvent(event);
        return nullptr;
    }
    return event;
}

OSStatus TbxSendEventToProcess(const ProcessSerialNumber* psn, EventRef inEvent) {
    if (!psn || !inEvent) return paramErr;
    return TbxSendPortMessage(*psn, kTbxPortCarbonEvent, TbxFlattenEvent(inEvent));
}
