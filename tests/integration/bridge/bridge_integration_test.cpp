// The keyboard bridge end to end: the real registry daemon with the bridge on fake input nodes, the real driver,
// the real agent applying stored tables, tbx as the user; what the virtual keyboards send is read from the record
// file.
#include "bridge_world.h"

#include "bridge/seams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>

#include <unistd.h>

using namespace bridge_world;

namespace {

constexpr unsigned kUs = VELKORA_USB_PRODUCT_US;
constexpr unsigned kJis = 7;

// The keys still down at the end of a node's record.
std::set<std::string> HeldAtEnd(const std::vector<std::string>& lines) {
    std::set<std::string> held;
    // Example: "KEY_A 1", "KEY_A 2", "KEY_A 0" leaves KEY_A out of the set, while a last
    // "KEY_LEFTSHIFT 1" keeps it; SYN, create and destroy lines are skipped.
    for (const std::string& line : lines) {
        // The value is whatever follows the last space, so a line without a space is ignored.
        size_t space = line.rfind(' ');
        if (line.rfind("KEY_", 0) != 0 || space == std::string::npos) continue;
        std::string key = line.substr(0, space), value = line.substr(space + 1);
        // Any non-zero value, a repeat's 2 included, counts as held.
        if (value == "0") held.erase(key);
        else held.insert(key);
    }
    return held;
}

}  // namespace

// Each test gets its own World; the capture members below are read after World's constructor,
// since bases are built before members.
class BridgeTest : public ::testing::Test, public World {
protected:
    // A US keyboard of ours on its own port, grabbed; its registry device id.
    unsigned AddQuor5(const std::string& name, unsigned product = kUs, const std::string& port = "1") {
        // The phys path ends with the port and the serial is "VK-" plus the port, so different
        // ports give the bridge different keyboards.
        AddNode(name, KeyboardNode(kVendor, product, "usb-0000:00:14.0-" + port + "/input0", "VK-" + port));
        // EXPECT rather than ASSERT: a node never grabbed fails the test, yet its device field is
        // still read and returned.
        EXPECT_TRUE(WaitForState(name, "grabbed")) << BridgeStatus().dump();
        return Node(name)["device"].get<unsigned>();
    }

    const std::vector<input_event> typeA_ = ReadCapture(CapturePath("type_a.evemu"));
    const std::vector<input_event> holdShiftA_ = ReadCapture(CapturePath("hold_shift_a.evemu"));
};

TEST_F(BridgeTest, KeysComeOutByTheDriversTableAndTheStoredTablesOnceTheAgentAppliesThem) {
    std::vector<UInt8> tableUs = Pattern(3), tableJis = Pattern(9);
    StoreTables({{101, tableUs}, {104, tableJis}});
    unsigned us = AddQuor5("event3", kUs, "1");
    unsigned jis = AddQuor5("event4", kJis, "2");
    ASSERT_NE(us, 0u);
    ASSERT_NE(jis, 0u);
    // Before any key, the record holds only the creation of this node's virtual keyboard.
    EXPECT_EQ(Recorded("event3"), std::vector<std::string>{"create Velkora Quor5 (event3)"});

    // the driver's default table: "a" is "a"
    Replay("event3", typeA_);
    // With the driver's default table one press and release of A comes out unchanged, each event
    // followed by a SYN.
    EXPECT_TRUE(WaitForRecorded("event3", {"KEY_A 1", "SYN", "KEY_A 0", "SYN"})) << testing::PrintToString(Recorded("event3"));

    // the agent puts each keyboard on its stored table, and the same keys type what those tables say
    ASSERT_GT(StartAgent(), 0);
    // Both stored tables must be on before the replay, or the lines would still follow the default
    // table.
    ASSERT_TRUE(WaitFor([&] { return Table(us) == Hex(tableUs) && Table(jis) == Hex(tableJis); }));
    for (auto [name, device] : {std::pair{"event3", us}, std::pair{"event4", jis}}) {
        // KeyLine gives the record line expected for usage 0x04 on the device's current table; an
        // empty line would make the wait meaningless, hence the assertion.
        std::string down = KeyLine(device, 0x04, true), up = KeyLine(device, 0x04, false);
        ASSERT_FALSE(down.empty());
        EXPECT_NE(down, "KEY_A 1") << "the stored table moves the key";
        Replay(name, typeA_);
        EXPECT_TRUE(WaitForRecorded(name, {down, "SYN", up, "SYN"})) << name << ": "
                                                                      << testing::PrintToString(Recorded(name));
    }
}

