// Events, targets and handler chains.
#include "events_internal.h"

#include <toolbox/runloop.h>

#include <algorithm>
#include <cstring>

// Dispatches events through handler chains on event targets, and keeps events as reference-counted
// records whose typed parameters are byte copies. SendEventToEventTarget snapshots a target's
// handlers, newest first, into a call record. continueDispatch walks that snapshot, then the
// target's standard handler, then sends the event on to the next target; CallNextEventHandler
// resumes the same walk from inside a handler. Handler records are shared by the target's list,
// snapshots and any EventHandlerRef. A removed flag, set on removal or when the target is
// destroyed, makes pending snapshots skip them.
OpaqueEventTargetRef::~OpaqueEventTargetRef() {
    for (auto& handler : tbxHandlers) handler->removed = true;
}

namespace {

// Runs the handlers of a call position on, then the target's standard handler, then the next targets.
OSStatus continueDispatch(OpaqueEventHandlerCallRef& call, EventRef event) {
    // next is advanced before the handler runs, so a handler that calls CallNextEventHandler
    // continues after itself instead of reaching itself again.
    while (call.next < call.chain.size()) {
        std::shared_ptr<TbxInstalledHandler> handler = call.chain[call.next++];
        // Skips handlers removed since the snapshot was taken, and those whose type list lacks
        // this class and kind.
        if (handler->removed || !handler->handles(event->eventClass, event->kind)) continue;
        OSStatus status = handler->proc(&call, event, handler->userData);
        // Any status other than eventNotHandledErr, noErr included, ends the dispatch.
        if (status != eventNotHandledErr) return status;
    }
    // The standard handler runs at most once per call, even when a handler's CallNextEventHandler
    // has already reached it.
    if (!call.standardDone) {
        call.standardDone = true;
        OSStatus status = call.target->TbxStandardHandler(&call, event);
        if (status != eventNotHandledErr) return status;
    }
    if (call.parentDone) return eventNotHandledErr;
    call.parentDone = true;  // a handler that called CallNextEventHandler has already passed it on
    // Passing on is a fresh SendEventToEventTarget, so the next target's chain gets its own call
    // record and snapshot.
    EventTargetRef parent = call.target->TbxNextTarget();
    if (!parent) return eventNotHandledErr;
    return SendEventToEventTarget(event, parent);
}

}  // namespace

// A zero count with a null list is allowed; such a handler matches nothing until
// AddEventTypesToHandler adds types. New handlers go to the back of tbxHandlers, which the
// reversed snapshot tries first.
OSStatus InstallEventHandler(EventTargetRef inTarget, EventHandlerUPP inHandler, ItemCount inNumTypes,
                             const EventTypeSpec* inList, void* inUserData, EventHandlerRef* outRef) {
    if (!inTarget || !inHandler || (inNumTypes && !inList)) return paramErr;
    auto handler = std::make_shared<TbxInstalledHandler>();
    handler->target = inTarget;
    handler->proc = inHandler;
    handler->userData = inUserData;
    handler->types.assign(inList, inList + inNumTypes);
    inTarget->tbxHandlers.push_back(handler);
    if (outRef) *outRef = new OpaqueEventHandlerRef{handler};  // without one, it lives as long as its target
    return noErr;
}

OSStatus RemoveEventHandler(EventHandlerRef inHandlerRef) {
    if (!inHandlerRef) return paramErr;
    // The shared pointer is taken before the ref is deleted, so the record outlives the delete.
    // The removed check skips the erase when the target's destructor already marked the handler,
    // and so never touches a destroyed target.
    std::shared_ptr<TbxInstalledHandler> handler = inHandlerRef->handler;
    delete inHandlerRef;
    if (!handler->removed) {
        handler->removed = true;
        auto& list = handler->target->tbxHandlers;
        list.erase(std::remove(list.begin(), list.end(), handler), list.end());
    }
    return noErr;
}

