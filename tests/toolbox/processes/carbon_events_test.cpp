// Carbon events: parameters, handler chains on targets, the main queue and the event loops.
#include <toolbox/carbon_events.h>
#include <toolbox/runloop.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each handler appends one character, so a test checks the whole order of calls by comparing a
// single string.
struct Trace {
    std::string calls;
};

// A handler that records its letter and returns what its name says.
template <char Letter, OSStatus Result>
OSStatus letterHandler(EventHandlerCallRef, EventRef, void* data) {
    // The data pointer is the Trace given to install, so handlers on different targets can share
    // one trace.
    static_cast<Trace*>(data)->calls += Letter;
    return Result;
}

// Brackets the rest of the chain in '(' and ')', so the trace shows which handlers ran inside
// CallNextEventHandler. A not-handled result from the rest becomes noErr, so the send counts as
// handled.
OSStatus callsNextThenAddsZ(EventHandlerCallRef call, EventRef event, void* data) {
    static_cast<Trace*>(data)->calls += '(';
    OSStatus next = CallNextEventHandler(call, event);
    static_cast<Trace*>(data)->calls += ')';
    return next == eventNotHandledErr ? noErr : next;
}

// A target of a later manager: its standard handler and its parent are its own.
struct ChildTarget : OpaqueEventTargetRef {
    // Returned by TbxNextTarget: dispatch moves here once this target's handlers and standard
    // handler all pass on. Null ends the walk.
    EventTargetRef parent = nullptr;
    Trace* trace = nullptr;
    EventTargetRef TbxNextTarget() override { return parent; }
    // Always passes on and records 'S', so traces show the standard handler running after the
    // installed ones and before the parent.
    OSStatus TbxStandardHandler(EventHandlerCallRef, EventRef) override {
        trace->calls += 'S';
        return eventNotHandledErr;
    }
};

// Every test sends one event of class 'tcls', kind 7. install records each handler ref so TearDown
// can remove whatever is still installed before releasing the event.
struct Fixture : ::testing::Test {
    EventRef event = nullptr;
    std::vector<EventHandlerRef> installed;
    void SetUp() override { ASSERT_EQ(CreateEvent(nullptr, 'tcls', 7, 0, kEventAttributeNone, &event), noErr); }
    void TearDown() override {
        for (auto h : installed) RemoveEventHandler(h);
        ReleaseEvent(event);
    }
    // kind defaults to the event's 7, so a handler matches unless a test passes another kind. A
    // failing ASSERT here only leaves this helper, not the calling test.
    void install(EventTargetRef target, EventHandlerUPP proc, Trace& trace, UInt32 kind = 7) {
        EventTypeSpec spec{'tcls', kind};
        EventHandlerRef ref = nullptr;
        ASSERT_EQ(InstallEventHandler(target, proc, 1, &spec, &trace, &ref), noErr);
        installed.push_back(ref);
    }
};

using CarbonEvents = Fixture;

// The newest handler runs first: d and b pass on, and a returns noErr, which stops dispatch before
// the standard handler. c is registered for kind 8, so it never matches. The result is "dba".
TEST_F(CarbonEvents, NewestHandlerFirstAndNotHandledPassesOn) {
    Trace trace;
    ChildTarget target;
    target.trace = &trace;
    install(&target, letterHandler<'a', noErr>, trace);
    install(&target, letterHandler<'b', eventNotHandledErr>, trace);
    install(&target, letterHandler<'c', eventNotHandledErr>, trace, 8);  // another kind: never called
    install(&target, letterHandler<'d', eventNotHandledErr>, trace);
    EXPECT_EQ(SendEventToEventTarget(event, &target), noErr);
    EXPECT_EQ(trace.calls, "dba");
}

