// Sleep and wake with real processes: at sleep every keyboard's driver service ends, at wake each keyboard comes
// back as a new service with the driver's default table, and the agent's plug-in path puts the stored tables back.
#include "agent_world.h"

#include <toolbox/iokit.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

using namespace agent_world;

namespace {

constexpr unsigned kUs = VELKORA_USB_PRODUCT_US;
constexpr unsigned kJis = 7;

}  // namespace

// Mixing the gtest fixture with World gives each test a freshly built root, driver and running
// daemon, and lets the tests call World's helpers unqualified.
class PowerTest : public ::testing::Test, public World {
protected:
    void SetUp() override {
        // Tables are stored before any keyboard is plugged or the agent started: resource id 101
        // carries tableUs_ and 104 tableJis_.
        StoreTables({{101, tableUs_}, {104, tableJis_}});
        us1_ = Plug(kUs);
        us2_ = Plug(kUs);
        jis_ = Plug(kJis);
        // Read before any agent runs, these are the driver's own defaults, later used to tell a
        // driver-set table from an applied one.
        usDefault_ = Table(us1_);
        jisDefault_ = Table(jis_);
        // Table gives hex text, two digits per byte, so 512 characters are a 256-byte table, the
        // size Pattern builds.
        ASSERT_EQ(usDefault_.size(), 512u);
    }
    // All three keyboards must match at once; one lagging keyboard keeps WaitFor polling.
    bool AllOn(const std::string& us, const std::string& jis) const {
        return Table(us1_) == us && Table(us2_) == us && Table(jis_) == jis;
    }
    // Worked value: Hex(Pattern(3)) begins "030a11", from (0*7+3)&0x7F = 3, (1*7+3) = 10 and
    // (2*7+3) = 17.
    bool AllStored() const { return AllOn(Hex(tableUs_), Hex(tableJis_)); }
    pid_t DaemonPid() const {
        // status is a non-const json, so a missing "pid" becomes null and get<int> throws, failing
        // the test.
        auto status = nlohmann::json::parse(TbxOrThrow("kernel status --json").out);
        return pid_t(status["pid"].get<int>());
    }
    // The registry id of each keyboard's service, as the registry lists it.
    std::string Services() const { return TbxOrThrow("usb list --json").out; }

    // Different seeds make the two stored tables differ, so a keyboard given the other's table
    // fails AllStored.
    std::vector<UInt8> tableUs_ = Pattern(3), tableJis_ = Pattern(9);
    unsigned us1_ = 0, us2_ = 0, jis_ = 0;
    std::string usDefault_, jisDefault_;
};

TEST_F(PowerTest, KeyboardsGetTheirStoredTablesBackAfterEveryWake) {
    pid_t agent = StartAgent();
    ASSERT_GT(agent, 0);
    // The agent has finished its first plug-in work before the descriptor baseline is taken.
    ASSERT_TRUE(WaitFor([&] { return AllStored(); }));
    pid_t daemon = DaemonPid();
    // The connections of the last table reads may still be closing: the count is taken once two looks agree.
    size_t descriptors = 0;
    // The first reading only seeds the value, as it compares with 0; if the count never settles
    // the last reading stays, and WaitFor's result is ignored.
    WaitFor([&] {
        size_t now = OpenDescriptors(daemon);
        bool settled = now == descriptors;
        descriptors = now;
        return settled;
    }, 2);
    // A non-zero baseline is required so the final comparison means something.
    ASSERT_GT(descriptors, 0u);

    // Fifty rounds, so a descriptor or process lost once per wake adds up to a visible difference
    // at the end.
    for (int cycle = 0; cycle < 50; ++cycle) {
        ASSERT_EQ(Tbx("power sleep").status, 0);
        // An empty string is what Table gives for a keyboard no driver serves.
        EXPECT_EQ(Table(us1_), "") << "asleep, no driver serves the keyboard (cycle " << cycle << ")";
        ASSERT_EQ(Tbx("power wake --shuffle").status, 0);
        ASSERT_TRUE(WaitFor([&] { return AllStored(); }, 5)) << "cycle " << cycle;
    }
    EXPECT_TRUE(Alive(agent));
    // Exactly one agent and the same pid: no wake restarted or duplicated it.
    EXPECT_EQ(AgentPids(), std::vector<pid_t>{agent});
    // Notices parses one JSON object per log line; any notice written during the cycles fails
    // here.
    EXPECT_TRUE(Notices().empty());
    // Equality with the settled baseline, so a count that grew or shrank both fail.
    EXPECT_TRUE(WaitFor([&] { return OpenDescriptors(daemon) == descriptors; }, 2))
        << OpenDescriptors(daemon) << " descriptors against " << descriptors << " before";
}

