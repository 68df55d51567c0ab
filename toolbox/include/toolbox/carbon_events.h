// Carbon Event Manager: events with typed parameters, targets with handler chains, the main event queue and the
// application event loop.
//
// Handlers on a target run most recently installed first; a handler that returns eventNotHandledErr passes the
// event on to the next (as CallNextEventHandler does explicitly), then to the target's standard handler, then to
// the next target of its containment chain (a window's target passes on to the application's).
//
// Other processes reach a process's application target through its port: TbxSendEventToProcess posts a copy of an
// event to the receiver's main queue (the login window sends the user-session events this way).
#pragma once

#include <toolbox/apple_events.h>
#include <toolbox/cf_base.h>
#include <toolbox/types.h>

#include <memory>
#include <vector>

typedef struct OpaqueEventRef* EventRef;
typedef struct OpaqueEventTargetRef* EventTargetRef;
typedef struct OpaqueEventHandlerRef* EventHandlerRef;
typedef struct OpaqueEventHandlerCallRef* EventHandlerCallRef;
typedef struct OpaqueEventQueueRef* EventQueueRef;
typedef struct OpaqueEventLoopRef* EventLoopRef;
typedef struct OpaqueMenuRef* MenuRef;

typedef UInt32 EventParamName;
typedef UInt32 EventParamType;
typedef double EventTime;
typedef EventTime EventTimeout;
typedef EventTime EventTimerInterval;
typedef UInt32 EventAttributes;
typedef SInt16 EventPriority;

struct EventTypeSpec {
    UInt32 eventClass;
    UInt32 eventKind;
};

typedef OSStatus (*EventHandlerProcPtr)(EventHandlerCallRef inHandlerCallRef, EventRef inEvent, void* inUserData);
typedef EventHandlerProcPtr EventHandlerUPP;
inline EventHandlerUPP NewEventHandlerUPP(EventHandlerProcPtr proc) { return proc; }
inline void DisposeEventHandlerUPP(EventHandlerUPP) {}

enum : OSStatus {
    eventAlreadyPostedErr = -9860,
    eventTargetBusyErr = -9861,
    eventClassInvalidErr = -9862,
    eventClassIncorrectErr = -9864,
    eventHandlerAlreadyInstalledErr = -9866,
    eventInternalErr = -9868,
    eventKindIncorrectErr = -9869,
    eventParameterNotFoundErr = -9870,
    eventNotHandledErr = -9874,
    eventLoopTimedOutErr = -9875,
    eventLoopQuitErr = -9876,
    eventNotInQueueErr = -9877,
};

enum : EventAttributes { kEventAttributeNone = 0, kEventAttributeUserEvent = 1 };
enum : EventPriority { kEventPriorityLow = 0, kEventPriorityStandard = 1, kEventPriorityHigh = 2 };

inline constexpr EventTime kEventDurationSecond = 1.0;
inline constexpr EventTime kEventDurationMillisecond = kEventDurationSecond / 1000;
inline constexpr EventTime kEventDurationNoWait = 0.0;
inline constexpr EventTime kEventDurationForever = -1.0;

// Event classes and kinds.
enum : UInt32 {
    kEventClassMouse = 'mous',
    kEventClassKeyboard = 'keyb',
    kEventClassApplication = 'appl',
    kEventClassAppleEvent = 'eppc',
    kEventClassMenu = 'menu',
    kEventClassWindow = 'wind',
    kEventClassControl = 'cntl',
    kEventClassCommand = 'cmds',
    kEventClassSystem = 'macs',
};
enum : UInt32 {
    kEventCommandProcess = 1,
    kEventCommandUpdateStatus = 2,
    kEventSystemUserSessionActivated = 10,
    kEventSystemUserSessionDeactivated = 11,
};

// Parameters.
enum : EventParamName {
    kEventParamDirectObject = '----',
    kEventParamPostTarget = 'ptrg',
};
enum : EventParamType {
    typeHICommand = 'hcmd',
    typeEventRef = 'evrf',
    typeEventTargetRef = 'etrg',
};

// Commands.
enum : UInt32 {
    kHICommandOK = 'ok  ',
    kHICommandCancel = 'not!',
    kHICommandQuit = 'quit',
    kHICommandPreferences = 'pref',
    kHICommandAbout = 'abou',
    kHICommandFromMenu = 1,  // HICommand attributes: the command came from a menu item
};