// c passes on, then the child's standard handler 'S', then the parent's p. Its -50 is not
// eventNotHandledErr, so dispatch stops there and -50 is the send's result. The parent's standard
// handler never runs.
TEST_F(CarbonEvents, StandardHandlerLastThenTheParentTarget) {
    Trace trace;
    ChildTarget parent, child;
    parent.trace = child.trace = &trace;
    child.parent = &parent;
    install(&child, letterHandler<'c', eventNotHandledErr>, trace);
    install(&parent, letterHandler<'p', -50>, trace);
    EXPECT_EQ(SendEventToEventTarget(event, &child), -50);
    EXPECT_EQ(trace.calls, "cSp");
}

// The newest child handler writes '(' and calls next, which runs a, the child's 'S', p and the
// parent's 'S', all passing on. Then ')' is written. Dispatch does not resume after the nested
// call, so nothing appears twice.
TEST_F(CarbonEvents, CallNextEventHandlerRunsTheRestOfTheChainOnce) {
    Trace trace;
    ChildTarget parent, child;
    parent.trace = child.trace = &trace;
    child.parent = &parent;
    install(&parent, letterHandler<'p', eventNotHandledErr>, trace);
    install(&child, letterHandler<'a', eventNotHandledErr>, trace);
    install(&child, callsNextThenAddsZ, trace);
    EXPECT_EQ(SendEventToEventTarget(event, &child), noErr);
    EXPECT_EQ(trace.calls, "(aSpS)");  // the parent's standard handler too, and nothing twice
}

// With b removed, a and the standard handler both pass on, and there is no parent. The send
// therefore reports eventNotHandledErr with trace "aS".
TEST_F(CarbonEvents, RemovedHandlerIsNotCalled) {
    Trace trace;
    ChildTarget target;
    target.trace = &trace;
    install(&target, letterHandler<'a', eventNotHandledErr>, trace);
    install(&target, letterHandler<'b', eventNotHandledErr>, trace);
    // The ref is also dropped from installed, so TearDown does not remove it a second time.
    RemoveEventHandler(installed.back());
    installed.pop_back();
    EXPECT_EQ(SendEventToEventTarget(event, &target), eventNotHandledErr);
    EXPECT_EQ(trace.calls, "aS");
}

// The stored type is kept. The size reported back is the size stored. Asking for 'long' fails
// instead of handing back the raw bytes, and an unknown key reports not found.
TEST_F(CarbonEvents, ParametersKeepTheirTypes) {
    HICommand command{};
    command.commandID = kHICommandPreferences;
    ASSERT_EQ(SetEventParameter(event, kEventParamDirectObject, typeHICommand, sizeof command, &command), noErr);
    HICommand back{};
    EventParamType type = 0;
    ByteCount size = 0;
    EXPECT_EQ(GetEventParameter(event, kEventParamDirectObject, typeHICommand, &type, sizeof back, &size, &back), noErr);
    EXPECT_EQ(back.commandID, UInt32(kHICommandPreferences));
    EXPECT_EQ(size, sizeof command);
    EXPECT_EQ(GetEventParameter(event, kEventParamDirectObject, 'long', nullptr, 4, nullptr, &back), errAECoercionFail);
    EXPECT_EQ(GetEventParameter(event, 'none', typeWildCard, nullptr, 0, nullptr, nullptr), eventParameterNotFoundErr);
    EXPECT_EQ(GetEventClass(event), UInt32('tcls'));
    EXPECT_EQ(GetEventKind(event), 7u);
}

