// The login agent with real processes: the registry daemon and the driver, the agent bundle launched through
// Launch Services, sessions switched and Apple events sent with tbx.
#include "agent_world.h"

#include "agent/login_item.h"
#include "core/driver_interface.h"
#include "login_session.h"

#include <toolbox/cf.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace agent_world;

namespace {

constexpr unsigned kUs = VELKORA_USB_PRODUCT_US;
constexpr unsigned kJis = 7;

// Every keyboard's table set by another program (as the editor would), through the driver's user client.
void SetEveryTable(const std::vector<UInt8>& table) {
    io_iterator_t iterator = 0;
    ASSERT_EQ(IOServiceGetMatchingServices(kIOMasterPortDefault, IOServiceMatching(kDriverClassName), &iterator),
              KERN_SUCCESS);
    while (io_service_t service = IOIteratorNext(iterator)) {
        io_connect_t connect = 0;
        ASSERT_EQ(IOServiceOpen(service, mach_task_self(), 0, &connect), KERN_SUCCESS);
        EXPECT_EQ(_726Set_Keytable(connect, 256, table.data()), 0);
        IOServiceClose(connect);
        IOObjectRelease(service);
    }
    IOObjectRelease(iterator);
}

}  // namespace

// A fresh agent world per test.
class AgentTest : public ::testing::Test, public World {
protected:
    // Three keyboards: two US and one JIS (product 7), with the driver's tables they start with.
    void PlugThree() {
        us1_ = Plug(kUs);
        us2_ = Plug(kUs);
        jis_ = Plug(kJis);
        usDefault_ = Table(us1_);
        jisDefault_ = Table(jis_);
        ASSERT_EQ(usDefault_.size(), 512u);
        ASSERT_NE(usDefault_, Hex(tableUs_));
    }
    bool AllOn(const std::string& us, const std::string& jis) const {
        return Table(us1_) == us && Table(us2_) == us && Table(jis_) == jis;
    }
    std::vector<UInt8> tableUs_ = Pattern(3);
    unsigned us1_ = 0, us2_ = 0, jis_ = 0;
    std::string usDefault_, jisDefault_;
};

TEST_F(AgentTest, AppliesStoredTablesAtStartAndToKeyboardsPluggedLater) {
    StoreTables({{101, tableUs_}});  // no JIS table stored
    PlugThree();
    pid_t agent = StartAgent();
    ASSERT_GT(agent, 0);
    EXPECT_TRUE(WaitFor([&] { return AllOn(Hex(tableUs_), jisDefault_); }));
    unsigned later = Plug(kUs);
    EXPECT_TRUE(WaitFor([&] { return Table(later) == Hex(tableUs_); }));
    EXPECT_TRUE(Alive(agent));
    EXPECT_TRUE(Notices().empty());
}

TEST_F(AgentTest, ShortStoredTableIsNotApplied) {
    StoreTables({{101, std::vector<UInt8>(100, 0x11)}});
    PlugThree();
    pid_t agent = StartAgent();
    ASSERT_GT(agent, 0);
    unsigned later = Plug(kUs);  // handled after the start-up: the agent has looked at every keyboard by then
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(AllOn(usDefault_, jisDefault_));
    EXPECT_EQ(Table(later), usDefault_);
    EXPECT_TRUE(Alive(agent));
}

TEST_F(AgentTest, SessionOutRestoresDefaultsAndSessionInAppliesAgainAfterTheDelay) {
    StoreTables({{101, tableUs_}, {104, Pattern(9)}});
    PlugThree();
    pid_t agent = StartAgent();
    ASSERT_TRUE(WaitFor([&] { return AllOn(Hex(tableUs_), Hex(Pattern(9))); }));

    ASSERT_EQ(Tbx("session out").status, 0);
    EXPECT_TRUE(WaitFor([&] { return AllOn(usDefault_, jisDefault_); }));
    unsigned whileOut = Plug(kUs);  // nothing is applied while the session is switched out
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(Table(whileOut), usDefault_);

    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Tbx("session in").status, 0);
    ASSERT_TRUE(WaitFor([&] { return AllOn(Hex(tableUs_), Hex(Pattern(9))) && Table(whileOut) == Hex(tableUs_); }));
    EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0.1);
    EXPECT_TRUE(Alive(agent));
}