struct HICommand {
    UInt32 attributes;
    UInt32 commandID;
    struct {
        MenuRef menuRef;
        UInt16 menuItemIndex;
    } menu;
};

// ---- Targets ----
// A target keeps its handlers; later managers make their own targets (windows, controls) by deriving from this
// and overriding the containment chain and the standard handler.
struct TbxInstalledHandler;
struct OpaqueEventTargetRef {
    virtual ~OpaqueEventTargetRef();
    // The target an unhandled event goes on to (nullptr: none).
    virtual EventTargetRef TbxNextTarget() { return nullptr; }
    // The standard handler, run after every installed handler passed the event on.
    virtual OSStatus TbxStandardHandler(EventHandlerCallRef callRef, EventRef event) { return eventNotHandledErr; }
    std::vector<std::shared_ptr<TbxInstalledHandler>> tbxHandlers;  // in installation order
};

EventTargetRef GetApplicationEventTarget();

OSStatus InstallEventHandler(EventTargetRef inTarget, EventHandlerUPP inHandler, ItemCount inNumTypes,
                             const EventTypeSpec* inList, void* inUserData, EventHandlerRef* outRef);
OSStatus RemoveEventHandler(EventHandlerRef inHandlerRef);
OSStatus AddEventTypesToHandler(EventHandlerRef inHandlerRef, ItemCount inNumTypes, const EventTypeSpec* inList);
OSStatus CallNextEventHandler(EventHandlerCallRef inCallRef, EventRef inEvent);
OSStatus SendEventToEventTarget(EventRef inEvent, EventTargetRef inTarget);

// ---- Events ----
OSStatus CreateEvent(CFAllocatorRef inAllocator, UInt32 inClassID, UInt32 inKind, EventTime inWhen,
                     EventAttributes inAttributes, EventRef* outEvent);
EventRef RetainEvent(EventRef inEvent);
void ReleaseEvent(EventRef inEvent);
ItemCount GetEventRetainCount(EventRef inEvent);
UInt32 GetEventClass(EventRef inEvent);
UInt32 GetEventKind(EventRef inEvent);
EventTime GetEventTime(EventRef inEvent);
// Seconds since the system started (the time base of events).
EventTime GetCurrentEventTime();
OSStatus SetEventParameter(EventRef inEvent, EventParamName inName, EventParamType inType, ByteCount inSize,
                           const void* inDataPtr);
// typeWildCard accepts any type; another type must match the stored one (errAECoercionFail). At most
// inBufferSize bytes are copied; outActualSize gives the stored size.
OSStatus GetEventParameter(EventRef inEvent, EventParamName inName, EventParamType inDesiredType,
                           EventParamType* outActualType, ByteCount inBufferSize, ByteCount* outActualSize,
                           void* outData);

// ---- The queue and the loop ----
EventQueueRef GetMainEventQueue();
EventQueueRef GetCurrentEventQueue();
// Posted events are sent to the application target from the run loop, in order (high priority first),
// whichever event loop runs it (RunApplicationEventLoop, RunCurrentEventLoop, WaitNextEvent).
OSStatus PostEventToQueue(EventQueueRef inQueue, EventRef inEvent, EventPriority inPriority);
ItemCount GetNumEventsInQueue(EventQueueRef inQueue);

// Runs the run loop, dispatching Apple events to their handlers as they arrive and posted events to their
// targets, until QuitApplicationEventLoop. While it runs, a quit Apple event that the application has no handler
// for ends it, and the standard application handler answers kHICommandQuit the same way.
void RunApplicationEventLoop();
// Makes RunApplicationEventLoop return, also from inside a nested RunCurrentEventLoop.
void QuitApplicationEventLoop();
// Runs the run loop for inTimeout seconds (kEventDurationForever: until quit): eventLoopTimedOutErr when the time
// was up, eventLoopQuitErr when QuitApplicationEventLoop was called.
OSStatus RunCurrentEventLoop(EventTimeout inTimeout);

// ---- The platform side ----
// Posts a copy of the event (class, kind and parameters) to another process's main queue, through its port.
// procNotFound / connectionInvalid as for AESend.
OSStatus TbxSendEventToProcess(const ProcessSerialNumber* psn, EventRef inEvent);
// The message body that carries an event over a port, and back (nullptr for anything malformed).
std::vector<UInt8> TbxFlattenEvent(EventRef inEvent);
EventRef TbxUnflattenEvent(const UInt8* data, size_t size);
