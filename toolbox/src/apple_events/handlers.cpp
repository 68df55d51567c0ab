// The handler tables and the dispatch of received events.
#include "queue.h"

#include <cstring>

using namespace tbx::ae;

namespace {

// One installed handler. Class and id are compared literally, so an entry installed with
// typeWildCard is found by findExact only when asked for typeWildCard.
struct HandlerEntry {
    AEEventClass eventClass;
    AEEventID eventID;
    AEEventHandlerUPP handler;
    SRefCon refcon;
};

// Two function-local static tables, created on first use, with isSysHandler choosing between them.
// Each holds at most one entry per class/id pair, because installing an existing pair replaces it.
std::vector<HandlerEntry>& table(Boolean isSysHandler) {
    static std::vector<HandlerEntry> application, system;
    return isSysHandler ? system : application;
}

// Returns a pointer into the vector, which stays valid only until the next push_back or erase on
// that table.
HandlerEntry* findExact(AEEventClass c, AEEventID id, Boolean isSysHandler) {
    for (auto& e : table(isSysHandler))
        if (e.eventClass == c && e.eventID == id) return &e;
    return nullptr;
}

// The handler for an event: an exact entry before wildcards, application tables before the system table.
const HandlerEntry* lookup(AEEventClass c, AEEventID id) {
    // For class C and id I, the application table is tried with (C,I), (C,wildcard), (wildcard,I)
    // and (wildcard,wildcard), and only then the system table in the same order. An application
    // wildcard handler therefore wins over an exact system one.
    for (Boolean sys : {false, true}) {
        const std::pair<AEEventClass, AEEventID> tries[] = {
            {c, id}, {c, typeWildCard}, {typeWildCard, id}, {typeWildCard, typeWildCard}};
        for (const auto& [tc, tid] : tries)
            if (const HandlerEntry* e = findExact(tc, tid, sys)) return e;
    }
    return nullptr;
}

// Gives 0 when the attribute is missing or is not exactly four bytes long. The bytes are copied in
// host order.
UInt32 fourBytes(const DescValue* v) {
    UInt32 x = 0;
    if (v && v->bytes.size() == 4) std::memcpy(&x, v->bytes.data(), 4);
    return x;
}

}  // namespace

namespace tbx::ae {

AEEventClass EventClassOf(const DescValue& event) { return fourBytes(FindKeyed(event.attributes, keyEventClassAttr)); }
AEEventID EventIDOf(const DescValue& event) { return fourBytes(FindKeyed(event.attributes, keyEventIDAttr)); }

}  // namespace tbx::ae

// Installing a handler is what starts listening on the port and queues the launch event.
// Reinstalling a pair overwrites its handler and refcon in place.
OSErr AEInstallEventHandler(AEEventClass theAEEventClass, AEEventID theAEEventID, AEEventHandlerUPP handler,
                            SRefCon handlerRefcon, Boolean isSysHandler) {
    if (!handler) return paramErr;
    EnsureReceiving();
    if (HandlerEntry* e = findExact(theAEEventClass, theAEEventID, isSysHandler)) {
        e->handler = handler;
        e->refcon = handlerRefcon;
        return noErr;
    }
    table(isSysHandler).push_back({theAEEventClass, theAEEventID, handler, handlerRefcon});
    return noErr;
}

// A null handler removes the pair whatever its handler is. Otherwise the handler must match too.
// At most one entry is erased.
OSErr AERemoveEventHandler(AEEventClass theAEEventClass, AEEventID theAEEventID, AEEventHandlerUPP handler,
                           Boolean isSysHandler) {
    auto& entries = table(isSysHandler);
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->eventClass == theAEEventClass && it->eventID == theAEEventID && (!handler || it->handler == handler)) {
            entries.erase(it);
            return noErr;
        }
    }
    return errAEHandlerNotFound;
}

// An exact lookup in the chosen table only, with no wildcard fallback. Either output pointer may
// be null.
OSErr AEGetEventHandler(AEEventClass theAEEventClass, AEEventID theAEEventID, AEEventHandlerUPP* handler,
                        SRefCon* handlerRefcon, Boolean isSysHandler) {
    const HandlerEntry* e = findExact(theAEEventClass, theAEEventID, isSysHandler);
    if (!e) return errAEHandlerNotFound;
    if (handler) *handler = e->handler;
    if (handlerRefcon) *handlerRefcon = e->refcon;
    return noErr;
}

OSErr TbxDispatchAppleEvent(const AppleEvent* event, AppleEvent* reply) {
    if (!event || !event->dataHandle || !IsEvent(event->dataHandle->value.type)) return errAENotAppleEvent;
    const DescValue& value = event->dataHandle->value;
    const HandlerEntry* entry = lookup(EventClassOf(value), EventIDOf(value));
    // Handlers always get a reply pointer. When the caller passes none, they get this typeNull
    // descriptor.
    AppleEvent nullReply{typeNull, nullptr};
    AppleEvent* replyDesc = reply ? reply : &nullReply;
    OSErr err = entry ? entry->handler(event, replyDesc, entry->refcon) : OSErr(errAEEventNotHandled);
    // The error number is written only into a reply that is an Apple event. A typeNull reply,
    // where no answer is wanted, is left untouched.
    if (err != noErr && replyDesc->descriptorType == typeAppleEvent) {
        SInt32 number = err;
        AEPutParamPtr(replyDesc, keyErrorNumber, typeSInt32, &number, sizeof number);
    }
    AEDisposeDesc(&nullReply);
    return err;
}

// Works only on the head of the queue, and only if its class matches the record's message, as
// filled in by TbxPeekAppleEvent. Otherwise nothing is dequeued.
OSErr AEProcessAppleEvent(const EventRecord* theEventRecord) {
    if (!theEventRecord || theEventRecord->what != kHighLevelEvent) return errAENotAppleEvent;
    const ReceivedEvent* head = QueueHead();
    if (!head || EventClassOf(head->event) != theEventRecord->message) return errAENotAppleEvent;
    std::optional<ReceivedEvent> received = Dequeue();
    AppleEvent event;
    MakeDesc(std::move(received->event), &event);
    AppleEvent reply{typeNull, nullptr};
    // A reply descriptor is non-negative only when the sender waits. Only then is a kAEAnswer
    // reply built; otherwise the reply stays typeNull.
    if (received->replyFd >= 0) {
        AEAddressDesc none{typeNull, nullptr};
        AECreateAppleEvent(kCoreEventClass, kAEAnswer, &none, kAutoGenerateReturnID, kAnyTransactionID, &reply);
        // the reply answers this event: it carries the event's return id
        AEDesc returnID;
        if (AEGetAttributeDesc(&event, keyReturnIDAttr, typeWildCard, &returnID) == noErr) {
            AEPutAttributeDesc(&reply, keyReturnIDAttr, &returnID);
            AEDisposeDesc(&returnID);
        }
    }
    OSErr err = TbxDispatchAppleEvent(&event, &reply);
    // SendReply also closes the descriptor.
    if (received->replyFd >= 0) SendReply(received->replyFd, ValueOf(&reply));
    AEDisposeDesc(&reply);
    AEDisposeDesc(&event);
    return err;
}
