// The installer's events to the system process: refused with the Process Manager's status while no system
// process runs; delivered to the process that answers to the system's serial number (a stand-in here) without
// waiting for it to answer.
#include "framework/apple_events.h"
#include "tests/framework/loop/app_driver.h"

#include <toolbox/processes.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

// The module installs the application's own opening handler with the others; this test opens nothing.
OSErr Start_Appleevent(const AppleEvent*, AppleEvent*, SRefCon) { return noErr; }

namespace {

std::string receivedLine(const char* eventClass, const char* eventId) {
    return std::string("event ") + eventClass + " " + eventId + " from=" + std::to_string(getpid());
}

}  // namespace

TEST(SystemEvents, WithoutASystemProcessTheEventIsNotSent) {
    TestProgram world;
    EXPECT_EQ(Send_Appleevent_To_System('test', 'ping'), 4037);
    EXPECT_EQ(g_errornum[0], procNotFound);
}

TEST(SystemEvents, TheSystemProcessReceivesTheEventAndTheSenderDoesNotWait) {
    TestProgram standin;
    standin.Spawn(FWTEST_SYSTEM_STANDIN);
    ASSERT_TRUE(standin.WaitForLine("ready"));
    EXPECT_EQ(Send_Appleevent_To_System('test', 'ping'), 0);
    EXPECT_TRUE(standin.WaitForLine(receivedLine("test", "ping")));

    // A stopped system process cannot answer; a send that waited for it would time out instead of succeeding.
    ASSERT_EQ(kill(standin.pid(), SIGSTOP), 0);
    EXPECT_EQ(Send_Appleevent_To_System('test', 'pong'), 0);
    ASSERT_EQ(kill(standin.pid(), SIGCONT), 0);
    EXPECT_TRUE(standin.WaitForLine(receivedLine("test", "pong")));

    EXPECT_EQ(Send_Appleevent_To_System(kCoreEventClass, kAEQuitApplication), 0);
    EXPECT_EQ(standin.WaitForExit(10), 0);
    EXPECT_EQ(Send_Appleevent_To_System('test', 'ping'), 4037) << "no system process any more";
}