TEST_F(BridgeTest, AfterSleepAndWakeTheKeysTypeTheStoredTableAgainAndNoneStaysDownMeanwhile) {
    std::vector<UInt8> tableUs = Pattern(3);
    StoreTables({{101, tableUs}});
    unsigned us = AddQuor5("event3");
    ASSERT_GT(StartAgent(), 0);
    ASSERT_TRUE(WaitFor([&] { return Table(us) == Hex(tableUs); }));
    std::string down = KeyLine(us, 0x04, true), up = KeyLine(us, 0x04, false);

    Replay("event3", holdShiftA_);
    ASSERT_TRUE(WaitForRecorded("event3", {down, "SYN"})) << testing::PrintToString(Recorded("event3"));
    TbxOrThrow("power sleep");
    // Ending the service at sleep must leave no key held in the record, though the source keys are
    // still down.
    EXPECT_TRUE(WaitFor([&] { return HeldAtEnd(Recorded("event3")).empty(); }))
        << "the service's end lets the held keys up: " << testing::PrintToString(Recorded("event3"));
    TbxOrThrow("power wake");
    ASSERT_TRUE(WaitFor([&] { return Table(us) == Hex(tableUs); })) << "the agent applies the stored table again";
    // The node's grab outlasts the sleep and the wake.
    EXPECT_EQ(Node("event3")["state"], "grabbed");

    // the keys held through the sleep are let go: their ups went out at the sleep already
    size_t before = Recorded("event3").size();
    Replay("event3", ReadCapture(CapturePath("release_shift_a.evemu")));
    Replay("event3", typeA_);
    ASSERT_TRUE(WaitForRecorded("event3", {down, "SYN", up, "SYN"})) << testing::PrintToString(Recorded("event3"));
    EXPECT_EQ(Recorded("event3").size(), before + 4) << testing::PrintToString(Recorded("event3"));
}

TEST_F(BridgeTest, AForeignKeyboardAndOurOwnVirtualKeyboardAreNeverGrabbed) {
    // A vendor other than kVendor, for which the registry has no service.
    AddNode("event5", KeyboardNode(0x046d, 0xc31c, "usb-0000:00:14.0-3/input0", ""));
    // A node that looks like the bridge's own output: the sink's vendor and product, the sink's
    // phys prefix, a virtual syspath and a name in the form the bridge gives its virtual
    // keyboards.
    nlohmann::json own = KeyboardNode(bridge::kSinkVendor, bridge::kSinkProduct,
                                      std::string(bridge::kSinkPhysPrefix) + "usb-0000:00:14.0-1/input0", "");
    own["name"] = "Velkora Quor5 (event3)";
    own["syspath"] = "/sys/devices/virtual/input/input40/event6";
    AddNode("event6", own);

    EXPECT_TRUE(WaitForState("event5", "no service")) << BridgeStatus().dump();
    EXPECT_TRUE(WaitForState("event6", "own virtual node")) << BridgeStatus().dump();
    for (const char* name : {"event5", "event6"}) {
        // Neither node is grabbed, neither saw a grab call, and neither has a virtual keyboard
        // record.
        EXPECT_FALSE(Node(name)["grabbed"].get<bool>()) << name;
        EXPECT_TRUE(GrabLog(name).empty()) << name;
        EXPECT_TRUE(Recorded(name).empty()) << name;
    }
    // An empty list: no registry device was left for either node.
    EXPECT_EQ(TbxOrThrow("usb list").out, "") << "neither stays in the registry";
}