// Switches faster than the agent's moment after an activation, as the login window sends them (the events one
// after another from this process): the session ends switched out, so the defaults must stay, and the agent,
// alive, puts the stored tables back when it is switched in for good.
TEST_F(AgentTest, SessionSwitchedOutAgainDuringTheMomentKeepsTheDefaults) {
    StoreTables({{101, tableUs_}});
    PlugThree();
    pid_t agent = StartAgent();
    ASSERT_TRUE(WaitFor([&] { return AllOn(Hex(tableUs_), jisDefault_); }));
    auto switchTo = [](bool active) {
        ASSERT_EQ(loginwindow::SetLoginSessionActive(active), noErr);
        ASSERT_GE(loginwindow::DeliverSessionEvent(active), 1);
    };
    for (int round = 0; round < 20; ++round) {
        switchTo(false);
        switchTo(true);
    }
    switchTo(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // several moments
    EXPECT_TRUE(AllOn(usDefault_, jisDefault_)) << "a stored table was put on while the session is switched out";
    switchTo(true);
    EXPECT_TRUE(WaitFor([&] { return AllOn(Hex(tableUs_), jisDefault_); }));
    EXPECT_TRUE(Alive(agent));
    EXPECT_TRUE(Notices().empty());
}

TEST_F(AgentTest, AgentStartedWhileTheSessionIsOutWaitsForIt) {
    StoreTables({{101, tableUs_}});
    PlugThree();
    ASSERT_EQ(Tbx("session out").status, 0);
    pid_t agent = StartAgent();
    ASSERT_GT(agent, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(AllOn(usDefault_, jisDefault_));
    ASSERT_EQ(Tbx("session in").status, 0);
    EXPECT_TRUE(WaitFor([&] { return AllOn(Hex(tableUs_), jisDefault_); }));
}

TEST_F(AgentTest, SecondAgentExitsAtOnceAndSilently) {
    StoreTables({{101, tableUs_}});
    PlugThree();
    pid_t first = StartAgent();
    ASSERT_TRUE(WaitFor([&] { return AllOn(Hex(tableUs_), jisDefault_); }));
    ASSERT_EQ(Tbx(std::string("open --new-instance '") + kAgentBundle + "'").status, 0);
    EXPECT_TRUE(WaitFor([&] { return AgentPids() == std::vector<pid_t>{first}; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(AgentPids(), std::vector<pid_t>{first});
    EXPECT_TRUE(Notices().empty());
    EXPECT_TRUE(AllOn(Hex(tableUs_), jisDefault_));  // the second one restored nothing
    // Opening the running agent again does not start another one.
    ASSERT_EQ(Tbx(std::string("open '") + kAgentBundle + "'").status, 0);
    EXPECT_EQ(AgentPids(), std::vector<pid_t>{first});
}

class AgentQuitTest : public AgentTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(AgentQuitTest, EndsTheAgentAndRestoresDefaultsWhileTheSessionIsActive) {
    StoreTables({{101, tableUs_}});
    PlugThree();
    pid_t agent = StartAgent();
    ASSERT_TRUE(WaitFor([&] { return AllOn(Hex(tableUs_), jisDefault_); }));
    ASSERT_EQ(Tbx(std::string("send-ae PCxa aevt ") + GetParam()).status, 0);
    EXPECT_TRUE(WaitFor([&] { return !Alive(agent); }));
    EXPECT_TRUE(AllOn(usDefault_, jisDefault_));
}

TEST_P(AgentQuitTest, LeavesTheKeyboardsAloneWhileTheSessionIsOut) {
    StoreTables({{101, tableUs_}});
    PlugThree();
    pid_t agent = StartAgent();
    ASSERT_TRUE(WaitFor([&] { return AllOn(Hex(tableUs_), jisDefault_); }));
    ASSERT_EQ(Tbx("session out").status, 0);
    ASSERT_TRUE(WaitFor([&] { return AllOn(usDefault_, jisDefault_); }));
    std::vector<UInt8> other = Pattern(40);  // written by another user's programs meanwhile
    SetEveryTable(other);
    ASSERT_EQ(Tbx(std::string("send-ae PCxa aevt ") + GetParam()).status, 0);
    EXPECT_TRUE(WaitFor([&] { return !Alive(agent); }));
    EXPECT_TRUE(AllOn(Hex(other), Hex(other)));
}

INSTANTIATE_TEST_SUITE_P(QuitEvents, AgentQuitTest, ::testing::Values("quit", "quia", "pdoc"));

TEST_F(AgentTest, KeyboardRefusingTablesEndsTheAgentWithANotice) {
    StoreTables({{101, tableUs_}});
    PlugThree();
    pid_t agent = StartAgent();
    ASSERT_TRUE(WaitFor([&] { return AllOn(Hex(tableUs_), jisDefault_); }));
    Plug(kUs, "--refuse-tables");
    EXPECT_TRUE(WaitFor([&] { return !Alive(agent); }));
    EXPECT_TRUE(AllOn(usDefault_, jisDefault_));

    auto notices = Notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0]["header"], "Tavlin Quor5");
    EXPECT_EQ(notices[0]["level"], "stop");
    // The message of the bundle's strings, a return, the header, then the codes: the call site, the driver's
    // refusal (kIOReturnNotPermitted), each followed by a comma.
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(
        nullptr, reinterpret_cast<const UInt8*>(kAgentBundle), CFIndex(sizeof kAgentBundle - 1), true);
    CFBundleRef bundle = CFBundleCreate(nullptr, url);
    ASSERT_NE(bundle, nullptr);
    auto text = [&](const char* key) {
        CFStringRef k = CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8);
        CFStringRef v = CFBundleCopyLocalizedString(bundle, k, k, nullptr);
        char buffer[1024] = {};
        CFStringGetCString(v, buffer, sizeof buffer, kCFStringEncodingUTF8);
        CFRelease(k);
        CFRelease(v);
        return std::string(buffer);
    };
    std::string expected = text("ERROR_DRIVER_SETUP_FAIL") + "\r" + text("ERROR_HEADER") + "50119," +
                           std::to_string(int(0xe00002e2)) + ",";
    EXPECT_NE(text("ERROR_DRIVER_SETUP_FAIL"), "ERROR_DRIVER_SETUP_FAIL");
    EXPECT_EQ(notices[0]["message"], expected);
    CFRelease(bundle);
    CFRelease(url);
}

TEST_F(AgentTest, ThreeStartsLeaveOneLoginItemLastAndLoginStartsIt) {
    fs::create_directories(Host("/Applications/Other.app"));
    for (int start = 0; start < 3; ++start) {
        pid_t agent = StartAgent();
        ASSERT_GT(agent, 0);
        if (start == 0) {  // another program's item comes after the agent's first one
            ASSERT_EQ(Tbx("osascript install").status, 0);
            std::string script = "tell application \"System Events\" to make new login item at end with properties "
                                 "{path:\"/Applications/Other.app\", hidden:false}";
            ASSERT_EQ(system(("'" + Host("/usr/bin/osascript").string() + "' -e '" + script + "' >/dev/null").c_str()),
                      0);
        }
        ASSERT_EQ(Tbx("send-ae PCxa aevt quit").status, 0);
        ASSERT_TRUE(WaitFor([&] { return !Alive(agent); }));
    }
    auto items = LoginItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]["name"], "Other");
    EXPECT_EQ(items[1]["name"], "Tavlin Quor5 Kestrane") << "the agent's localised display name";
    EXPECT_EQ(items[1]["path"], kAgentBundle);

    // Logging in opens the login items: the agent runs again (Other.app has no executable: reported).
    EXPECT_EQ(Tbx("login").status, 4);
    EXPECT_EQ(AgentPids().size(), 1u);
}