// After a full round trip, every strict prefix (cut 0 up to size-1) is refused, and so is one
// extra trailing byte. The decoder needs the byte count to match exactly.
TEST_F(CarbonEvents, FlattenedEventsRoundTripAndMalformedOnesAreRefused) {
    SInt32 value = 99;
    SetEventParameter(event, 'valu', 'long', 4, &value);
    std::vector<UInt8> flat = TbxFlattenEvent(event);
    EventRef back = TbxUnflattenEvent(flat.data(), flat.size());
    ASSERT_NE(back, nullptr);
    SInt32 got = 0;
    EXPECT_EQ(GetEventParameter(back, 'valu', 'long', nullptr, 4, nullptr, &got), noErr);
    EXPECT_EQ(got, 99);
    EXPECT_EQ(GetEventKind(back), 7u);
    ReleaseEvent(back);
    for (size_t cut = 0; cut < flat.size(); ++cut) EXPECT_EQ(TbxUnflattenEvent(flat.data(), cut), nullptr) << cut;
    std::vector<UInt8> extra = flat;
    extra.push_back(1);
    EXPECT_EQ(TbxUnflattenEvent(extra.data(), extra.size()), nullptr);
}

// Runs a nested loop for up to 5 s. A timer firing after 0.01 s quits the application loop, so the
// nested run ends with eventLoopQuitErr ('q') instead of timing out ('t').
OSStatus quitInsideNestedRun(EventHandlerCallRef, EventRef, void* data) {
    auto* trace = static_cast<Trace*>(data);
    trace->calls += 'h';
    TbxRunLoopAddTimer(0.01, 0, [] { QuitApplicationEventLoop(); });
    OSStatus status = RunCurrentEventLoop(5);
    trace->calls += status == eventLoopQuitErr ? 'q' : 't';
    return eventNotHandledErr;
}

TEST_F(CarbonEvents, PostedEventsReachTheApplicationAndAQuitInANestedRunEndsTheLoop) {
    Trace trace;
    install(GetApplicationEventTarget(), quitInsideNestedRun, trace);
    // A 100-second timer keeps an item in the run loop for the whole test; it is removed at the
    // end.
    TbxRunLoopItemID keepAlive = TbxRunLoopAddTimer(100, 0, [] {});
    ASSERT_EQ(PostEventToQueue(GetMainEventQueue(), event, kEventPriorityStandard), noErr);
    // The same event cannot be queued twice, so the queue holds exactly one.
    EXPECT_EQ(PostEventToQueue(GetMainEventQueue(), event, kEventPriorityStandard), eventAlreadyPostedErr);
    EXPECT_EQ(GetNumEventsInQueue(GetMainEventQueue()), 1u);
    double start = TbxMonotonicSeconds();
    // Returns only through the quit inside the handler's nested run. Finishing under 3 s shows it
    // waited out neither the 5 s nested run nor the timer.
    RunApplicationEventLoop();
    EXPECT_LT(TbxMonotonicSeconds() - start, 3.0);
    EXPECT_EQ(trace.calls, "hq");
    EXPECT_EQ(GetNumEventsInQueue(GetMainEventQueue()), 0u);
    // the quit was for that loop only: the current loop runs its full time again
    EXPECT_EQ(RunCurrentEventLoop(0.02), eventLoopTimedOutErr);
    TbxRunLoopRemove(keepAlive);
}

// A command-process event carrying kHICommandQuit, posted to the main queue, is enough for the
// standard application handler to end RunApplicationEventLoop. No handler is installed by the
// test.
TEST_F(CarbonEvents, StandardApplicationHandlerQuitsOnTheQuitCommand) {
    TbxRunLoopItemID keepAlive = TbxRunLoopAddTimer(100, 0, [] {});
    EventRef command = nullptr;
    CreateEvent(nullptr, kEventClassCommand, kEventCommandProcess, 0, kEventAttributeNone, &command);
    HICommand quit{};
    quit.commandID = kHICommandQuit;
    SetEventParameter(command, kEventParamDirectObject, typeHICommand, sizeof quit, &quit);
    PostEventToQueue(GetMainEventQueue(), command, kEventPriorityStandard);
    ReleaseEvent(command);
    double start = TbxMonotonicSeconds();
    RunApplicationEventLoop();  // ends through the quit command
    EXPECT_LT(TbxMonotonicSeconds() - start, 3.0);
    TbxRunLoopRemove(keepAlive);
}

}  // namespace