TEST_F(BridgeTest, AKeyboardRemovedWithKeysHeldLetsThemUpAndRepeatsAreNotPassedOn) {
    AddQuor5("event3");
    Replay("event3", holdShiftA_);
    ASSERT_TRUE(WaitForRecorded("event3", {"KEY_LEFTSHIFT 1", "SYN", "KEY_A 1", "SYN"}));

    // Removing the node with keys down must release them in the record before its destroy line.
    RemoveNode("event3");
    ASSERT_TRUE(WaitForRecorded("event3", {"destroy"})) << testing::PrintToString(Recorded("event3"));
    std::vector<std::string> lines = Recorded("event3");
    EXPECT_EQ(HeldAtEnd(lines), std::set<std::string>{}) << testing::PrintToString(lines);
    // One "KEY_A 1" and no value 2: the source's repeat events are dropped, not forwarded.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "KEY_A 1"), 1) << "the kernel's repeats stay out";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "KEY_A 2"), 0);
    EXPECT_TRUE(WaitUntilUnlisted("event3"));
    EXPECT_EQ(TbxOrThrow("usb list").out, "");
}

TEST_F(BridgeTest, StoppingTheDaemonWithKeysHeldLetsThemUpAndEndsTheGrab) {
    AddQuor5("event3");
    Replay("event3", holdShiftA_);
    ASSERT_TRUE(WaitForRecorded("event3", {"KEY_LEFTSHIFT 1", "SYN", "KEY_A 1", "SYN"}));

    // The record is read with no wait, so the releases, the destroy and the ungrab must all be
    // done by the time the stop returns.
    TbxOrThrow("kernel stop");
    std::vector<std::string> lines = Recorded("event3");
    EXPECT_EQ(HeldAtEnd(lines), std::set<std::string>{}) << testing::PrintToString(lines);
    EXPECT_EQ(lines.back(), "destroy");
    // Unlike a removed node, a stopped daemon ungrabs, hence "grab 0".
    EXPECT_EQ(GrabLog("event3"), (std::vector<std::string>{"grab 1", "grab 0"}));
}

TEST_F(BridgeTest, TheGrabWaitsForTheKeysDownWhenTheKeyboardAppears) {
    nlohmann::json node = KeyboardNode(kVendor, kUs, "usb-0000:00:14.0-1/input0", "VK-1");
    node["down"] = {KEY_ENTER};  // the Return that started the command
    AddNode("event3", node);
    // A key already down when the node appears puts the grab off, so the grab log stays empty.
    ASSERT_TRUE(WaitForState("event3", "grab deferred: keys down")) << BridgeStatus().dump();
    EXPECT_TRUE(GrabLog("event3").empty());

    node["down"] = nlohmann::json::array();
    // Only after the identity shows no key down and the Return's release is replayed does the grab
    // happen.
    SetIdentity("event3", node);
    Replay("event3", ReadCapture(CapturePath("release_return.evemu")));
    ASSERT_TRUE(WaitForState("event3", "grabbed"));
    EXPECT_EQ(GrabLog("event3"), std::vector<std::string>{"grab 1"});
    Replay("event3", typeA_);
    ASSERT_TRUE(WaitForRecorded("event3", {"KEY_A 0", "SYN"}));
    // No KEY_ENTER in the record at all: only typeA_ follows the creation line.
    EXPECT_EQ(Recorded("event3"), (std::vector<std::string>{"create Velkora Quor5 (event3)", "KEY_A 1", "SYN",
                                                            "KEY_A 0", "SYN"}))
        << "the Return's release belongs to the desktop, which saw it go down";
}

TEST_F(BridgeTest, EscBackspaceAndReturnTogetherReleaseTheKeyboardUntilItComesAgain) {
    AddQuor5("event3");
    // The chord ends the grab and destroys the virtual keyboard while the node stays present.
    Replay("event3", ReadCapture(CapturePath("panic_chord.evemu")));
    ASSERT_TRUE(WaitForState("event3", "released by the panic chord")) << BridgeStatus().dump();
    std::vector<std::string> lines = Recorded("event3");
    EXPECT_EQ(HeldAtEnd(lines), std::set<std::string>{}) << testing::PrintToString(lines);
    // No KEY_ENTER press is forwarded: the chord's last key is kept back.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "KEY_ENTER 1"), 0) << "the chord's last key stays in";
    EXPECT_EQ(lines.back(), "destroy");
    EXPECT_EQ(GrabLog("event3"), (std::vector<std::string>{"grab 1", "grab 0"}));
    EXPECT_EQ(TbxOrThrow("usb list").out, "");

    RemoveNode("event3");
    ASSERT_TRUE(WaitUntilUnlisted("event3"));
    // Plugging the node back in grabs it anew, so the release lasts only until it returns;
    // AddQuor5 checks the grab.
    AddQuor5("event3");  // plugged in again
}