// An agent in a folder whose name holds a line end or a byte 0x01 (names the File Manager accepts): opened without
// an error, registered in the process table (tbx ps lists it, so a quit event reaches it and a second agent sees
// it), its login item made at its path, and removed again when the uninstaller's preferences path takes it out.
TEST_F(AgentTest, AgentInAFolderWithControlCharactersInItsName) {
    for (const std::string& folder : {std::string("/Applications/two\nlines"), std::string("/Applications/a\x01" "b")}) {
        const std::string bundle = folder + "/Velkora Kestrane.app";
        fs::create_directories(Host(folder));
        fs::rename(Host(kAgentBundle), Host(bundle));
        Result opened = RunProgram({Program("tbx").string(), "open", bundle});
        ASSERT_EQ(opened.status, 0) << opened.err;
        ASSERT_TRUE(WaitFor([&] { return AgentPids().size() == 1; })) << "listed in the process table";
        pid_t agent = AgentPids().front();
        bool listed = false;
        for (const nlohmann::json& line : nlohmann::json::parse(Tbx("ps --json").out, nullptr, false))
            listed = listed || (line.value("signature", "") == "PCxa" && line.value("bundle", "") == bundle);
        EXPECT_TRUE(listed) << Tbx("ps --json").out;
        EXPECT_TRUE(Notices().empty()) << "the agent did not end fatally";
        auto items = LoginItems();
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0]["path"], bundle);

        // A second agent sees the first and leaves.
        ASSERT_EQ(RunProgram({Program("tbx").string(), "open", "--new-instance", bundle}).status, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(AgentPids(), std::vector<pid_t>{agent});
        ASSERT_EQ(Tbx("send-ae PCxa aevt quit").status, 0);
        EXPECT_TRUE(WaitFor([&] { return !Alive(agent); }));

        // The installer's path below 10.8 finds the item System Events made, and removes it.
        CFURLRef url = CFURLCreateFromFileSystemRepresentation(
            nullptr, reinterpret_cast<const UInt8*>(bundle.data()), CFIndex(bundle.size()), true);
        TbxPreferencesResetCache();
        EXPECT_EQ(_727Register_Loginitem(url, false), 0);
        CFRelease(url);
        EXPECT_TRUE(LoginItems().empty());
        fs::rename(Host(bundle), Host(kAgentBundle));
    }
}