TEST_F(PowerTest, WhileTheSessionIsOutTheKeyboardsWakeOnDefaultsUntilItComesBack) {
    pid_t agent = StartAgent();
    ASSERT_TRUE(WaitFor([&] { return AllStored(); }));
    ASSERT_EQ(Tbx("session out").status, 0);
    ASSERT_TRUE(WaitFor([&] { return AllOn(usDefault_, jisDefault_); }));
    ASSERT_EQ(Tbx("power sleep").status, 0);
    ASSERT_EQ(Tbx("power wake").status, 0);
    // 512-character tables only show the new services are up; the pause below gives the agent time
    // to act, and the defaults must survive it.
    ASSERT_TRUE(WaitFor([&] { return Table(us1_).size() == 512 && Table(jis_).size() == 512; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(AllOn(usDefault_, jisDefault_));
    ASSERT_EQ(Tbx("session in").status, 0);
    EXPECT_TRUE(WaitFor([&] { return AllStored(); }));
    EXPECT_TRUE(Alive(agent));
}

TEST_F(PowerTest, KeyboardsPluggedOrUnpluggedDuringSleepAreSeenAtWake) {
    pid_t agent = StartAgent();
    ASSERT_TRUE(WaitFor([&] { return AllStored(); }));
    std::string before = Services();
    ASSERT_EQ(Tbx("power sleep").status, 0);
    Unplug(us2_);
    unsigned added = Plug(kUs);
    // A keyboard plugged while asleep has no service yet, so its table reads empty.
    EXPECT_EQ(Table(added), "") << "a keyboard plugged during sleep waits for the wake";
    ASSERT_EQ(Tbx("power wake").status, 0);
    // The keyboard added during sleep is of the US product and gets tableUs_ as well.
    EXPECT_TRUE(WaitFor([&] { return Table(us1_) == Hex(tableUs_) && Table(added) == Hex(tableUs_) &&
                                     Table(jis_) == Hex(tableJis_); }));
    EXPECT_EQ(Table(us2_), "");
    std::string after = Services();
    // The trailing comma keeps a longer id that starts with the same digits from matching.
    EXPECT_EQ(after.find("\"id\":" + std::to_string(us2_) + ","), std::string::npos) << after;
    EXPECT_TRUE(Alive(agent));
}

TEST_F(PowerTest, HeldKeysAreReleasedAtSleepAndPressesWhileAsleepReachNoDriver) {
    // No agent runs in this test, so after the wake the tables stay on the driver's defaults.
    ASSERT_EQ(Tbx("usb press " + std::to_string(us1_) + " 0x04").status, 0);
    ASSERT_EQ(Tbx("power sleep").status, 0);
    std::string events = TbxOrThrow("usb events " + std::to_string(us1_)).out;
    size_t down = events.find("usage 0x04 key 0x00 down");
    size_t up = events.find("usage 0x04 key 0x00 up");
    ASSERT_NE(down, std::string::npos) << events;
    EXPECT_NE(up, std::string::npos) << events;
    // The up must follow the down: ending the service at sleep lets the held key go.
    EXPECT_GT(up, down);
    // A press while asleep reaches no driver; the wake brings a service with no key down.
    EXPECT_EQ(Tbx("usb press " + std::to_string(us2_) + " 0x05").status, 0);
    ASSERT_EQ(Tbx("power wake").status, 0);
    EXPECT_EQ(Table(us1_), usDefault_);
    // The press made while asleep left nothing in the new service's event log.
    EXPECT_EQ(TbxOrThrow("usb events " + std::to_string(us2_)).out, "");
}

TEST_F(PowerTest, AClientsOldServiceFailsCleanlyAndANewLookupFindsTheNewOne) {
    auto firstService = [] {
        io_iterator_t iterator = 0;
        // Returns 0 when matching fails or no service is found; otherwise the caller owns the
        // service and releases it.
        if (IOServiceGetMatchingServices(kIOMasterPortDefault, IOServiceMatching("zanthe_TavlinQuor5"), &iterator) !=
            KERN_SUCCESS)
            return io_service_t(0);
        io_service_t service = IOIteratorNext(iterator);
        IOObjectRelease(iterator);
        return service;
    };
    io_service_t before = firstService();
    ASSERT_NE(before, 0u);
    ASSERT_EQ(Tbx("power sleep").status, 0);
    io_connect_t connect = 0;
    // The pre-sleep object is still held by this client, but its service has ended, so opening it
    // must fail.
    EXPECT_NE(IOServiceOpen(before, mach_task_self(), 0, &connect), KERN_SUCCESS);
    EXPECT_EQ(firstService(), 0u) << "no service while asleep";
    ASSERT_EQ(Tbx("power wake").status, 0);
    io_service_t after = firstService();
    ASSERT_NE(after, 0u);
    // Only a new lookup finds the service created at wake, and that one opens.
    ASSERT_EQ(IOServiceOpen(after, mach_task_self(), 0, &connect), KERN_SUCCESS);
    IOServiceClose(connect);
    IOObjectRelease(after);
    IOObjectRelease(before);
}
