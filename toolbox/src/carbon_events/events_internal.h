// Internal: the records behind EventRef, EventHandlerRef and EventHandlerCallRef.
#pragma once

#include <toolbox/carbon_events.h>

#include <map>
#include <vector>

struct OpaqueEventRef {
    UInt32 eventClass = 0;
    UInt32 kind = 0;
    EventTime when = 0;
    EventAttributes attributes = 0;
    ItemCount retainCount = 1;
    bool posted = false;
    std::map<EventParamName, std::pair<EventParamType, std::vector<UInt8>>> parameters;
};

struct TbxInstalledHandler {
    EventTargetRef target = nullptr;
    EventHandlerUPP proc = nullptr;
    void* userData = nullptr;
    std::vector<EventTypeSpec> types;
    bool removed = false;

    bool handles(UInt32 eventClass, UInt32 kind) const {
        for (const auto& t : types)
            if (t.eventClass == eventClass && t.eventKind == kind) return true;
        return false;
    }
};

// What EventHandlerRef points at: the installed handler, kept alive by its target until removed.
struct OpaqueEventHandlerRef {
    std::shared_ptr<TbxInstalledHandler> handler;
};

// Where a dispatch stands: the target, a snapshot of its handlers (newest first) and the next one to try.
struct OpaqueEventHandlerCallRef {
    EventTargetRef target;
    std::vector<std::shared_ptr<TbxInstalledHandler>> chain;
    size_t next;
    bool standardDone;
    bool parentDone;
};
