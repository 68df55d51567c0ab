// The editor's process utilities with real processes of a fresh root: Find_Psn finds a running program by its
// signature among the others, File_Synclaunch launches an application bundle and returns once it runs.
#include "framework/process_utilities.h"
#include "tests/framework/loop/app_driver.h"

#include <toolbox/apple_events.h>
#include <toolbox/launch_services_open.h>
#include <toolbox/processes.h>
#include <toolbox/runloop.h>

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

namespace fs = std::filesystem;

namespace {

// GetProcessPID's status is not checked; callers compare the result with an expected pid.
pid_t pidOf(const ProcessSerialNumber& psn) {
    pid_t pid = 0;
    GetProcessPID(&psn, &pid);
    return pid;
}

// Polls every 20 ms against the monotonic clock. Returns true once the process is gone, or false
// when the deadline passes first.
bool endsWithin(pid_t pid, double seconds) {
    double deadline = TbxMonotonicSeconds() + seconds;
    while (TbxProcessAlive(pid, 0)) {
        if (TbxMonotonicSeconds() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

OSErr sendQuit(const ProcessSerialNumber& psn) {
    AEAddressDesc address;
    AppleEvent event, reply;
    AECreateDesc(typeProcessSerialNumber, &psn, sizeof psn, &address);
    AECreateAppleEvent(kCoreEventClass, kAEQuitApplication, &address, kAutoGenerateReturnID, kAnyTransactionID, &event);
    // kAENoReply makes AESend return without waiting for the quit to be handled; endsWithin does
    // the waiting instead.
    OSErr err = AESend(&event, &reply, kAENoReply, kAENormalPriority, kAEDefaultTimeout, nullptr, nullptr);
    // All three descriptors are disposed of whatever AESend returned.
    AEDisposeDesc(&reply);
    AEDisposeDesc(&event);
    AEDisposeDesc(&address);
    return err;
}

CFURLRef fileUrl(const std::string& macPath, bool folder) {
    // The path goes in as bytes with an explicit length; folder marks a directory URL, such as a
    // bundle.
    return CFURLCreateFromFileSystemRepresentation(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(macPath.data()),
                                                   CFIndex(macPath.size()), folder);
}

// A process the test started by way of Launch Services (not its child): ended by its id when the test leaves it
// running.
struct LaunchedProcess {
    pid_t pid = 0;
    // Only a process that is still alive is killed, so a test that quit it normally leaves nothing
    // to do here.
    ~LaunchedProcess() {
        if (pid > 0 && TbxProcessAlive(pid, 0)) kill(pid, SIGKILL);
    }
};

// This test process in the process table for the length of a test.
struct RegisteredSelf {
    explicit RegisteredSelf(OSType signature) {
        TbxProcessRegistration registration;
        registration.signature = signature;
        registration.name = "Process utilities test";
        // ok tells the test whether registration worked; the destructor unregisters either way.
        ok = TbxRegisterProcess(registration) == noErr;
    }
    ~RegisteredSelf() { TbxUnregisterProcess(); }
    bool ok = false;
};

}  // namespace

TEST(ProcessUtilities, FindPsnFindsTheProcessWithTheSignatureAmongOthers) {
    AppDriver editor(AppVariant::Editor);
    ASSERT_TRUE(editor.Start());
    // This test registers too, after the editor: a signature that is not the first process's must be found.
    auto self = std::make_unique<RegisteredSelf>('FwPt');
    ASSERT_TRUE(self->ok);

    ProcessSerialNumber psn{0, 0};
    // Each signature must resolve to its own process: the editor's pid, then this test's own pid.
    ASSERT_EQ(Find_Psn('FwEd', &psn), 0);
    EXPECT_EQ(pidOf(psn), editor.pid());
    ASSERT_EQ(Find_Psn('FwPt', &psn), 0);
    EXPECT_EQ(pidOf(psn), getpid());
    EXPECT_EQ(Find_Psn('FwEd', nullptr), 0) << "the serial number is optional";

    // A marked serial number shows whether Find_Psn writes to the output when nothing matches.
    const ProcessSerialNumber untouched{0, 4242};
    psn = untouched;
    EXPECT_EQ(Find_Psn('None', &psn), 72032);
    EXPECT_EQ(psn.lowLongOfPSN, untouched.lowLongOfPSN) << "nothing is copied out when none runs";

    // Unregistering makes this process's signature unfindable at once.
    self.reset();
    EXPECT_EQ(Find_Psn('FwPt', nullptr), 72032);
    // The editor is quit through tbx, and the test waits for it to exit before checking that it is
    // gone.
    ASSERT_EQ(editor.RunTbx({"send-ae", "FwEd", "aevt", "quit"}), 0);
    ASSERT_EQ(editor.WaitForExit(10), 0);
    EXPECT_EQ(Find_Psn('FwEd', nullptr), 72032) << "a program that has ended is not found";
}

TEST(ProcessUtilities, FileSynclaunchReturnsOnceTheApplicationRuns) {
    TestProgram world;
    std::string bundle = MakeAppBundle(world.root(), AppVariant::Editor, "2.0");
    // The bundle path starts with '/', which is dropped so that it joins under the root.
    fs::path executable = world.root() / bundle.substr(1) / "Contents/MacOS/FwEditor";
    fs::create_directories(executable.parent_path());
    fs::copy_file(FWTEST_EDITOR_APP, executable);
    // Nothing with the editor's signature runs before the launch.
    ASSERT_EQ(Find_Psn('FwEd', nullptr), 72032);

    CFURLRef url = fileUrl(bundle, true);
    EXPECT_EQ(File_Synclaunch(url), 0);
    CFRelease(url);
    ProcessSerialNumber psn{0, 0};
    ASSERT_EQ(Find_Psn('FwEd', &psn), 0) << "registered before File_Synclaunch returned";
    // Created only once the process is found, so the destructor kills it if an assertion ends the
    // test before the quit.
    LaunchedProcess launched{pidOf(psn)};
    EXPECT_TRUE(world.WaitForLine("ready")) << "it opened its windows on its opening event";

    ASSERT_EQ(sendQuit(psn), noErr);
    EXPECT_TRUE(endsWithin(launched.pid, 10));
}

TEST(ProcessUtilities, FileSynclaunchRefusesWhatItCannotLaunch) {
    TestProgram world;
    std::string bundle = MakeAppBundle(world.root(), AppVariant::Editor, "2.0");  // no executable inside
    std::ofstream(world.root() / "Applications/Notes.txt") << "text\n";
    // A null URL is refused with its own code.
    EXPECT_EQ(File_Synclaunch(nullptr), 72042);
    struct Case {
        std::string path;
        bool folder;
        OSStatus status;
    };
    const Case cases[] = {{bundle, true, kLSNoExecutableErr},
                          {"/Applications/Missing.app", true, fnfErr},
                          {"/Applications/Notes.txt", false, kLSNotAnApplicationErr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CFURLRef url = fileUrl(c.path, c.folder);
        // Every case returns the same code, and the Launch Services status sits at g_errornum[0],
        // the most recently stacked code.
        EXPECT_EQ(File_Synclaunch(url), 72053);
        EXPECT_EQ(g_errornum[0], c.status);
        CFRelease(url);
    }
    // None of the failed launches left a process with the editor's signature.
    EXPECT_EQ(Find_Psn('FwEd', nullptr), 72032);
}
