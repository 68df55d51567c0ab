// The keyboard bridge in-process: a real registry with the built Velkora.kext, keyboards fed through socketpairs
// (the same reader a device node gets), a fixture for each node's ioctls and a recording virtual keyboard.
#include "bridge/bridge.h"
#include "bridge/evdev_frames.h"
#include "bridge/fixture_control.h"
#include "bridge/recording_sink.h"
#include "ioregd_link.h"
#include "ioregd_protocol.h"
#include "registry.h"
#include "server.h"
#include "support/emulated_world.h"

#include <toolbox/iokit.h>

#include <linux/input.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace bridge;

namespace {

// The emulated world's vendor and US product, which the kext installed in SetUp serves.
constexpr uint16_t kQuor5Vendor = EmulatedWorld::kVendor;
constexpr uint16_t kQuor5Us = EmulatedWorld::kProductUs;

struct Event {
    uint16_t type, code;
    int32_t value;
};

// A key change as hid-input reports it: MSC_SCAN with the usage first (when given), then the key.
std::vector<Event> key(uint16_t code, int32_t value, uint32_t usage = 0) {
    std::vector<Event> events;
    // The scan value carries the Keyboard page 7 above the usage: A's usage 0x04 becomes 0x70004.
    // A usage of 0 sends no scan at all, as a key without a Keyboard-page usage or the backslash
    // fallback needs.
    if (usage) events.push_back({EV_MSC, MSC_SCAN, int32_t(0x70000 | usage)});
    events.push_back({EV_KEY, code, value});
    return events;
}

const std::vector<Event> kSyn = {{EV_SYN, SYN_REPORT, 0}};

// Takes the left side by value and appends in place, so frames read as key(...) + kSyn.
std::vector<Event> operator+(std::vector<Event> a, const std::vector<Event>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One node of a keyboard, as the watcher would describe it.
struct NodeSpec {
    std::string devnode = "/dev/input/event5";
    std::string syspath = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/0003:7A5C:0065.0001/input/input7/event5";
    // A Quor5 on USB. Its syspath lies under a USB device rather than under /devices/virtual; the
    // grab cases below show that this matters.
    NodeIdentity identity{BUS_USB, kQuor5Vendor, kQuor5Us, 0x0111, "Tavlin Quor5", "usb-0000:00:14.0-2/input0", "", ""};
    bool udevKeyboard = true;
    bool letters = true;
    int grabError = 0;  // what EVIOCGRAB answers
};

// writer is the test's end of the socketpair and reader is handed to the bridge. state is the
// fixture's answer to the node's ioctls, shared with the FixtureNode.
struct Source {
    int writer = -1;
    int reader = -1;
    std::string devnode;
    std::shared_ptr<FixtureState> state;
};

class BridgeTest : public ::testing::Test {
public:
    void SetUp() override {
        world.InstallKext();
        std::string log;
        // Exactly one kext must load, the one just installed; the load log is printed if not.
        ASSERT_EQ(registry.LoadKexts(log), 1u) << log;
        Bridge::Options options;
        // The bridge's clock reads now, so time moves only when a test advances it. Log lines
        // collect in logs for failure messages.
        options.clock = [this] { return now; };
        options.log = [this](const std::string& line) { logs += line + "\n"; };
        bridge = std::make_unique<Bridge>(registry, sinks, options);
    }
    void TearDown() override {
        // The bridge goes first, so it lets go of every node before the writers close. Writers
        // already closed by a hang-up case are at -1 and skipped.
        bridge.reset();
        for (Source& s : sources)
            if (s.writer >= 0) close(s.writer);
    }

    Source& Add(const NodeSpec& spec = {}, KeyBits down = {}) {
        Source source;
        int fds[2];
        // The socketpair stands in for the device node. Non-blocking lets the bridge read until
        // drained without hanging.
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
        source.reader = fds[0];
        source.writer = fds[1];
        source.devnode = spec.devnode;
        source.state = FixtureKeyboard(spec.identity.vendor, spec.identity.product, spec.identity.phys);
        source.state->identity = spec.identity;
        if (!spec.letters)
            for (uint16_t code = KEY_Q; code <= KEY_M; ++code) source.state->keys.reset(code);
        source.state->down = down;
        source.state->grabError = spec.grabError;
        sources.push_back(source);
        // The source is stored before NodeAdded and the stored copy is returned. The deque keeps
        // that reference valid as later sources are added.
        bridge->NodeAdded(FixtureNode(source.state, spec.devnode, spec.syspath, source.reader, spec.udevKeyboard));
        return sources.back();
    }

    // Writes the events (stamped 5 µs before now) and lets the bridge read them.
    void Send(const Source& source, const std::vector<Event>& events) {
        std::vector<input_event> records;
        for (const Event& e : events) {
            input_event r{};
            // Stamps every record 5 µs before now, so the bridge measures 5 µs of latency. With
            // now = 1'000'000'000 this gives 999 s and 999995 µs.
            r.input_event_sec = (now - 5) / 1'000'000;
            r.input_event_usec = (now - 5) % 1'000'000;
            r.type = e.type;
            r.code = e.code;
            r.value = e.value;
            records.push_back(r);
        }
        ASSERT_EQ(write(source.writer, records.data(), records.size() * sizeof(input_event)),
                  ssize_t(records.size() * sizeof(input_event)));
        Ready(source);
    }
    // HandleReady returns true only for a descriptor the bridge watches.
    void Ready(const Source& source) { EXPECT_TRUE(bridge->HandleReady(source.reader, POLLIN)); }

    // The node's status by devnode.
    NodeStatus Status(const std::string& devnode = "/dev/input/event5") const {
        for (const NodeStatus& s : bridge->Status().nodes)
            if (s.devnode == devnode) return s;
        // A missing node fails the test and yields a default status, so the caller's checks still
        // run.
        ADD_FAILURE() << "no node " << devnode;
        return {};
    }
    // An entry of made reads null once its virtual keyboard is destroyed, which is how the tests
    // check destruction.
    RecordingSink* Sink(size_t index = 0) const { return index < sinks.made.size() ? sinks.made[index] : nullptr; }
    std::string Text(size_t index = 0) const { return Sink(index) ? Sink(index)->Text() : "(no sink)"; }

    // Changes entries of the table in force in a device's driver, as the editor's Apply does.
    void SetTable(uint32_t deviceId, const std::map<uint8_t, uint8_t>& changes) {
        Device* device = registry.FindDevice(deviceId);
        ASSERT_TRUE(device && device->service);
        TbxKextDriver& driver = device->service->driver;
        uint8_t table[256];
        // Starts from the driver's current 256-entry table, one byte per usage, so only the listed
        // usages change.
        driver.copyTable(driver.self, table);
        for (const auto& [usage, code] : changes) table[usage] = code;
        uint64_t scalars[1];
        uint32_t scalarCount = 0, outSize = 0;
        // The whole table goes as the structure input, with no scalars in or out.
        TbxKextCall call{3, kIoregdShapeScalarIStructureI, nullptr, 0, scalars, &scalarCount, table, 256, nullptr,
                         &outSize};
        ASSERT_EQ(driver.callMethod(driver.self, &call), kIOReturnSuccess);
    }

    EmulatedWorld world;
    Registry registry;
    RecordingSinkFactory sinks;
    // Microseconds; the clock starts at 1000 s.
    int64_t now = 1'000'000'000;
    std::string logs;
    std::unique_ptr<Bridge> bridge;
    std::deque<Source> sources;  // references stay valid as sources are added
};

// ---- The reader ----

TEST(EvdevFrameParser, FramesFromAnyCutOfTheStream) {
    auto record = [](uint16_t type, uint16_t code, int32_t value, int64_t usec = 0) {
        input_event r{};
        r.input_event_sec = usec / 1'000'000;
        r.input_event_usec = usec % 1'000'000;
        r.type = type;
        r.code = code;
        r.value = value;
        return r;
    };
    // From this stream exactly three frames are expected. First, A down, stamped with its
    // SYN_REPORT's time of 1.5 s. Second, three keys. Third, a dropped frame whose B and C are
    // discarded up to the next SYN_REPORT. The repeat-only and LED-only reports make no frame, and
    // the trailing D waits for its SYN.
    const std::vector<input_event> stream = {
        record(EV_MSC, MSC_SCAN, 0x70004), record(EV_KEY, KEY_A, 1), record(EV_SYN, SYN_REPORT, 0, 1'500'000),
        record(EV_KEY, KEY_A, 2), record(EV_SYN, SYN_REPORT, 0),  // repeat only: no frame
        record(EV_MSC, MSC_SCAN, 0x70032), record(EV_KEY, KEY_BACKSLASH, 1),  // the non-US key
        record(EV_KEY, KEY_BACKSLASH, 0),                                      // no scan: the fallback
        record(EV_MSC, MSC_SCAN, 0xC00E9), record(EV_KEY, KEY_FN, 1),          // not page 7
        record(EV_SYN, SYN_REPORT, 0),
        record(EV_KEY, KEY_B, 1), record(EV_SYN, SYN_DROPPED, 0), record(EV_KEY, KEY_C, 1),
        record(EV_SYN, SYN_REPORT, 0),  // a dropped frame
        record(EV_LED, LED_CAPSL, 1), record(EV_SYN, SYN_REPORT, 0),  // no keys: no frame
        record(EV_KEY, KEY_D, 1),  // no SYN_REPORT yet: held back
    };
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(stream.data());
    size_t size = stream.size() * sizeof(input_event);
    // The stream is fed whole, byte by byte, 7 bytes at a time (which does not divide a record),
    // one record at a time, and a record plus 5 bytes. Every cut must give the same frames.
    for (size_t piece : {size, size_t(1), size_t(7), sizeof(input_event), sizeof(input_event) + 5}) {
        EvdevFrameParser parser;
        std::vector<Frame> frames;
        for (size_t at = 0; at < size; at += piece) parser.Feed(bytes + at, std::min(piece, size - at), frames);
        ASSERT_EQ(frames.size(), 3u) << "pieces of " << piece;
        ASSERT_EQ(frames[0].keys.size(), 1u);
        EXPECT_EQ(frames[0].keys[0].usage, 0x04u);
        EXPECT_TRUE(frames[0].keys[0].down);
        EXPECT_EQ(frames[0].timeMicros, 1'500'000);
        ASSERT_EQ(frames[1].keys.size(), 3u);
        EXPECT_EQ(frames[1].keys[0].usage, 0x32u) << "MSC_SCAN comes first";
        EXPECT_EQ(frames[1].keys[1].usage, 0x31u) << "KEY_BACKSLASH falls back to the US usage";
        EXPECT_EQ(frames[1].keys[2].usage, 0u) << "KEY_FN has no Keyboard-page usage";
        EXPECT_EQ(frames[1].keys[2].code, KEY_FN);
        EXPECT_TRUE(frames[2].dropped);
        EXPECT_TRUE(frames[2].keys.empty());
        // The trailing D is a whole record and is held as pending keys, not as leftover bytes.
        EXPECT_EQ(parser.Remainder(), 0u) << "whole records only";
    }
}

// ---- The data path ----

TEST_F(BridgeTest, KeysThroughTheDriversTable) {
    using Table = std::map<uint8_t, uint8_t>;
    struct Step {
        // Implicit constructors let a case list its steps as either event lists or tables.
        Step(std::vector<Event> e) : events(std::move(e)) {}
        Step(Table t) : table(std::move(t)) {}
        std::vector<Event> events;  // written and read, or
        Table table;                // table entries changed
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        const char* out;
    } cases[] = {
        {"a on the default table",
         {key(KEY_A, 1, 0x04) + kSyn, key(KEY_A, 0, 0x04) + kSyn},
         "KEY_A 1\nSYN\nKEY_A 0\nSYN\n"},
        {"a custom table: A types B", {Table{{0x04, 0x0B}}, key(KEY_A, 1, 0x04) + kSyn, key(KEY_A, 0, 0x04) + kSyn},
         "KEY_B 1\nSYN\nKEY_B 0\nSYN\n"},
        {"the table changed while A is held: it comes up as it went down",
         {key(KEY_A, 1, 0x04) + kSyn, Table{{0x04, 0x0B}}, key(KEY_A, 0, 0x04) + kSyn,
          key(KEY_A, 1, 0x04) + kSyn},
         "KEY_A 1\nSYN\nKEY_A 0\nSYN\nKEY_B 1\nSYN\n"},
        {"repeats are dropped", {key(KEY_A, 1, 0x04) + kSyn + key(KEY_A, 2) + kSyn + key(KEY_A, 2) + kSyn},
         "KEY_A 1\nSYN\n"},
        {"two keys assigned Shift: one down, one up",
         {Table{{0xE1, 0x38}, {0xE5, 0x38}},
          key(KEY_LEFTSHIFT, 1, 0xE1) + kSyn,
          key(KEY_RIGHTSHIFT, 1, 0xE5) + kSyn,
          key(KEY_LEFTSHIFT, 0, 0xE1) + kSyn,
          key(KEY_RIGHTSHIFT, 0, 0xE5) + kSyn},
         "KEY_LEFTSHIFT 1\nSYN\nKEY_LEFTSHIFT 0\nSYN\n"},
        {"MSC_SCAN tells the non-US key from backslash",
         {Table{{0x32, 0x0A}},
          key(KEY_BACKSLASH, 1, 0x32) + key(KEY_BACKSLASH, 0, 0x32) + kSyn,
          key(KEY_BACKSLASH, 1) + key(KEY_BACKSLASH, 0) + kSyn},
         "KEY_102ND 1\nKEY_102ND 0\nSYN\nKEY_BACKSLASH 1\nKEY_BACKSLASH 0\nSYN\n"},
        {"a key the table gives nothing emits nothing",
         {Table{{0x05, 0xFF}}, key(KEY_B, 1, 0x05) + kSyn, key(KEY_B, 0, 0x05) + kSyn}, ""},
        {"a key without a Keyboard-page usage passes through", {key(KEY_FN, 1) + kSyn, key(KEY_FN, 0) + kSyn},
         "KEY_FN 1\nSYN\nKEY_FN 0\nSYN\n"},
        {"Power gives nothing on the host", {Table{{0x04, 0x7F}}, key(KEY_A, 1, 0x04) + kSyn}, ""},
        {"one SYN for a frame of several keys", {key(KEY_LEFTSHIFT, 1, 0xE1) + key(KEY_A, 1, 0x04) + kSyn},
         "KEY_LEFTSHIFT 1\nKEY_A 1\nSYN\n"},
        {"an up for a key put down before the grab is the desktop's", {key(KEY_A, 0, 0x04) + kSyn}, ""},
    };
    // Each case adds a fresh node, which gets a fresh virtual keyboard. The output is therefore
    // read from the last sink made.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Source& source = Add();
        ASSERT_EQ(Status().state, NodeState::Grabbed) << logs;
        uint32_t deviceId = Status().deviceId;
        for (const Step& step : c.steps) {
            // Within one step, a table change is applied before that step's events are sent.
            if (!step.table.empty()) SetTable(deviceId, step.table);
            if (!step.events.empty()) Send(source, step.events);
        }
        EXPECT_EQ(Text(sinks.made.size() - 1), c.out);
        // Removing the node ends the case. Advancing now by 20 s keeps the next add outside the 15
        // s window that the three-adds case checks.
        bridge->NodeRemoved(source.devnode);
        now += 20'000'000;  // the next case is no re-add
    }
}

TEST_F(BridgeTest, LatencyCountedPerNode) {
    Source& source = Add();
    Send(source, key(KEY_A, 1, 0x04) + kSyn);
    Send(source, key(KEY_A, 0, 0x04) + kSyn);
    NodeStatus status = Status();
    EXPECT_EQ(status.frames, 2u);
    // Both frames were stamped 5 µs old, so both land in one bucket.
    EXPECT_EQ(status.latency[LatencyBucket(5)], 2u);
    EXPECT_EQ(LatencyBucket(5), 3u);  // [4, 8) µs
    EXPECT_EQ(LatencyBucket(0), 0u);
    EXPECT_EQ(LatencyBucket(1), 1u);
    // Buckets grow by powers of two: 0 goes to bucket 0, 1 to bucket 1, 5 to bucket 3. Anything
    // beyond the last is clamped there.
    EXPECT_EQ(LatencyBucket(int64_t(1) << 40), kLatencyBuckets - 1);
}

// ---- Which nodes are grabbed ----

TEST_F(BridgeTest, OnlyServedKeyboardsAreGrabbed) {
    struct Case {
        const char* what;
        std::function<void(NodeSpec&)> change;
        NodeState state;
    } cases[] = {
        {"the Quor5", [](NodeSpec&) {}, NodeState::Grabbed},
        {"a foreign vendor: no personality", [](NodeSpec& s) { s.identity.vendor = 0x046D; }, NodeState::NoService},
        {"our own virtual keyboard by its phys",
         [](NodeSpec& s) {
             s.identity.phys = "velkora/usb-0000:00:14.0-2/input0";
             s.syspath = "/sys/devices/virtual/input/input9/event9";
         },
         NodeState::OwnVirtualNode},
        {"our own virtual keyboard by its identity",
         [](NodeSpec& s) {
             s.identity.vendor = kSinkVendor;
             s.identity.product = kSinkProduct;
         },
         NodeState::OwnVirtualNode},
        {"another program's virtual keyboard", [](NodeSpec& s) { s.syspath = "/sys/devices/virtual/input/input3/event3"; },
         NodeState::Foreign},
        {"not on USB", [](NodeSpec& s) { s.identity.bus = BUS_BLUETOOTH; }, NodeState::Foreign},
        {"udev does not call it a keyboard", [](NodeSpec& s) { s.udevKeyboard = false; }, NodeState::NotAKeyboard},
        {"no letter keys (Consumer Control)", [](NodeSpec& s) { s.letters = false; }, NodeState::NotAKeyboard},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NodeSpec spec;
        // Each case starts from the default Quor5 spec and changes one thing.
        c.change(spec);
        Source& source = Add(spec);
        EXPECT_EQ(Status().state, c.state) << logs;
        EXPECT_EQ(source.state->grabbed, c.state == NodeState::Grabbed);
        // The registry holds a device only for a served node, and removal empties it again.
        EXPECT_EQ(registry.Devices().size(), c.state == NodeState::Grabbed ? 1u : 0u) << "the device stays only when served";
        if (c.state == NodeState::Grabbed) {
            Device* device = registry.FindDevice(Status().deviceId);
            ASSERT_TRUE(device);
            EXPECT_EQ(device->origin, DeviceOrigin::Host);
            // A bridged device records the node it comes from.
            EXPECT_EQ(device->hostNodes, std::vector<std::string>{spec.devnode});
        }
        bridge->NodeRemoved(spec.devnode);
        EXPECT_TRUE(registry.Devices().empty());
        now += 20'000'000;
    }
    EXPECT_EQ(sinks.made.size(), 1u) << "one virtual keyboard, for the Quor5 alone";
    EXPECT_EQ(Sink(0), nullptr) << "destroyed with its keyboard";
}

TEST_F(BridgeTest, VirtualKeyboardIdentityAndItsNodeIsNeverBridged) {
    Add();
    ASSERT_NE(Sink(), nullptr);
    const SinkSpec& spec = Sink()->Spec();
    EXPECT_EQ(spec.identity.name, "Velkora Quor5 (event5)");
    // The virtual keyboard's phys is the source's phys with velkora/ in front.
    EXPECT_EQ(spec.identity.phys, "velkora/usb-0000:00:14.0-2/input0");
    EXPECT_EQ(spec.identity.vendor, kSinkVendor);
    EXPECT_TRUE(spec.keys.test(KEY_A) && spec.keys.test(KEY_HENKAN) && spec.keys.test(KEY_FN));

    // the virtual keyboard's own node appears with an identity copied from the source: told apart by its syspath
    NodeSpec own;
    own.devnode = "/dev/input/event9";
    // The own node keeps the default Quor5 identity, so only its syspath under the sink's can tell
    // it apart.
    own.syspath = Sink()->Identity().syspath + "/event9";
    Add(own);
    EXPECT_EQ(Status("/dev/input/event9").state, NodeState::OwnVirtualNode);
}

TEST_F(BridgeTest, OneDevicePerKeyboardOfSeveralNodes) {
    NodeSpec second;  // an NKRO board's second keyboard interface
    second.devnode = "/dev/input/event6";
    second.identity.phys = "usb-0000:00:14.0-2/input1";
    NodeSpec consumer;  // its Consumer Control node
    consumer.devnode = "/dev/input/event7";
    consumer.identity.phys = "usb-0000:00:14.0-2/input1";
    consumer.letters = false;
    NodeSpec other;  // a second Quor5 in another port
    other.devnode = "/dev/input/event8";
    other.identity.phys = "usb-0000:00:14.0-3/input0";

    Source& a = Add();
    Source& b = Add(second);
    Source& c = Add(consumer);
    Add(other);
    // Nodes whose phys share the part before /input share a group, as event5 to event7 show
    // against event8 in another port.
    EXPECT_EQ(Status().group, Status("/dev/input/event6").group);
    EXPECT_EQ(Status().group, Status("/dev/input/event7").group);
    EXPECT_NE(Status().group, Status("/dev/input/event8").group);
    // Two devices, one for each group that has a keyboard. The Consumer Control node joins its
    // group but is not grabbed.
    EXPECT_EQ(registry.Devices().size(), 2u);
    EXPECT_EQ(Status().deviceId, Status("/dev/input/event6").deviceId);
    EXPECT_EQ(Status("/dev/input/event7").state, NodeState::NotAKeyboard);
    EXPECT_FALSE(c.state->grabbed) << "media keys stay the desktop's";
    EXPECT_EQ(sinks.made.size(), 2u);

    // both nodes feed the one device and its one virtual keyboard
    Send(a, key(KEY_A, 1, 0x04) + kSyn);
    Send(b, key(KEY_S, 1, 0x16) + kSyn);
    EXPECT_EQ(Text(0), "KEY_A 1\nSYN\nKEY_S 1\nSYN\n");
    // one node goes: its key comes up, the keyboard stays
    bridge->NodeRemoved(a.devnode);
    EXPECT_EQ(Text(0), "KEY_A 1\nSYN\nKEY_S 1\nSYN\nKEY_A 0\nSYN\n");
    EXPECT_EQ(registry.Devices().size(), 2u);
    Device* device = registry.FindDevice(Status("/dev/input/event6").deviceId);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->hostNodes, std::vector<std::string>{"/dev/input/event6"});
}

