// The run-loop core: timers, descriptor sources, stopping, nesting.
#include <toolbox/runloop.h>

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// Owns both ends of a pipe and closes them when the test ends; the read end is what the tests
// register as a descriptor source.
struct Pipe {
    int fds[2];
    Pipe() { EXPECT_EQ(::pipe(fds), 0); }
    ~Pipe() {
        ::close(fds[0]);
        ::close(fds[1]);
    }
};

// With no timers or descriptors registered there is nothing to wait for, so the run ends as
// finished without using its 5-second limit.
TEST(RunLoop, NothingToWaitForFinishesAtOnce) { EXPECT_EQ(TbxRunLoopRun(5), kTbxRunLoopFinished); }

TEST(RunLoop, TimersFireInDeadlineOrderAndOneShotsGoAway) {
    std::string order;
    // Timers are added out of order (0.06, 0.01, 0.03 s) to show they fire by deadline, not by
    // insertion. A repeat of 0 makes each a one-shot, removed once it fires.
    TbxRunLoopItemID late = TbxRunLoopAddTimer(0.06, 0, [&] { order += "c"; });
    TbxRunLoopItemID early = TbxRunLoopAddTimer(0.01, 0, [&] { order += "a"; });
    TbxRunLoopItemID middle = TbxRunLoopAddTimer(0.03, 0, [&] { order += "b"; });
    double start = TbxMonotonicSeconds();
    EXPECT_EQ(TbxRunLoopRun(1), kTbxRunLoopFinished);  // all three fired, nothing left
    EXPECT_EQ(order, "abc");
    // The run can only finish after the last timer at 0.06 s; 0.055 leaves a little slack for
    // clock rounding.
    EXPECT_GE(TbxMonotonicSeconds() - start, 0.055);
    for (auto id : {late, early, middle}) EXPECT_FALSE(TbxRunLoopContains(id));
}

TEST(RunLoop, RepeatingTimerRunsUntilRemovedFromItsOwnCallback) {
    int fired = 0;
    TbxRunLoopItemID timer = 0;
    // First fires at once, then every 0.01 s. The fourth call removes the timer, which leaves the
    // loop empty, so it finishes long before its 2-second limit.
    timer = TbxRunLoopAddTimer(0, 0.01, [&] {
        if (++fired == 4) TbxRunLoopRemove(timer);
    });
    EXPECT_EQ(TbxRunLoopRun(2), kTbxRunLoopFinished);
    EXPECT_EQ(fired, 4);
}

TEST(RunLoop, RunsUntilTheDeadlineAndReportsTimeout) {
    int fired = 0;
    // The 10-second timer keeps the loop busy, so the 0.05-second run has to end by timing out.
    TbxRunLoopItemID timer = TbxRunLoopAddTimer(10, 0, [&] { ++fired; });
    double start = TbxMonotonicSeconds();
    EXPECT_EQ(TbxRunLoopRun(0.05), kTbxRunLoopTimedOut);
    double took = TbxMonotonicSeconds() - start;
    EXPECT_GE(took, 0.045);
    EXPECT_LT(took, 1.0);
    EXPECT_EQ(fired, 0);
    TbxRunLoopSetTimerNextFire(timer, 0);
    // Making the same timer due now gives kTbxRunLoopHandledSource from this run, and the timer
    // fires exactly once.
    EXPECT_EQ(TbxRunLoopRun(1, true), kTbxRunLoopHandledSource);
    EXPECT_EQ(fired, 1);
}

TEST(RunLoop, DescriptorSourceGetsDataAndCanStopTheLoop) {
    Pipe p;
    std::string received;
    TbxRunLoopItemID source = TbxRunLoopAddDescriptor(p.fds[0], POLLIN, [&](int fd, short revents) {
        EXPECT_TRUE(revents & POLLIN);
        char buffer[16];
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A single read may return 'x' alone or both bytes together, so the stop condition counts
        // the bytes collected instead of the calls made.
        received.append(buffer, size_t(n));
        if (received.size() >= 2) TbxRunLoopStop();
    });
    TbxRunLoopAddTimer(0.01, 0, [&] { ASSERT_EQ(::write(p.fds[1], "x", 1), 1); });
    TbxRunLoopAddTimer(0.02, 0, [&] { ASSERT_EQ(::write(p.fds[1], "y", 1), 1); });
    EXPECT_EQ(TbxRunLoopRun(5), kTbxRunLoopStopped);
    EXPECT_EQ(received, "xy");
    // Stopping the loop does not unregister the source, so the test removes it itself.
    TbxRunLoopRemove(source);
    EXPECT_FALSE(TbxRunLoopContains(source));
}

TEST(RunLoop, NestedRunStopsOnlyTheInnermostRun) {
    std::vector<std::string> trace;
    // This far-off timer means only TbxRunLoopStop can end either run, never an empty loop.
    TbxRunLoopItemID keepAlive = TbxRunLoopAddTimer(100, 0, [] {});
    TbxRunLoopAddTimer(0, 0, [&] {
        trace.push_back("outer callback depth " + std::to_string(TbxRunLoopDepth()));
        TbxRunLoopAddTimer(0.01, 0, [&] { TbxRunLoopStop(); });
        // The timer added just above stops only this inner run, and its result is recorded as a
        // number. A second stop timer then ends the outer run.
        TbxRunLoopResult inner = TbxRunLoopRun(5);
        trace.push_back("inner " + std::to_string(inner));
        TbxRunLoopAddTimer(0.01, 0, [&] { TbxRunLoopStop(); });
    });
    EXPECT_EQ(TbxRunLoopRun(5), kTbxRunLoopStopped);
    EXPECT_EQ(trace, (std::vector<std::string>{"outer callback depth 1", "inner 2"}));
    EXPECT_EQ(TbxRunLoopDepth(), 0);
    TbxRunLoopRemove(keepAlive);
}

TEST(RunLoop, StopBeforeRunEndsTheNextRunAtOnce) {
    TbxRunLoopItemID keepAlive = TbxRunLoopAddTimer(100, 0, [] {});
    // A stop issued while no run is active is kept and ends the next run at once, despite the
    // keep-alive timer.
    TbxRunLoopStop();
    double start = TbxMonotonicSeconds();
    EXPECT_EQ(TbxRunLoopRun(5), kTbxRunLoopStopped);
    EXPECT_LT(TbxMonotonicSeconds() - start, 1.0);
    TbxRunLoopRemove(keepAlive);
}

TEST(RunLoop, SourceRemovedByAnEarlierCallbackIsNotCalled) {
    Pipe a, b;
    ASSERT_EQ(::write(a.fds[1], "1", 1), 1);
    ASSERT_EQ(::write(b.fds[1], "1", 1), 1);
    int calls = 0;
    TbxRunLoopItemID first = 0, second = 0;
    // Both pipes are readable before the run starts. Whichever callback runs first removes both
    // sources, so the other is never called, and the loop finishes empty.
    auto removeOther = [&](int fd, short) {
        ++calls;
        char c;
        EXPECT_EQ(::read(fd, &c, 1), 1);
        TbxRunLoopRemove(first);
        TbxRunLoopRemove(second);
    };
    first = TbxRunLoopAddDescriptor(a.fds[0], POLLIN, removeOther);
    second = TbxRunLoopAddDescriptor(b.fds[0], POLLIN, removeOther);
    EXPECT_EQ(TbxRunLoopRun(1), kTbxRunLoopFinished);
    EXPECT_EQ(calls, 1);
}

}  // namespace
