/*
 * Bridges USB keyboards seen as Linux evdev nodes into the registry: a DeviceWatcher reports
 * nodes, each is classified, and accepted ones are gathered by GroupKey into one Group per
 * physical keyboard, which gets a registry device and a virtual keyboard (a KeySink wrapped by a
 * KeyOutput). Grabbed nodes' records are parsed into frames whose key changes go to the registry
 * by HID usage or raw to the output, while the sink's LED events are copied back onto the grabbed
 * nodes. The owner calls Watch, then repeatedly polls the descriptors from PollFds and passes
 * ready ones to HandleReady; Stop, also run by the destructor, lets everything go. nodes_ owns
 * every node and groups hold raw pointers to them, so dropNode unlists a node from its group
 * before destroying it.
 */
#include "bridge.h"

#include "evdev_frames.h"
#include "key_output.h"
#include "linux_keys.h"
#include "registry.h"

#include <linux/input.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <set>

namespace bridge {

namespace {

// Esc, Backspace and Return held together release the keyboard (their usages, before any table).
constexpr uint32_t kPanicChord[] = {0x29, 0x2A, 0x28};

// Reads per readiness of one node: a keyboard cannot fill more, and a node that could never stalls the others.
constexpr int kReadsPerReady = 16;

// A source time stamp further from the clock than this is on another clock: no latency is counted for it.
constexpr int64_t kLatencyPlausible = 10'000'000;

// Also true for an empty prefix; when text is shorter, compare clamps the length and the result is
// unequal.
bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// For /dev/input/event3 gives event3; a path without a slash comes back whole.
std::string baseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// All 26 letter keys must be reported; a node lacking any one of them is refused as NotAKeyboard.
bool hasLetters(const KeyBits& keys) {
    const uint16_t letters[] = {KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I, KEY_J, KEY_K, KEY_L, KEY_M,
                                KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R, KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z};
    return std::all_of(std::begin(letters), std::end(letters), [&](uint16_t k) { return keys.test(k); });
}

std::string errorText(int error) { return std::strerror(error); }

}  // namespace

// Microseconds on the monotonic clock, with nanoseconds truncated; this is the default Options
// clock that frame time stamps are measured against.
int64_t MonotonicMicros() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

const char* NodeStateName(NodeState state) {
    switch (state) {
    case NodeState::Grabbed: return "grabbed";
    case NodeState::Foreign: return "foreign";
    case NodeState::OwnVirtualNode: return "own virtual node";
    case NodeState::NotAKeyboard: return "not a keyboard";
    case NodeState::NoService: return "no service";
    case NodeState::Deferred: return "grab deferred: keys down";
    case NodeState::Busy: return "busy: another program holds it";
    case NodeState::GrabFailed: return "grab failed";
    case NodeState::NoSink: return "no virtual keyboard";
    case NodeState::Panic: return "released by the panic chord";
    case NodeState::Released: return "released by a client";
    case NodeState::ReAddedTooOften: return "re-added too often";
    case NodeState::Stopped: return "stopped";
    }
    return "unknown";
}

// Bucket 0 holds values under 1 µs; bucket b from 1 up holds [2^(b-1), 2^b), and the last bucket
// takes everything larger. For 5 µs the loop passes 5 ≥ 2 and 5 ≥ 4, stops at 8, and gives bucket
// 3.
size_t LatencyBucket(int64_t micros) {
    if (micros < 1) return 0;
    size_t bucket = 1;
    while (bucket < kLatencyBuckets - 1 && micros >= (int64_t(1) << bucket)) bucket++;
    return bucket;
}

// Nodes of one physical keyboard share this key: bus, vendor and product in hex, the uniq string,
// and phys cut before /input. Bus 3, vendor 0x1234, product 0x5678, an empty uniq and phys
// usb-1-2/input1 give 0003:1234:5678//usb-1-2; a phys without /input is kept whole.
std::string GroupKey(const NodeIdentity& id) {
    char numbers[32];
    std::snprintf(numbers, sizeof numbers, "%04x:%04x:%04x", id.bus, id.vendor, id.product);
    std::string phys = id.phys.substr(0, id.phys.find("/input"));
    return std::string(numbers) + "/" + id.uniq + "/" + phys;
}

// One evdev node the watcher reported; it stays in nodes_ after being refused or released so that
// Status can report it, until dropNode destroys it.
struct Bridge::Node {
    NodeInfo info;
    std::string group;
    NodeState state = NodeState::NotAKeyboard;
    int error = 0;
    bool member = false;   // a keyboard node of its group (feeds the group's device)
    bool grabbed = false;  // the grab is held
    EvdevFrameParser parser;
    std::map<uint16_t, uint32_t> held;  // Linux key -> the usage it went down with (0: passed through)
    std::set<uint32_t> rawDown;        // usages down, for the panic chord
    // Counts frames that handleFrameKeys ran to its end; a frame that trips the panic chord is not
    // counted.
    uint64_t frames = 0;
    LatencyHistogram latency{};
};

// Everything reported under one GroupKey; nodes points into nodes_, so a node must leave it before
// it is destroyed. deviceId 0 means no registry device is attached.
struct Bridge::Group {
    std::string key;
    uint32_t deviceId = 0;
    std::unique_ptr<KeySink> sink;
    std::unique_ptr<KeyOutput> output;
    std::vector<Node*> nodes;              // its keyboard nodes
    std::optional<NodeState> lockout;      // left alone (Panic, Released, ReAddedTooOften, NoService, NoSink)
    std::vector<uint8_t> ledBytes;         // an incomplete record read from the LED descriptor
};

// Without a clock in the options MonotonicMicros is used, so options_.clock can always be called.
Bridge::Bridge(Registry& registry, KeySinkFactory& sinks, Options options)
    : registry_(registry), sinks_(sinks), options_(std::move(options)) {
    if (!options_.clock) options_.clock = MonotonicMicros;
}

Bridge::Bridge(Registry& registry, KeySinkFactory& sinks) : Bridge(registry, sinks, Options{}) {}

Bridge::~Bridge() { Stop(); }

void Bridge::log(const std::string& line) const {
    if (options_.log) options_.log("bridge: " + line);
}

// Existing nodes are taken in at once; from then on the watcher's descriptor is included in
// PollFds and its changes arrive through HandleReady.
void Bridge::Watch(DeviceWatcher& watcher) {
    watcher_ = &watcher;
    std::vector<NodeInfo> added;
    watcher.Enumerate(added);
    for (NodeInfo& node : added) NodeAdded(std::move(node));
}

// Creates the group on first use; it lives behind a unique_ptr, so the returned reference stays
// valid when other groups are added.
Bridge::Group& Bridge::groupFor(const std::string& key) {
    auto& slot = groups_[key];
    if (!slot) {
        slot = std::make_unique<Group>();
        slot->key = key;
    }
    return *slot;
}

void Bridge::NodeAdded(NodeInfo info) {
    // After Stop nothing new is tracked: the node's control and descriptor are closed at once.
    if (stopped_) {
        info.control.reset();
        if (info.fd >= 0) close(info.fd);
        return;
    }
    // the same devnode again without a removal: the old node is gone
    for (const auto& old : nodes_)
        if (old->info.devnode == info.devnode) {
            // dropNode erases from nodes_, so the loop must end here.
            dropNode(info.devnode);
            break;
        }
    auto owned = std::make_unique<Node>();
    Node& node = *owned;
    node.info = std::move(info);
    node.group = GroupKey(node.info.identity);
    // The node is stored before it is considered, because tryGrab and dropNode look it up in
    // nodes_.
    nodes_.push_back(std::move(owned));
    considerNode(node);
}

void Bridge::considerNode(Node& node) {
    const NodeIdentity& id = node.info.identity;
    // A node that is one of the bridge's own virtual keyboards, by phys prefix, by identity, or by
    // lying under a sink's sysfs path or sharing its devnode, is refused; grabbing it would feed
    // the bridge's output back into itself.
    bool own = startsWith(id.phys, kSinkPhysPrefix) || (id.vendor == kSinkVendor && id.product == kSinkProduct);
    for (const auto& [key, group] : groups_)
        if (group->sink) {
            SinkIdentity sink = group->sink->Identity();
            if ((!sink.syspath.empty() && startsWith(node.info.syspath, sink.syspath + "/")) ||
                (!sink.devnode.empty() && sink.devnode == node.info.devnode))
                own = true;
        }
    std::optional<NodeState> refused;
    if (own) refused = NodeState::OwnVirtualNode;
    else if (startsWith(node.info.syspath, "/sys/devices/virtual/") || id.bus != BUS_USB) refused = NodeState::Foreign;
    else if (!node.info.udevKeyboard || !hasLetters(node.info.keys)) refused = NodeState::NotAKeyboard;
    if (refused) {
        node.state = *refused;
        // Refused nodes are closed but kept, with the refusal as their state.
        releaseNode(node, true);
        return;
    }

    Group& group = groupFor(node.group);
    // Counted only when the group has no nodes yet, so a keyboard's second interface node is not a
    // re-add. With a 10 s window, appearances at 0, 4 and 8 s lock the group; at 0, 12 and 14 s
    // the first is pruned at 12 s and only two remain.
    if (group.nodes.empty()) {
        // a keyboard (re-)appears: a third time within the window it is left alone
        int64_t now = options_.clock();
        auto& times = addTimes_[group.key];
        std::erase_if(times, [&](int64_t t) { return now - t >= options_.reAddWindowMicros; });
        times.push_back(now);
        // A fresh appearance clears any earlier lockout such as Panic or Released, unless this one
        // reaches the limit.
        group.lockout.reset();
        if (times.size() >= 3) {
            group.lockout = NodeState::ReAddedTooOften;
            log(node.info.devnode + ": added " + std::to_string(times.size()) + " times within " +
                std::to_string(options_.reAddWindowMicros / 1'000'000) + " s: left alone");
        }
    }
    // Set even when the group is locked out, so dropNode later removes the node from group.nodes.
    node.member = true;
    group.nodes.push_back(&node);
    // attach runs only while deviceId is 0, and may itself set a lockout.
    if (!group.lockout && !group.deviceId) attach(group);
    if (group.lockout) {
        node.state = *group.lockout;
        releaseNode(node, true);
        return;
    }
    // The device lists each host node that feeds it; dropNode removes the entry again.
    if (Device* device = registry_.FindDevice(group.deviceId)) device->hostNodes.push_back(node.info.devnode);
    tryGrab(node);
}

// Plugs the group's first node into the registry and makes a virtual keyboard for its output. A
// device without a service, or a sink that cannot be made, is unplugged again and the group is
// locked out as NoService or NoSink, so later nodes of the keyboard are closed on arrival.
void Bridge::attach(Group& group) {
    const Node& first = *group.nodes.front();
    const NodeIdentity& id = first.info.identity;
    std::string serial = !id.serial.empty() ? id.serial : id.uniq;
    uint32_t deviceId = registry_.Plug(id.vendor, id.product, serial, false);
    Device* device = registry_.FindDevice(deviceId);
    if (!device || !device->service) {
        std::string why = device && !device->driverError.empty() ? device->driverError : "no personality matches it";
        registry_.Unplug(deviceId);
        log(first.info.devnode + ": " + why + ": left alone");
        group.lockout = NodeState::NoService;
        return;
    }
    SinkSpec spec;
    spec.sourceDevnode = first.info.devnode;
    spec.source = id;
    spec.identity.bus = BUS_USB;
    spec.identity.vendor = kSinkVendor;
    spec.identity.product = kSinkProduct;
    spec.identity.version = 1;
    spec.identity.name = "Velkora Quor5 (" + baseName(first.info.devnode) + ")";
    spec.identity.phys = kSinkPhysPrefix + id.phys;
    spec.keys = first.info.keys;
    // The virtual keyboard also declares every nonzero Linux key in kMacKeyToLinuxKey, so it can
    // send keys the source keyboard lacks.
    for (uint16_t code : kMacKeyToLinuxKey)
        if (code) spec.keys.set(code);
    std::string error;
    group.sink = sinks_.Create(spec, error);
    if (!group.sink) {
        registry_.Unplug(deviceId);
        log(first.info.devnode + ": no virtual keyboard: " + error);
        group.lockout = NodeState::NoSink;
        return;
    }
    group.output = std::make_unique<KeyOutput>(*group.sink);
    group.deviceId = deviceId;
    device->origin = DeviceOrigin::Host;
    device->output = group.output.get();
    // The callback holds the group key rather than the group and looks it up when called, since
    // the group may have been erased by then.
    device->onRelease = [this, key = group.key] {
        auto it = groups_.find(key);
        if (it != groups_.end()) releaseGroup(*it->second, NodeState::Released);
    };
    log(first.info.devnode + ": keyboard " + id.name + " is device " + std::to_string(deviceId));
}

// Grabs only when no key is down, then drains what was queued before the grab and checks the keys
// again; a key pressed in between undoes the grab and leaves the node Deferred. ENODEV drops the
// node; any other error closes it as Busy or GrabFailed.
void Bridge::tryGrab(Node& node) {
    KeyBits down;
    int error = node.info.control ? node.info.control->GetKeyState(down) : ENODEV;
    if (!error && down.none()) {
        error = node.info.control->Grab(true);
        if (!error) {
            // what was queued before the grab reached the desktop too: read and left alone; a key that went down
            // meanwhile would come up on the desktop never, so the grab waits for it
            uint8_t bytes[64 * EvdevFrameParser::kRecordSize];
            for (int i = 0; i < kReadsPerReady && read(node.info.fd, bytes, sizeof bytes) > 0; ++i) {}
            // The drained bytes may have ended mid-record, so the parser starts over.
            node.parser.Reset();
            error = node.info.control->GetKeyState(down);
            if (error || down.any()) node.info.control->Grab(false);
            if (!error && down.none()) {
                node.grabbed = true;
                node.state = NodeState::Grabbed;
                log(node.info.devnode + ": grabbed");
                return;
            }
        }
    }
    if (!error) {
        // Logged on the first deferral only; readNode retries the grab after later input.
        if (node.state != NodeState::Deferred) log(node.info.devnode + ": keys down: the grab waits for them");
        node.state = NodeState::Deferred;
        return;
    }
    if (error == ENODEV) {
        // The node is destroyed here, so nothing after this may touch it.
        dropNode(node.info.devnode);
        return;
    }
    node.state = error == EBUSY ? NodeState::Busy : NodeState::GrabFailed;
    node.error = error;
    log(node.info.devnode + ": cannot grab it (" + errorText(error) + "): left alone until it is added again");
    releaseNode(node, true);
    Group& group = groupFor(node.group);
    bool feeding = std::any_of(group.nodes.begin(), group.nodes.end(), [](const Node* n) {
        return n->state == NodeState::Grabbed || n->state == NodeState::Deferred;
    });
    // With no node of the keyboard still grabbed or waiting, its device and virtual keyboard go.
    if (!feeding) detachGroup(group);
}

// Appends to the caller's entries: Grabbed and Deferred nodes, each sink's LED descriptor, and the
// watcher.
void Bridge::PollFds(std::vector<pollfd>& fds) const {
    for (const auto& node : nodes_)
        if (node->info.fd >= 0 && (node->state == NodeState::Grabbed || node->state == NodeState::Deferred))
            fds.push_back(pollfd{node->info.fd, POLLIN, 0});
    for (const auto& [key, group] : groups_)
        if (group->sink && group->sink->LedFd() >= 0) fds.push_back(pollfd{group->sink->LedFd(), POLLIN, 0});
    if (watcher_ && watcher_->Fd() >= 0) fds.push_back(pollfd{watcher_->Fd(), POLLIN, 0});
}

// Returns false for a descriptor that is not the bridge's. Watcher removals are applied before
// additions, so a devnode removed and added in one batch ends up as the new node.
bool Bridge::HandleReady(int fd, short revents) {
    if (fd < 0) return false;
    if (watcher_ && fd == watcher_->Fd()) {
        std::vector<NodeInfo> added;
        std::vector<std::string> removed;
        watcher_->HandleReadable(added, removed);
        for (const std::string& devnode : removed) NodeRemoved(devnode);
        for (NodeInfo& node : added) NodeAdded(std::move(node));
        return true;
    }
    for (const auto& node : nodes_)
        if (node->info.fd == fd && (node->state == NodeState::Grabbed || node->state == NodeState::Deferred)) {
            // POLLNVAL means the descriptor is not open, so the node is dropped without reading.
            if (revents & POLLNVAL) dropNode(node->info.devnode);
            else readNode(*node);  // a hang-up or an error shows as the end of the data or ENODEV
            return true;
        }
    for (const auto& [key, group] : groups_)
        if (group->sink && group->sink->LedFd() == fd) {
            readLeds(*group);
            return true;
        }
    return false;
}

// Reads at most kReadsPerReady chunks, stopping when the descriptor has no more; end of data or a
// read error marks the node gone, and it is dropped only after the frames already read are
// handled.
void Bridge::readNode(Node& node) {
    std::vector<Frame> frames;
    bool gone = false;
    int goneError = 0;
    uint8_t bytes[64 * EvdevFrameParser::kRecordSize];
    for (int i = 0; i < kReadsPerReady; ++i) {
        ssize_t got = read(node.info.fd, bytes, sizeof bytes);
        if (got > 0) {
            node.parser.Feed(bytes, size_t(got), frames);
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        gone = true;  // the end of the data (a pipe's writer left) or an error (ENODEV: unplugged)
        goneError = got < 0 ? errno : 0;
        break;
    }
    // Copied, since dropNode destroys the node and its devnode with it.
    std::string devnode = node.info.devnode;
    for (const Frame& frame : frames) {
        // the node may have been released or dropped by the frame before
        auto it = std::find_if(nodes_.begin(), nodes_.end(), [&](const auto& n) { return n.get() == &node; });
        if (it == nodes_.end() || node.info.fd < 0) return;
        if (node.state == NodeState::Deferred) continue;  // the desktop has these keys
        // Any state other than Grabbed or Deferred ends processing of this read.
        if (node.state != NodeState::Grabbed) break;
        if (frame.dropped) resync(node);
        else handleFrameKeys(node, frame);
    }
    auto it = std::find_if(nodes_.begin(), nodes_.end(), [&](const auto& n) { return n.get() == &node; });
    if (it == nodes_.end()) return;
    if (gone) {
        log(devnode + ": gone (" + (goneError ? errorText(goneError) : std::string("end of data")) + ")");
        dropNode(devnode);
        return;
    }
    // Only a node that got input retries; the keys that kept it waiting may now be up.
    if (node.state == NodeState::Deferred && !frames.empty()) tryGrab(node);
}

// Translates one frame: a key with a usage up to 0xFF goes to the registry device and any other
// goes raw to the virtual keyboard, all between BeginFrame and EndFrame.
void Bridge::handleFrameKeys(Node& node, const Frame& frame) {
    Group& group = groupFor(node.group);
    if (!group.output) return;
    Device* device = registry_.FindDevice(group.deviceId);
    // While the registry is asleep, a missing service is tolerated.
    if (!device || (!device->service && !registry_.Asleep())) {
        // the driver went (its kext was removed) and nothing serves the keyboard: the desktop gets it back
        log(node.info.devnode + ": no driver serves the keyboard any more: released");
        releaseGroup(group, NodeState::NoService);
        return;
    }
    group.output->BeginFrame();
    bool panic = false;
    for (const KeyChange& key : frame.keys) {
        if (key.usage) {
            // rawDown is updated before the chord test, so the key that completes the chord is
            // counted.
            if (key.down) node.rawDown.insert(key.usage);
            else node.rawDown.erase(key.usage);
        }
        if (key.down && std::all_of(std::begin(kPanicChord), std::end(kPanicChord),
                                    [&](uint32_t u) { return node.rawDown.count(u) != 0; })) {
            panic = true;
            // The rest of the frame is skipped, but EndFrame still runs before the group is
            // released.
            break;
        }
        uint32_t usage = key.usage <= 0xFF ? key.usage : 0;
        if (key.down) {
            if (node.held.count(key.code)) continue;  // already down (a second node of the keyboard, a resync)
            node.held[key.code] = usage;
        } else {
            auto held = node.held.find(key.code);
            if (held == node.held.end()) continue;  // went down before the grab: the desktop has it
            usage = held->second;                   // comes up as it went down
            node.held.erase(held);
        }
        if (usage) registry_.Key(group.deviceId, usage, key.down);
        else group.output->Raw(key.code, key.down);
    }
    group.output->EndFrame();
    if (panic) {
        log(node.info.devnode + ": Esc+Backspace+Return: the keyboard is released until it is plugged in again");
        releaseGroup(group, NodeState::Panic);
        return;
    }
    node.frames++;
    if (frame.timeMicros <= 0) return;  // no time stamp, or one from before the epoch: nothing to measure
    // A clock at 5,000,000 µs and a stamp of 4,998,500 give 1,500 µs, which lands in bucket 11
    // when there are at least 12 buckets; negative values and values of 10 s or more are not
    // counted.
    int64_t latency = options_.clock() - frame.timeMicros;
    if (latency >= 0 && latency < kLatencyPlausible) node.latency[LatencyBucket(latency)]++;
}

// Rebuilds the key state after the kernel dropped events: held keys the kernel no longer reports
// come up with their recorded usage, and keys down but not held go down with the usage from
// LinuxKeyToHidUsage.
void Bridge::resync(Node& node) {
    KeyBits down;
    if (!node.info.control || node.info.control->GetKeyState(down) != 0) return;  // a removal follows
    Frame frame;
    for (const auto& [code, usage] : node.held)
        if (code >= down.size() || !down.test(code)) frame.keys.push_back(KeyChange{usage, code, false});
    for (size_t code = 0; code < down.size(); ++code)
        if (down.test(code) && !node.held.count(uint16_t(code)))
            frame.keys.push_back(KeyChange{LinuxKeyToHidUsage(uint16_t(code)), uint16_t(code), true});
    log(node.info.devnode + ": events dropped by the kernel: keys read again (" + std::to_string(frame.keys.size()) +
        " changes)");
    if (frame.keys.empty()) return;
    frame.timeMicros = 0;  // no latency for it
    handleFrameKeys(node, frame);
}

// Collects the sink's LED output, applies each whole input_event to the group's grabbed nodes, and
// keeps a partial record for the next call. With 24-byte records and 50 bytes collected, two
// events are applied and 2 bytes are kept.
void Bridge::readLeds(Group& group) {
    uint8_t bytes[16 * EvdevFrameParser::kRecordSize];
    for (int i = 0; i < kReadsPerReady; ++i) {
        ssize_t got = read(group.sink->LedFd(), bytes, sizeof bytes);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        group.ledBytes.insert(group.ledBytes.end(), bytes, bytes + got);
    }
    size_t whole = group.ledBytes.size() / sizeof(input_event) * sizeof(input_event);
    for (size_t at = 0; at < whole; at += sizeof(input_event)) {
        input_event event;
        std::memcpy(&event, group.ledBytes.data() + at, sizeof event);
        // Only light events are mirrored; anything else in the stream is skipped.
        if (event.type != EV_LED) continue;
        for (Node* node : group.nodes)
            if (node->state == NodeState::Grabbed && node->info.control)
                if (int error = node->info.control->SetLed(event.code, event.value != 0))
                    log(node->info.devnode + ": cannot set its light: " + errorText(error));
    }
    group.ledBytes.erase(group.ledBytes.begin(), group.ledBytes.begin() + long(whole));
}

// Lets a node go: its held keys come up through its keyboard's device, the grab ends; with closeFd its
// descriptor and control are closed.
void Bridge::releaseNode(Node& node, bool closeFd) {
    auto groupIt = groups_.find(node.group);
    if (groupIt != groups_.end() && !node.held.empty()) {
        Group& group = *groupIt->second;
        if (group.output) {
            group.output->BeginFrame();
            // Each key comes up the way it went down: by usage through the registry, otherwise
            // raw.
            for (const auto& [code, usage] : node.held)
                if (usage) registry_.Key(group.deviceId, usage, false);
                else group.output->Raw(code, false);
            group.output->EndFrame();
        }
    }
    node.held.clear();
    node.rawDown.clear();
    // Grab(false) only when the grab is held; the node itself stays in nodes_.
    if (node.grabbed && node.info.control) node.info.control->Grab(false);
    node.grabbed = false;
    if (closeFd) {
        node.info.control.reset();
        if (node.info.fd >= 0) close(node.info.fd);
        // An fd of -1 marks the node closed, which readNode checks after each frame and PollFds
        // skips.
        node.info.fd = -1;
    }
}

// The keyboard's device leaves the registry (its driver lets every held key up) and its virtual keyboard goes.
void Bridge::detachGroup(Group& group) {
    if (group.deviceId) {
        // The release callback is cleared before unplugging, so it no longer reaches this group.
        if (Device* device = registry_.FindDevice(group.deviceId)) device->onRelease = nullptr;
        registry_.Unplug(group.deviceId);
        group.deviceId = 0;
    }
    // Anything the virtual keyboard still has down is let up before it is destroyed.
    if (group.output) group.output->ReleaseAll();
    group.output.reset();
    group.sink.reset();
    group.ledBytes.clear();
}

// Releases every node of the keyboard with why as both state and lockout; the lockout holds until
// the keyboard next appears with no nodes tracked.
void Bridge::releaseGroup(Group& group, NodeState why) {
    for (Node* node : group.nodes) {
        releaseNode(*node, true);
        node->state = why;
    }
    group.lockout = why;
    detachGroup(group);
}

// The only place nodes are destroyed: the node is released, unlisted from its group and device,
// the group is detached when none of its nodes still feeds it, and erased when empty. addTimes_ is
// kept separately, so re-add counting survives the erase.
void Bridge::dropNode(const std::string& devnode) {
    auto it = std::find_if(nodes_.begin(), nodes_.end(), [&](const auto& n) { return n->info.devnode == devnode; });
    if (it == nodes_.end()) return;
    Node& node = **it;
    if (node.member) {
        releaseNode(node, true);
        auto groupIt = groups_.find(node.group);
        if (groupIt != groups_.end()) {
            Group& group = *groupIt->second;
            std::erase(group.nodes, &node);
            if (Device* device = registry_.FindDevice(group.deviceId)) std::erase(device->hostNodes, devnode);
            bool feeding = std::any_of(group.nodes.begin(), group.nodes.end(), [](const Node* n) {
                return n->state == NodeState::Grabbed || n->state == NodeState::Deferred;
            });
            if (!feeding) detachGroup(group);
            if (group.nodes.empty()) groups_.erase(groupIt);
        }
    } else {
        releaseNode(node, true);
    }
    nodes_.erase(std::find_if(nodes_.begin(), nodes_.end(), [&](const auto& n) { return n.get() == &node; }));
}

// Unknown devnodes are ignored without logging.
void Bridge::NodeRemoved(const std::string& devnode) {
    auto it = std::find_if(nodes_.begin(), nodes_.end(), [&](const auto& n) { return n->info.devnode == devnode; });
    if (it == nodes_.end()) return;
    log(devnode + ": removed");
    dropNode(devnode);
}

// Runs once; later calls, including the destructor's, return at once. Groups are detached but
// kept, and non-member nodes are closed too.
void Bridge::Stop() {
    if (stopped_) return;
    stopped_ = true;
    for (const auto& [key, group] : groups_) {
        for (Node* node : group->nodes) {
            releaseNode(*node, true);
            node->state = NodeState::Stopped;
        }
        detachGroup(*group);
    }
    for (const auto& node : nodes_) releaseNode(*node, true);
    watcher_ = nullptr;
}

// A copy of each node's record; deviceId is filled only for members and is 0 once the group has
// been detached.
BridgeStatus Bridge::Status() const {
    BridgeStatus status;
    status.stopped = stopped_;
    for (const auto& node : nodes_) {
        NodeStatus s;
        s.devnode = node->info.devnode;
        s.syspath = node->info.syspath;
        s.identity = node->info.identity;
        s.group = node->group;
        auto group = groups_.find(node->group);
        if (node->member && group != groups_.end()) s.deviceId = group->second->deviceId;
        s.state = node->state;
        s.error = node->error;
        s.frames = node->frames;
        s.latency = node->latency;
        status.nodes.push_back(std::move(s));
    }
    return status;
}

}  // namespace bridge