TEST_F(BridgeTest, AKeyboardPluggedInAThirdTimeWithinFifteenSecondsOrHeldByAnotherProgramIsLeftAlone) {
    // Two adds and removes of the same keyboard on port 1; the third add within the window is
    // refused.
    for (int add = 1; add <= 2; ++add) {
        AddQuor5("event3");
        RemoveNode("event3");
        ASSERT_TRUE(WaitUntilUnlisted("event3"));
    }
    AddNode("event3", KeyboardNode(kVendor, kUs, "usb-0000:00:14.0-1/input0", "VK-1"));
    EXPECT_TRUE(WaitForState("event3", "re-added too often")) << BridgeStatus().dump();

    nlohmann::json busy = KeyboardNode(kVendor, kUs, "usb-0000:00:14.0-2/input0", "VK-2");
    // busy makes the fake node's grab fail with EBUSY, whose strerror text the node reports as its
    // error.
    busy["busy"] = true;
    AddNode("event4", busy);
    ASSERT_TRUE(WaitForState("event4", "busy: another program holds it")) << BridgeStatus().dump();
    EXPECT_EQ(Node("event4")["error"], std::strerror(EBUSY));
    // each grab ended with its node (a removed node takes no ungrab); the third plug-in took none
    EXPECT_EQ(GrabLog("event3"), (std::vector<std::string>{"grab 1", "grab 1"}));
    EXPECT_EQ(TbxOrThrow("usb list").out, "");
}

TEST_F(BridgeTest, FiftyKeyboardsComingAndGoingLeaveTheDaemonsDescriptorsAsTheyWere) {
    pid_t daemon = DaemonPid();
    // A first add and remove on port 0, which no cycle reuses, so its effects are in the baseline.
    AddQuor5("event3", kUs, "0");
    RemoveNode("event3");
    ASSERT_TRUE(WaitUntilUnlisted("event3"));
    // the baseline once the daemon has closed the links of the tools just run (it closes one on its next turn)
    size_t descriptors = OpenDescriptors(daemon);
    // Polls every 20 ms, at most 50 times, ending after three readings in a row equal the lowest
    // count so far. Example: start 9, readings 8, 8, 8, 8 give quiet 0, 1, 2, 3 and a baseline of
    // 8.
    for (int quiet = 0, turns = 0; quiet < 3 && turns < 50; ++turns) {
        usleep(20000);
        size_t now = OpenDescriptors(daemon);
        quiet = now == descriptors ? quiet + 1 : 0;
        descriptors = std::min(descriptors, now);
    }
    ASSERT_GT(descriptors, 0u);

    // each on another port: a keyboard of its own (the same one back a third time within 15 s is left alone)
    for (int cycle = 1; cycle <= 50; ++cycle) {
        ASSERT_NE(AddQuor5("event3", kUs, std::to_string(cycle)), 0u) << "cycle " << cycle;
        // While the node is present the daemon holds it open, so the count is above the baseline.
        EXPECT_GT(OpenDescriptors(daemon), descriptors) << "the node is open while it is there";
        RemoveNode("event3");
        ASSERT_TRUE(WaitUntilUnlisted("event3")) << "cycle " << cycle;
    }
    // At or below the baseline passes.
    EXPECT_TRUE(WaitFor([&] { return OpenDescriptors(daemon) <= descriptors; }, 2))
        << OpenDescriptors(daemon) << " descriptors against " << descriptors << " before";
    EXPECT_EQ(TbxOrThrow("usb list").out, "");
    std::vector<std::string> lines = Recorded("event3");
    // 51 destroys: the one before the baseline plus one per cycle, all in the same event3 record.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "destroy"), 51) << "every virtual keyboard went with its node";
}