TEST_F(BridgeTest, GrabWaitsUntilNoKeyIsDown) {
    KeyBits down;
    down.set(KEY_ENTER);  // the Return that started the daemon
    Source& source = Add({}, down);
    // Any key the fixture reports held defers the grab, while the device is already registered.
    EXPECT_EQ(Status().state, NodeState::Deferred);
    EXPECT_FALSE(source.state->grabbed);
    EXPECT_EQ(registry.Devices().size(), 1u) << "served, waiting";
    // its release reaches the desktop directly; the bridge looks again after the frame
    source.state->down.reset();
    Send(source, key(KEY_ENTER, 0, 0x28) + kSyn);
    EXPECT_EQ(Status().state, NodeState::Grabbed);
    EXPECT_TRUE(source.state->grabbed);
    EXPECT_EQ(Text(), "") << "the release before the grab is the desktop's";
    Send(source, key(KEY_A, 1, 0x04) + kSyn);
    EXPECT_EQ(Text(), "KEY_A 1\nSYN\n");
}

TEST_F(BridgeTest, GrabRefusedByAnotherProgram) {
    // EBUSY: left alone and unplugged until it is added again
    NodeSpec spec;
    spec.grabError = EBUSY;
    Add(spec);
    EXPECT_EQ(Status().state, NodeState::Busy);
    EXPECT_EQ(Status().error, EBUSY);
    // A refused grab unplugs the device again and stops reading the node.
    EXPECT_TRUE(registry.Devices().empty());
    EXPECT_EQ(Sink(), nullptr) << "its virtual keyboard is gone again";
    EXPECT_NE(logs.find("cannot grab"), std::string::npos) << logs;
    std::vector<pollfd> fds;
    bridge->PollFds(fds);
    EXPECT_TRUE(fds.empty()) << "not read any more";
}