OSStatus AddEventTypesToHandler(EventHandlerRef inHandlerRef, ItemCount inNumTypes, const EventTypeSpec* inList) {
    if (!inHandlerRef || (inNumTypes && !inList)) return paramErr;
    auto& types = inHandlerRef->handler->types;
    // Types are appended without removing duplicates; handles() only needs one match.
    types.insert(types.end(), inList, inList + inNumTypes);
    return noErr;
}

OSStatus CallNextEventHandler(EventHandlerCallRef inCallRef, EventRef inEvent) {
    if (!inCallRef || !inEvent) return paramErr;
    return continueDispatch(*inCallRef, inEvent);
}

OSStatus SendEventToEventTarget(EventRef inEvent, EventTargetRef inTarget) {
    if (!inEvent || !inTarget) return paramErr;
    // Handlers installed during this dispatch are not visited by it, and removed ones are skipped
    // through their flag.
    OpaqueEventHandlerCallRef call{inTarget, {}, 0, false, false};
    call.chain.assign(inTarget->tbxHandlers.rbegin(), inTarget->tbxHandlers.rend());
    RetainEvent(inEvent);  // a handler may release the caller's reference
    OSStatus status = continueDispatch(call, inEvent);
    ReleaseEvent(inEvent);
    return status;
}

OSStatus CreateEvent(CFAllocatorRef, UInt32 inClassID, UInt32 inKind, EventTime inWhen,
                     EventAttributes inAttributes, EventRef* outEvent) {
    if (!outEvent) return paramErr;
    EventRef event = new OpaqueEventRef;
    event->eventClass = inClassID;
    event->kind = inKind;
    // A zero time means now, read from the monotonic clock.
    event->when = inWhen == 0 ? GetCurrentEventTime() : inWhen;
    event->attributes = inAttributes;
    *outEvent = event;
    return noErr;
}

EventRef RetainEvent(EventRef inEvent) {
    if (inEvent) ++inEvent->retainCount;
    return inEvent;
}

void ReleaseEvent(EventRef inEvent) {
    // Events start with a retain count of one, so a create followed by one release deletes the
    // record.
    if (inEvent && --inEvent->retainCount == 0) delete inEvent;
}

ItemCount GetEventRetainCount(EventRef inEvent) { return inEvent ? inEvent->retainCount : 0; }
UInt32 GetEventClass(EventRef inEvent) { return inEvent ? inEvent->eventClass : 0; }
UInt32 GetEventKind(EventRef inEvent) { return inEvent ? inEvent->kind : 0; }
EventTime GetEventTime(EventRef inEvent) { return inEvent ? inEvent->when : 0; }
EventTime GetCurrentEventTime() { return TbxMonotonicSeconds(); }

OSStatus SetEventParameter(EventRef inEvent, EventParamName inName, EventParamType inType, ByteCount inSize,
                           const void* inDataPtr) {
    if (!inEvent || (inSize && !inDataPtr)) return paramErr;
    const UInt8* bytes = static_cast<const UInt8*>(inDataPtr);
    // Replaces any earlier value under the same name, keeping its type and a copy of the bytes.
    inEvent->parameters[inName] = {inType, std::vector<UInt8>(bytes, bytes + inSize)};
    return noErr;
}

OSStatus GetEventParameter(EventRef inEvent, EventParamName inName, EventParamType inDesiredType,
                           EventParamType* outActualType, ByteCount inBufferSize, ByteCount* outActualSize,
                           void* outData) {
    if (!inEvent) return paramErr;
    auto it = inEvent->parameters.find(inName);
    if (it == inEvent->parameters.end()) return eventParameterNotFoundErr;
    const auto& [type, bytes] = it->second;
    // The type must match exactly unless typeWildCard is requested; no conversion is done.
    if (inDesiredType != typeWildCard && inDesiredType != type) return errAECoercionFail;
    if (outActualType) *outActualType = type;
    if (outActualSize) *outActualSize = ByteCount(bytes.size());
    // Copies at most inBufferSize bytes, so a short buffer gets a truncated value while
    // outActualSize still reports the full size.
    if (outData && inBufferSize) std::memcpy(outData, bytes.data(), std::min<size_t>(inBufferSize, bytes.size()));
    return noErr;
}