TEST_F(BridgeTest, AClientCannotPressTheKeysOfABridgedKeyboardButCanLetItGo) {
    unsigned device = AddQuor5("event3");
    Result press = Tbx("usb press " + std::to_string(device) + " 0x04");
    // The press is refused with status 1 and an exclusive-access error; nothing reaches the
    // virtual keyboard.
    EXPECT_EQ(press.status, 1);
    EXPECT_NE(press.err.find("is a real keyboard served by the bridge"), std::string::npos) << press.err;
    EXPECT_NE(press.err.find("kIOReturnExclusiveAccess"), std::string::npos) << press.err;
    EXPECT_EQ(Recorded("event3"), std::vector<std::string>{"create Velkora Quor5 (event3)"});

    // An unplug from a client is accepted instead: the grab ends and the device leaves the
    // registry.
    TbxOrThrow("usb unplug " + std::to_string(device));
    EXPECT_EQ(Node("event3")["state"], "released by a client");
    EXPECT_EQ(GrabLog("event3"), (std::vector<std::string>{"grab 1", "grab 0"}));
    EXPECT_EQ(TbxOrThrow("usb list").out, "");
}

TEST_F(BridgeTest, TheStatusTellsEachNodeItsDeviceAndTheLatencies) {
    unsigned device = AddQuor5("event3");
    AddNode("event5", KeyboardNode(0x046d, 0xc31c, "usb-0000:00:14.0-3/input0", ""));
    ASSERT_TRUE(WaitForState("event5", "no service"));
    Replay("event3", typeA_);
    ASSERT_TRUE(WaitForRecorded("event3", {"KEY_A 0", "SYN"}));

    nlohmann::json status = BridgeStatus();
    EXPECT_EQ(status["enabled"], true);
    // Watcher and sink name this world's device folder and record file rather than udev and
    // uinput.
    EXPECT_EQ(status["watcher"], "folder " + DeviceFolder().string());
    EXPECT_EQ(status["sink"], "record:" + RecordFile().string());
    EXPECT_EQ(status["problems"], nlohmann::json::array());
    nlohmann::json node = Node("event3");
    EXPECT_EQ(node["grabbed"], true);
    EXPECT_EQ(node["vendor"], kVendor);
    EXPECT_EQ(node["product"], kUs);
    EXPECT_EQ(node["serial"], "VK-1");
    EXPECT_EQ(node["name"], "Tavlin Quor5");
    // With a single device listed, the output is parsed as one JSON object.
    nlohmann::json listed = nlohmann::json::parse(TbxOrThrow("usb list --json").out);
    EXPECT_EQ(listed["id"], device);
    EXPECT_EQ(listed["serial"], "VK-1");
    // Two frames, the press and the release of typeA_; the latency buckets must add up to the same
    // two.
    EXPECT_EQ(node["frames"], 2) << "a press and a release";
    uint64_t counted = 0;
    for (const auto& n : node["latency"]["buckets"]) counted += n.get<uint64_t>();
    EXPECT_EQ(counted, 2u) << node.dump();
    EXPECT_EQ(status["latency"]["frames"], 2);
    EXPECT_GT(status["latency"]["p99_us_below"].get<uint64_t>(), 0u);
    // A node with no service has device 0.
    EXPECT_EQ(Node("event5")["device"], 0);

    std::string text = TbxOrThrow("usb bridge status").out;
    EXPECT_NE(text.find(DeviceFolder().string() + "/event3 \"Tavlin Quor5\" 7a5c:0065 serial VK-1, device " +
                        std::to_string(device) + ": grabbed, 2 frame(s)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("event5 \"Tavlin Quor5\" 046d:c31c: no service"), std::string::npos) << text;
    EXPECT_NE(text.find("latency, source event to virtual keyboard (2 frames)"), std::string::npos) << text;
}

// The daemon on this machine's own devices: where udev or uinput is missing it serves on and says so.
class BridgeHostTest : public ::testing::Test, public EmulatedWorld {
protected:
    // Only the root and the driver are set up; each test starts the daemon itself, with or without
    // the bridge.
    void SetUp() override {
        InitRoot();
        InstallKext();
    }
};