// ---- Letting go ----

TEST_F(BridgeTest, EveryWayOutReleasesHeldKeys) {
    struct Case {
        const char* what;
        std::function<void(BridgeTest&, Source&)> leave;
        NodeState state;     // of the node afterwards (Grabbed: it is gone from the status)
        bool regrabOnReAdd;  // added again, it is grabbed again
    } cases[] = {
        {"the node is removed", [](BridgeTest& t, Source& s) { t.bridge->NodeRemoved(s.devnode); }, NodeState::Grabbed,
         true},
        {"the node hangs up (ENODEV, end of data)",
         [](BridgeTest& t, Source& s) {
             // Closing the writer gives the reader end of data, and Ready makes the bridge see it.
             // Setting -1 keeps TearDown from closing it twice.
             close(s.writer);
             s.writer = -1;
             t.Ready(s);
         },
         NodeState::Grabbed, true},
        {"a client unplugs the keyboard", [](BridgeTest& t, Source&) { EXPECT_TRUE(t.registry.Release(t.Status().deviceId)); },
         NodeState::Released, true},
        {"the panic chord",
         [](BridgeTest& t, Source& s) {
             // Esc, Backspace and Return go down one frame at a time. The log must name the chord
             // once Return completes it.
             t.Send(s, key(KEY_ESC, 1, 0x29) + kSyn);
             t.Send(s, key(KEY_BACKSPACE, 1, 0x2A) + kSyn);
             t.Send(s, key(KEY_ENTER, 1, 0x28) + kSyn);
             EXPECT_NE(t.logs.find("Esc+Backspace+Return"), std::string::npos);
         },
         NodeState::Panic, true},
        {"the bridge stops", [](BridgeTest& t, Source&) { t.bridge->Stop(); }, NodeState::Stopped, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Source& source = Add();
        ASSERT_EQ(Status().state, NodeState::Grabbed);
        size_t sinkIndex = sinks.made.size() - 1;
        std::string out;
        // Records every event the sink receives, in the same form as Text, so what leaving adds
        // can be cut off from what was typed.
        Sink(sinkIndex)->onRecord = [&out](const SinkRecord& r) {
            out += r.type == EV_SYN ? std::string("SYN\n") : LinuxKeyName(r.code) + " " + std::to_string(r.value) + "\n";
        };
        // Holds Shift, A and Fn before leaving. Fn has no Keyboard-page usage and passes through
        // as it is.
        Send(source, key(KEY_LEFTSHIFT, 1, 0xE1) + key(KEY_A, 1, 0x04) + kSyn);
        Send(source, key(KEY_FN, 1) + kSyn);
        c.leave(*this, source);
        // every key the virtual keyboard held came up, synchronised, before it was destroyed
        std::string expectUps = out.substr(0, out.find("KEY_FN 1\nSYN\n") + 13);
        std::string ups = out.substr(expectUps.size());
        for (const char* up : {"KEY_LEFTSHIFT 0\n", "KEY_A 0\n", "KEY_FN 0\n"})
            EXPECT_NE(ups.find(up), std::string::npos) << up << "missing in\n" << ups;
        // In the chord case, Esc and Backspace are also held and must come up too.
        if (c.state == NodeState::Panic) {
            for (const char* up : {"KEY_ESC 0\n", "KEY_BACKSPACE 0\n"})
                EXPECT_NE(ups.find(up), std::string::npos) << up << "missing in\n" << ups;
        }
        EXPECT_EQ(ups.find("KEY_ENTER"), std::string::npos) << "the chord's last key never reaches the host";
        EXPECT_EQ(ups.substr(ups.size() - 4), "SYN\n");
        EXPECT_EQ(Sink(sinkIndex), nullptr) << "the virtual keyboard is destroyed";
        EXPECT_FALSE(source.state->grabbed);
        EXPECT_TRUE(registry.Devices().empty());
        // Removed or hung-up nodes vanish from the status; the others stay with the state that
        // ended them.
        if (c.state != NodeState::Grabbed) EXPECT_EQ(Status().state, c.state);
        else EXPECT_TRUE(bridge->Status().nodes.empty());
        std::vector<pollfd> fds;
        bridge->PollFds(fds);
        EXPECT_TRUE(fds.empty()) << "nothing left to read";

        // plugged in again: grabbed again (but never after a stop)
        bridge->NodeRemoved(source.devnode);
        Source& again = Add();
        EXPECT_EQ(again.state->grabbed, c.regrabOnReAdd);
        bridge->NodeRemoved(again.devnode);
        now += 20'000'000;  // the next case is no re-add
    }
}

TEST_F(BridgeTest, KeyboardWhoseDriverWentIsReleased) {
    Source& source = Add();
    Send(source, key(KEY_A, 1, 0x04) + kSyn);
    // Removing the kext and reloading leaves no driver, so the device's service ends while A is
    // held.
    std::filesystem::remove_all(world.root() / "System/Library/Extensions/Velkora.kext");
    std::string log;
    EXPECT_EQ(registry.LoadKexts(log), 0u);
    EXPECT_EQ(Text(), "KEY_A 1\nSYN\nKEY_A 0\nSYN\n") << "its held key came up with the service";
    Send(source, key(KEY_S, 1, 0x16) + kSyn);
    // The state is checked only after another frame reaches the bridge.
    EXPECT_EQ(Status().state, NodeState::NoService);
    EXPECT_FALSE(source.state->grabbed) << "the keyboard types on the desktop again";
    EXPECT_TRUE(registry.Devices().empty());
}

TEST_F(BridgeTest, KeyboardAddedThreeTimesWithinFifteenSecondsIsLeftAlone) {
    struct Case {
        int64_t gap;  // microseconds between adds
        bool thirdGrabbed;
    } cases[] = {{4'000'000, false}, {8'000'000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gap);
        // 60 s separates the cases from each other and from earlier adds.
        now += 60'000'000;
        for (int add = 1; add <= 3; ++add) {
            Source& source = Add();
            bool grabbed = source.state->grabbed;
            NodeState state = Status().state;
            // The status and grab are read before removal, because removal drops the node from the
            // status.
            bridge->NodeRemoved(source.devnode);
            if (add < 3) EXPECT_TRUE(grabbed) << "add " << add;
            else {
                EXPECT_EQ(grabbed, c.thirdGrabbed);
                EXPECT_EQ(state, c.thirdGrabbed ? NodeState::Grabbed : NodeState::ReAddedTooOften);
            }
            now += c.gap;
        }
    }
}

TEST_F(BridgeTest, DroppedEventsAreReadAgain) {
    Source& source = Add();
    Send(source, key(KEY_A, 1, 0x04) + kSyn + key(KEY_S, 1, 0x16) + kSyn);
    // the kernel's buffer overflowed: A came up and D went down meanwhile
    source.state->down.reset();
    source.state->down.set(KEY_S);
    source.state->down.set(KEY_D);
    // After SYN_DROPPED the frame's own events are discarded and the bridge reads the fixture's
    // held keys instead. A was held and is not now, so it goes up; D is new, so it goes down; S is
    // unchanged, so nothing is sent for it.
    Send(source, std::vector<Event>{{EV_SYN, SYN_DROPPED, 0}} + key(KEY_A, 0) + kSyn);
    EXPECT_EQ(Text(), "KEY_A 1\nSYN\nKEY_S 1\nSYN\nKEY_A 0\nKEY_D 1\nSYN\n");
    Send(source, key(KEY_D, 0, 0x07) + key(KEY_S, 0, 0x16) + kSyn);
    // Releasing D and S leaves the virtual keyboard with nothing down.
    EXPECT_TRUE(Sink()->Down().empty());
}

TEST_F(BridgeTest, CapsLockLightGoesToTheRealKeyboard) {
    Source& source = Add();
    NodeSpec consumer;
    consumer.devnode = "/dev/input/event7";
    consumer.letters = false;
    Source& media = Add(consumer);
    ASSERT_TRUE(Sink()->SendLed(LED_CAPSL, true));
    ASSERT_TRUE(Sink()->SendLed(LED_CAPSL, false));
    std::vector<pollfd> fds;
    bridge->PollFds(fds);
    bool polled = false;
    // The sink's LED descriptor must be among those the bridge polls.
    for (const pollfd& p : fds) polled |= p.fd == Sink()->LedFd();
    EXPECT_TRUE(polled);
    EXPECT_TRUE(bridge->HandleReady(Sink()->LedFd(), POLLIN));
    // Both LED changes reach the grabbed keyboard node in order. The Consumer Control node, not
    // grabbed, gets none.
    EXPECT_EQ(source.state->leds, (std::vector<std::pair<uint16_t, bool>>{{LED_CAPSL, true}, {LED_CAPSL, false}}));
    EXPECT_TRUE(media.state->leds.empty());
}

TEST_F(BridgeTest, ClientsNeitherPressNorKeepAHostKeyboard) {
    Add();
    uint32_t hostId = Status().deviceId;
    uint32_t simulatedId = registry.Plug(kQuor5Vendor, kQuor5Us, "", false);
    Server server(registry);
    auto request = [&](IoregdWriter& w) {
        Session session;
        const std::vector<uint8_t>& frame = w.Finish();
        // The first 4 bytes of the request frame and of the reply are skipped; HandleFrame and the
        // reader take only the bytes after them.
        server.HandleFrame(session, frame.data() + 4, frame.size() - 4);
        IoregdReader reader(session.out.data() + 4, session.out.size() - 4);
        return IoregdParseReplyHead(reader).status;
    };
    auto usbKey = [&](uint32_t deviceId) {
        IoregdWriter w(kIoregdOpUsbKey);
        w.u32(deviceId).u32(0x04).u8(1);
        return request(w);
    };
    // A client's key on the host keyboard is refused, while the simulated keyboard accepts it.
    EXPECT_EQ(usbKey(hostId), kIOReturnExclusiveAccess);
    EXPECT_EQ(usbKey(simulatedId), kIOReturnSuccess);
    EXPECT_EQ(Text(), "") << "a client's key never reaches the virtual keyboard";

    // tbx usb unplug of the real keyboard lets it go until it is plugged in again
    IoregdWriter unplug(kIoregdOpUsbUnplug);
    unplug.u32(hostId);
    // Unplugging through the server releases the host node and removes its device, leaving the
    // simulated one.
    EXPECT_EQ(request(unplug), kIOReturnSuccess);
    EXPECT_EQ(Status().state, NodeState::Released);
    EXPECT_EQ(registry.FindDevice(hostId), nullptr);
    EXPECT_NE(registry.FindDevice(simulatedId), nullptr);
}

TEST_F(BridgeTest, RealKeysGoToWatchersAndAreNotKept) {
    Source& source = Add();
    uint32_t hostId = Status().deviceId;
    uint32_t simulatedId = registry.Plug(kQuor5Vendor, kQuor5Us, "", false);
    std::vector<uint32_t> watched;
    registry.onKeyEvent = [&](const Device& device, const KeyEvent& event) { watched.push_back(event.usage); };
    Send(source, key(KEY_A, 1, 0x04) + kSyn + key(KEY_A, 0, 0x04) + kSyn);
    registry.Key(simulatedId, 0x05, true);
    // Both the host keyboard's two A events and the simulated key reach the watcher, in order.
    EXPECT_EQ(watched, (std::vector<uint32_t>{0x04, 0x04, 0x05})) << "the live feed (the editor's key display)";
    // The host device keeps no event list, while the simulated one keeps its one key.
    EXPECT_TRUE(registry.FindDevice(hostId)->events.empty()) << "no history of what was typed on the desktop";
    EXPECT_EQ(registry.FindDevice(simulatedId)->events.size(), 1u);
    registry.onKeyEvent = nullptr;
}

TEST_F(BridgeTest, BridgedKeyboardKeepsWorkingAfterSleepAndWake) {
    Source& source = Add();
    uint32_t deviceId = Status().deviceId;
    SetTable(deviceId, {{0x04, 0x0B}});
    Send(source, key(KEY_A, 1, 0x04) + kSyn);
    // Sleep ends the one service. The held A, mapped to B by the table, comes up with it.
    EXPECT_EQ(registry.Sleep(), 1u);
    EXPECT_EQ(Text(), "KEY_B 1\nSYN\nKEY_B 0\nSYN\n") << "held keys come up when the service ends";
    Send(source, key(KEY_A, 0, 0x04) + kSyn);
    // The A release arrives while asleep. Wake then restarts one service, and the sink is cleared
    // so only what follows is compared.
    EXPECT_EQ(registry.Wake(false), 1u);
    Sink()->Clear();
    Send(source, key(KEY_A, 1, 0x04) + kSyn + key(KEY_A, 0, 0x04) + kSyn);
    EXPECT_EQ(Text(), "KEY_A 1\nSYN\nKEY_A 0\nSYN\n") << "the new service's default table";
    SetTable(deviceId, {{0x04, 0x0B}});  // the agent applies the stored table again
    Send(source, key(KEY_A, 1, 0x04) + kSyn);
    EXPECT_EQ(Text(), "KEY_A 1\nSYN\nKEY_A 0\nSYN\nKEY_B 1\nSYN\n");
    // The node stays grabbed through sleep and wake.
    EXPECT_EQ(Status().state, NodeState::Grabbed);
}

}  // namespace
