// The CoreFoundation face of the run loop.
#include <toolbox/cf_runloop.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace {

// info points at the caller's int. The third call stops the current run loop, which is how a run
// ends with kCFRunLoopRunStopped.
void countTimer(CFRunLoopTimerRef timer, void* info) {
    int& count = *static_cast<int*>(info);
    if (++count == 3) CFRunLoopStop(CFRunLoopGetCurrent());
}

// With nothing added, a run returns Finished at once. After a timer is added, the same loop waits
// and reports TimedOut or HandledSource instead.
TEST(CFRunLoop, ResultsOfARun) {
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 1, false), kCFRunLoopRunFinished);
    int count = 0;
    CFRunLoopTimerContext context{0, &count, nullptr, nullptr, nullptr};
    // Interval 0 makes the timer one-shot. Its first fire is 10 s away, so the 0.02 s run below
    // can only time out.
    CFRunLoopTimerRef timer =
        CFRunLoopTimerCreate(nullptr, CFAbsoluteTimeGetCurrent() + 10, 0, 0, 0, countTimer, &context);
    CFRunLoopAddTimer(CFRunLoopGetCurrent(), timer, kCFRunLoopDefaultMode);
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.02, false), kCFRunLoopRunTimedOut);
    CFRunLoopTimerSetNextFireDate(timer, CFAbsoluteTimeGetCurrent());
    // Moving the fire date to now, and passing true to return after one source, ends the run after
    // that single fire.
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 1, true), kCFRunLoopRunHandledSource);
    EXPECT_EQ(count, 1);
    EXPECT_FALSE(CFRunLoopTimerIsValid(timer));  // a one-shot timer is invalidated after it fired
    EXPECT_FALSE(CFRunLoopContainsTimer(CFRunLoopGetCurrent(), timer, kCFRunLoopDefaultMode));
    // A count of 1 means only the reference from CFRunLoopTimerCreate remains.
    EXPECT_EQ(CFGetRetainCount(timer), 1);  // the run loop let go of it
    CFRelease(timer);
}

// Added to the main loop under the common modes, yet driven by a default-mode run. The three fires
// show the timer is reached that way here.
TEST(CFRunLoop, RepeatingTimerUntilStopped) {
    int count = 0;
    CFRunLoopTimerContext context{0, &count, nullptr, nullptr, nullptr};
    CFRunLoopTimerRef timer =
        CFRunLoopTimerCreate(nullptr, CFAbsoluteTimeGetCurrent(), 0.01, 0, 0, countTimer, &context);
    CFRunLoopAddTimer(CFRunLoopGetMain(), timer, kCFRunLoopCommonModes);
    // Two references: one from create, one held by the run loop.
    EXPECT_EQ(CFGetRetainCount(timer), 2);
    CFRelease(timer);  // the run loop keeps it
    // The third fire stops the run, about 0.02 s in, long before the 5 s limit.
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 5, false), kCFRunLoopRunStopped);
    EXPECT_EQ(count, 3);
    CFRunLoopTimerInvalidate(timer);  // frees it: the loop held the last reference
    // Once the timer is invalidated the loop has nothing left, so the run finishes immediately.
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 1, false), kCFRunLoopRunFinished);
}

struct Reads {
    int calls = 0;
    CFOptionFlags types = 0;
};

// Reads exactly one byte per call, so after the first callback one of the two written bytes stays
// in the pipe.
void readCallback(CFFileDescriptorRef f, CFOptionFlags types, void* info) {
    auto* reads = static_cast<Reads*>(info);
    ++reads->calls;
    reads->types = types;
    char c;
    EXPECT_EQ(::read(CFFileDescriptorGetNativeDescriptor(f), &c, 1), 1);
}

// Two bytes are written, but each enable yields one callback. The second run times out even though
// a byte is waiting, until callbacks are enabled again.
TEST(CFRunLoop, FileDescriptorCallbacksAreOneShot) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    Reads reads;
    CFFileDescriptorContext context{0, &reads, nullptr, nullptr, nullptr};
    // true asks CF to close fds[0] when the descriptor object is invalidated; fds[1] is closed by
    // the test.
    CFFileDescriptorRef f = CFFileDescriptorCreate(nullptr, fds[0], true, readCallback, &context);
    CFRunLoopSourceRef source = CFFileDescriptorCreateRunLoopSource(nullptr, f, 0);
    CFRunLoopAddSource(CFRunLoopGetCurrent(), source, kCFRunLoopDefaultMode);
    // A descriptor created this way delivers nothing until its callbacks are enabled.
    CFFileDescriptorEnableCallBacks(f, kCFFileDescriptorReadCallBack);
    ASSERT_EQ(::write(fds[1], "ab", 2), 2);
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 1, true), kCFRunLoopRunHandledSource);
    EXPECT_EQ(reads.calls, 1);
    EXPECT_EQ(reads.types, CFOptionFlags(kCFFileDescriptorReadCallBack));
    // one byte still waits, but the callback is off until enabled again
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.05, true), kCFRunLoopRunTimedOut);
    CFFileDescriptorEnableCallBacks(f, kCFFileDescriptorReadCallBack);
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 1, true), kCFRunLoopRunHandledSource);
    EXPECT_EQ(reads.calls, 2);

    CFFileDescriptorInvalidate(f);  // closes fds[0] and takes the source out of the loop
    EXPECT_FALSE(CFRunLoopContainsSource(CFRunLoopGetCurrent(), source, kCFRunLoopDefaultMode));
    EXPECT_FALSE(CFRunLoopSourceIsValid(source));
    CFRelease(source);
    CFRelease(f);
    ::close(fds[1]);
}

// The lambda reads one byte per call and stops the loop once both bytes have arrived. Removing the
// source leaves only the creator's reference.
TEST(CFRunLoop, DescriptorSourceForNotificationPorts) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::string got;
    CFRunLoopSourceRef source = TbxRunLoopSourceCreateWithDescriptor(fds[0], [&] {
        char c;
        if (::read(fds[0], &c, 1) == 1) got += c;
        if (got.size() == 2) CFRunLoopStop(CFRunLoopGetCurrent());
    });
    CFRunLoopAddSource(CFRunLoopGetCurrent(), source, kCFRunLoopDefaultMode);
    ASSERT_EQ(::write(fds[1], "xy", 2), 2);
    // Has no timeout, so it returns only through the CFRunLoopStop in the callback.
    CFRunLoopRun();
    EXPECT_EQ(got, "xy");
    CFRunLoopRemoveSource(CFRunLoopGetCurrent(), source, kCFRunLoopDefaultMode);
    EXPECT_EQ(CFGetRetainCount(source), 1);
    CFRelease(source);
    ::close(fds[0]);
    ::close(fds[1]);
}

}  // namespace
