// tbx as a person meets it: result codes named in its messages (and the table behind them), the help of the gui
// subcommands, and tbx stop ending a whole world (the editor, its agent and the daemon), also an editor that
// is held by an alert and does not quit when asked.
#include "support/emulated_world.h"

#include <toolbox/apple_events.h>
#include <toolbox/errors.h>
#include <toolbox/iokit.h>
#include <toolbox/launch_services.h>
#include <toolbox/menus.h>
#include <toolbox/windows.h>
#include <toolbox/processes.h>

#include <gtest/gtest.h>

#include <signal.h>

#include <string>

namespace {

// Toolbox codes read "meaning (name, decimal)", I/O Kit codes show their name with the value in
// hex, and codes with no table entry read "error N".
TEST(ErrorNames, CodesAreShownWithTheirNameAndMeaning) {
    const struct {
        SInt32 code;
        const char* text;
    } cases[] = {
        {fnfErr, "file not found (fnfErr, -43)"},
        {procNotFound, "no such process (is it running?) (procNotFound, -600)"},
        {kLSLaunchInProgressErr, "the application was started but has not registered (yet) (kLSLaunchInProgressErr, -10818)"},
        {errAETimeout, "no reply in time (errAETimeout, -1712)"},
        {kIOReturnNotFound, "no such device or service (kIOReturnNotFound, 0xe00002f0)"},
        {noErr, "no error (noErr, 0)"},
        {-12345, "error -12345"},
        {726030, "error 726030"},  // the system's own location codes are not toolbox codes
    };
    for (const auto& c : cases) EXPECT_EQ(TbxErrorText(c.code), c.text) << c.code;
    // A value two managers share has one entry.
    ASSERT_NE(TbxFindErrorName(errWindowNotFound), nullptr);
    // menuInvalidErr has the same value as errWindowNotFound, so looking it up yields the window
    // entry's name.
    EXPECT_STREQ(TbxFindErrorName(menuInvalidErr)->name, "errWindowNotFound");
}

// Joins the test fixture with the world helpers (Tbx, InitRoot, StartKernel, Pids and the rest)
// that the tests below call.
class TbxWorld : public ::testing::Test, public EmulatedWorld {};

TEST_F(TbxWorld, ErrorsNameTheirCodes) {
    // A mistyped root is named as such, not as a daemon to start (and nothing is made there).
    auto nowhere = root().parent_path() / "no-such-world";
    Result missing = Tbx("--root '" + nowhere.string() + "' usb list");
    EXPECT_EQ(missing.status, 3);
    // 26 is the length of "tbx: there is no world at "; only that prefix plus the path is
    // compared, so anything the message adds after the path is allowed.
    EXPECT_EQ(missing.err.substr(0, 26 + nowhere.string().size()), "tbx: there is no world at " + nowhere.string())
        << missing.err;
    EXPECT_FALSE(std::filesystem::exists(nowhere));
    // The world exists from here on, but its kernel is not started, which is why the usb case
    // below reports a missing daemon with status 3.
    InitRoot();
    const struct {
        const char* args;
        int status;
        const char* message;
    } cases[] = {
        {"open /Nope.app", 1, "tbx: cannot open /Nope.app: file not found (fnfErr, -43)\n"},
        {"send-ae ZZZZ aevt quit", 1, "tbx: AESend failed: no such process (is it running?) (procNotFound, -600)\n"},
        {"usb table 7", 3, "tbx: the registry daemon is not running (tbx kernel start)"},
    };
    for (const auto& c : cases) {
        Result r = Tbx(c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        // Only a prefix is compared, so the daemon message may go on past the text given.
        EXPECT_EQ(r.err.substr(0, std::string(c.message).size()), c.message) << c.args;
    }
    StartKernel();
    // With the daemon running, an unknown device number fails with status 1 and its I/O Kit code
    // instead of status 3.
    Result r = Tbx("usb table 4242");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tbx: table: no such device or service (kIOReturnNotFound, 0xe00002f0)\n");
}

TEST_F(TbxWorld, GuiHelpShowsTheTargetAndDescribesEveryArgument) {
    const struct {
        const char* subcommand;
        const char* usage;
        std::vector<const char*> described;
    } cases[] = {
        {"click", "gui TARGET click [OPTIONS] X Y", {"X TEXT REQUIRED", "Horizontal screen position", "Y TEXT REQUIRED", "Vertical screen position"}},
        {"drag", "gui TARGET drag [OPTIONS] X1 Y1 X2 Y2", {"X1 TEXT REQUIRED", "Where to press", "Y2 TEXT REQUIRED", "Where to release"}},
        {"mouse-move", "gui TARGET mouse-move [OPTIONS] X Y [STEPS]", {"STEPS INT", "Moves on the way"}},
        {"screenshot", "gui TARGET screenshot [OPTIONS] FILE", {"FILE TEXT REQUIRED", "The PNG file to write"}},
        {"key", "gui TARGET key [OPTIONS] NAME", {"NAME TEXT REQUIRED", "The key's name"}},
    };
    for (const auto& c : cases) {
        // PCxp is the editor's signature, used as TARGET for each subcommand's help.
        Result r = Tbx(std::string("gui PCxp ") + c.subcommand + " --help");
        EXPECT_EQ(r.status, 0) << c.subcommand;
        EXPECT_NE(r.out.find(c.usage), std::string::npos) << r.out;
        for (const char* text : c.described) EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
        EXPECT_NE(r.out.find("TARGET is the program's pid or four-character signature (PCxp: the editor)"),
                  std::string::npos)
            << r.out;
    }
    // The gui command's own help must list TARGET as a required argument.
    Result gui = Tbx("gui --help");
    EXPECT_NE(gui.out.find("TARGET TEXT REQUIRED"), std::string::npos) << gui.out;
}

class TbxStopWorld : public TbxWorld {
protected:
    // The order counts: a root, the kext, the kernel, osascript and the editor bundle are all in
    // place before the device is plugged and the editor is opened without waiting for it.
    void BringUp(const char* systemVersion) {
        InitRoot(systemVersion);
        InstallKext();
        StartKernel();
        InstallOsascript();
        InstallBundle("Velkora for X.app", "/Applications/Utilities");
        Plug(kVendor, kProductUs);
        ASSERT_EQ(Tbx("open --async '/Applications/Utilities/Velkora for X.app'").status, 0);
    }
    // The kernel counts as running when "tbx kernel status" exits with 0.
    static bool KernelRunning(const TbxStopWorld& w) { return w.Tbx("kernel status").status == 0; }
};

TEST_F(TbxStopWorld, StopsTheEditorItsAgentAndTheDaemon) {
    BringUp("10.6.8");
    // The editor (PCxp) and its agent (PCxa) must both be running before stop is tried.
    ASSERT_TRUE(WaitFor([&] { return !Pids("PCxp").empty() && !Pids("PCxa").empty(); }, 30));
    // An empty signature lists every running program; this list is taken before stop so each of
    // them can be checked afterwards.
    std::vector<pid_t> pids = Pids("");
    pid_t editor = Pids("PCxp").front();
    Result r = Tbx("stop");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("asked Velkora for X (pid " + std::to_string(editor) + ") to quit"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("asked Velkora Kestrane"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ioregd stopped"), std::string::npos) << r.out;
    for (pid_t pid : pids) EXPECT_FALSE(Alive(pid)) << pid;
    EXPECT_TRUE(Pids("").empty());
    EXPECT_FALSE(KernelRunning(*this));
    // A stopped world stops again without complaint.
    r = Tbx("stop");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "no programs running\nioregd not running\n");
}

TEST_F(TbxStopWorld, EndsAnEditorHeldByAnAlert) {
    BringUp("10.1.4");  // too old a system: the editor stops at an alert and cannot answer the quit event
    ASSERT_TRUE(WaitFor([&] { return !Pids("PCxp").empty(); }, 30));
    pid_t editor = Pids("PCxp").front();
    // The editor is given 1 s to answer the quit event; stop still succeeds, reports that it did
    // not quit in time, and ends it anyway.
    Result r = Tbx("stop --grace 1");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Velkora for X (pid " + std::to_string(editor) + ") did not quit within 1 s"),
              std::string::npos)
        << r.out;
    EXPECT_FALSE(Alive(editor));
    EXPECT_FALSE(KernelRunning(*this));
}

}  // namespace