TEST_F(BridgeHostTest, WithoutUdevOrUinputTheDaemonServesOnAndTheStatusSaysWhy) {
    TbxOrThrow("kernel start --bridge");
    nlohmann::json status = nlohmann::json::parse(TbxOrThrow("usb bridge status --json").out);
    EXPECT_EQ(status["enabled"], true);
    EXPECT_EQ(status["watcher"], "udev");
    EXPECT_EQ(status["sink"], "uinput");
    std::string problems = status["problems"].dump();
    // Problems are checked only for what this host lacks, so the test passes whether udev and
    // uinput are there or not.
    if (!fs::exists("/run/udev/control")) {
        EXPECT_NE(problems.find("udev does not run here"), std::string::npos) << problems;
    }
    if (!fs::exists("/dev/uinput")) {
        EXPECT_NE(problems.find("/dev/uinput is missing: load the uinput module"), std::string::npos) << problems;
    }
    for (const auto& node : status["nodes"]) {
        // Whatever real nodes the host has, none of another vendor may be grabbed.
        EXPECT_FALSE(node["grabbed"].get<bool>() && node["vendor"] != kVendor) << "a foreign keyboard grabbed";
    }

    // Simulated keyboards must work whatever the bridge reports.
    unsigned device = Plug(kVendor, kProductUs);
    EXPECT_EQ(Table(device).size(), 512u) << "simulated keyboards are served as before";
    EXPECT_EQ(Tbx("usb press " + std::to_string(device) + " 0x04").status, 0);
    // Only with no keyboard nodes can the text be expected to say none were found.
    if (status["nodes"].empty()) {
        std::string text = TbxOrThrow("usb bridge status").out;
        EXPECT_NE(text.find("no keyboard nodes found"), std::string::npos) << text;
        EXPECT_NE(text.find("no keyboard is bridged"), std::string::npos) << text;
    }
}

TEST_F(BridgeHostTest, ADaemonWithoutTheBridgeSaysSoAndBadBridgeOptionsStopTheStart) {
    StartKernel();
    EXPECT_EQ(TbxOrThrow("usb bridge status").out,
              "bridge off: ioregd runs without the bridge (tbx kernel start --bridge)\n");
    EXPECT_EQ(nlohmann::json::parse(TbxOrThrow("usb bridge status --json").out)["enabled"], false);
    // A start with the bridge is refused while a daemon without it runs.
    Result again = Tbx("kernel start --bridge");
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("ioregd already runs without the bridge: stop it first"), std::string::npos) << again.err;
    StopKernel();

    // A device folder that does not exist stops the start, and no daemon stays behind.
    Result missing = Tbx("kernel start --bridge-dev " + (root().parent_path() / "nowhere").string());
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("the bridge cannot start: the device folder"), std::string::npos) << missing.err;
    EXPECT_NE(Tbx("kernel status").status, 0) << "no daemon was left running";
}

TEST(BridgeRule, TheRuleCoversTheModelsProductsAndUinputOnly) {
    // No fixture: a plain EmulatedWorld is enough to run tbx.
    EmulatedWorld world;
    std::string rule = world.TbxOrThrow("usb bridge rule").out;
    // The rule must list the products and give uinput the same access tag.
    EXPECT_NE(rule.find(R"(SUBSYSTEM=="input", KERNEL=="event*", ATTRS{idVendor}=="7a5c", )"
                        R"(ATTRS{idProduct}=="0065|0001|0068|0007", TAG+="uaccess")"),
              std::string::npos)
        << rule;
    EXPECT_NE(rule.find(R"(KERNEL=="uinput", SUBSYSTEM=="misc", TAG+="uaccess", OPTIONS+="static_node=uinput")"),
              std::string::npos)
        << rule;
    // The printed rule must equal the installed rules file; a missing file reads as empty and
    // fails the comparison.
    std::ifstream installed(EmulatedWorld::BinaryDir() / "dist/udev/70-velkora.rules");
    std::string file((std::istreambuf_iterator<char>(installed)), std::istreambuf_iterator<char>());
    EXPECT_EQ(rule, file);
}
