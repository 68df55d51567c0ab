// The keyboard bridge: real keyboards of the host (evdev nodes) become registry devices whose keys go through the
// driver's table and come out on one virtual keyboard each. It runs in the daemon's single poll thread: the daemon
// asks it for the descriptors to poll, hands it their readiness, and tells it of nodes added and removed (or lets it
// watch a DeviceWatcher itself).
//
// Safety: a node is grabbed only when the registry gave its keyboard a driver service, and only once no key is down
// on it; Esc+Backspace+Return held together release the keyboard until it is plugged in again; a keyboard added a
// third time within 15 seconds is left alone; every key the virtual keyboard holds down comes up when the keyboard
// goes, is released, or the bridge stops.
#pragma once

#include "seams.h"

#include <poll.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class Registry;
struct Device;

namespace bridge {

struct Frame;

// Monotonic microseconds (CLOCK_MONOTONIC by default); the source events' times are compared with it.
using Clock = std::function<int64_t()>;
int64_t MonotonicMicros();

// Whether a node is grabbed, or why not.
enum class NodeState : uint8_t {
    Grabbed,
    Foreign,          // not a USB node, or another program's virtual node
    OwnVirtualNode,   // one of the bridge's own virtual keyboards
    NotAKeyboard,     // udev does not call it a keyboard, or it has no letter keys (Consumer Control, ...)
    NoService,        // no personality matched, or the driver refused the keyboard
    Deferred,         // grab deferred: keys are down on it
    Busy,             // EBUSY: another program holds it; left until it is added again
    GrabFailed,       // another error (in `error`); left until it is added again
    NoSink,           // the virtual keyboard could not be made
    Panic,            // released by Esc+Backspace+Return; left until it is added again
    Released,         // released by a client (tbx usb unplug); left until it is added again
    ReAddedTooOften,  // added a third time within 15 seconds
    Stopped,          // the bridge stopped
};
const char* NodeStateName(NodeState state);  // "grabbed", "grab deferred: keys down", ...

// Latency buckets: bucket 0 counts frames handled in under 1 µs, bucket i (1 <= i < last) those in [2^(i-1),
// 2^i) µs, the last one those of 2^(kLatencyBuckets-2) µs and more.
inline constexpr size_t kLatencyBuckets = 24;
using LatencyHistogram = std::array<uint64_t, kLatencyBuckets>;
size_t LatencyBucket(int64_t micros);

struct NodeStatus {
    std::string devnode, syspath;
    NodeIdentity identity;
    std::string group;       // the keyboard the node belongs to (GroupKey)
    uint32_t deviceId = 0;   // the registry device fed by the node; 0 when none
    NodeState state = NodeState::NotAKeyboard;
    int error = 0;           // the errno value of a failed grab
    uint64_t frames = 0;     // frames read with at least one key change
    LatencyHistogram latency{};  // source event time to the virtual keyboard's SYN_REPORT
};

struct BridgeStatus {
    bool stopped = false;
    std::vector<NodeStatus> nodes;  // in the order they were added
};

// The key that groups one keyboard's nodes: bus, vendor, product, uniq and phys up to "/input".
std::string GroupKey(const NodeIdentity& identity);

class Bridge {
public:
    struct Options {
        Clock clock;                                   // default MonotonicMicros
        std::function<void(const std::string&)> log;   // one line per event worth telling (no newline)
        int64_t reAddWindowMicros = 15'000'000;        // a third add within it leaves the keyboard alone
    };

    Bridge(Registry& registry, KeySinkFactory& sinks, Options options);
    Bridge(Registry& registry, KeySinkFactory& sinks);
    ~Bridge();  // Stop()
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // Takes the watcher's present nodes now and polls its descriptor from then on (it must outlive the bridge).
    void Watch(DeviceWatcher& watcher);

    // A node appeared: the bridge owns its descriptor and control from now on.
    void NodeAdded(NodeInfo node);
    // A node went (by devnode): ups for its held keys, its keyboard unplugged when it was the last node.
    void NodeRemoved(const std::string& devnode);

    // Appends the descriptors the bridge wants polled (source nodes, the virtual keyboards' LED descriptors, the
    // watcher's).
    void PollFds(std::vector<pollfd>& fds) const;
    // One of them is ready; false when the descriptor is not the bridge's.
    bool HandleReady(int fd, short revents);

    // Ups for every held key, every node ungrabbed and closed, every virtual keyboard destroyed, every host
    // keyboard unplugged from the registry. Nodes added afterwards are closed at once.
    void Stop();

    BridgeStatus Status() const;

    struct Node;
    struct Group;

private:
    void log(const std::string& line) const;
    void considerNode(Node& node);
    void attach(Group& group);
    void tryGrab(Node& node);
    void readNode(Node& node);
    void readLeds(Group& group);
    void handleFrameKeys(Node& node, const Frame& frame);
    void resync(Node& node);
    void releaseNode(Node& node, bool closeFd);
    void releaseGroup(Group& group, NodeState why);
    void detachGroup(Group& group);
    void dropNode(const std::string& devnode);
    Group& groupFor(const std::string& key);
    void hostReleased(Group& group);

    Registry& registry_;
    KeySinkFactory& sinks_;
    Options options_;
    DeviceWatcher* watcher_ = nullptr;
    bool stopped_ = false;
    std::vector<std::unique_ptr<Node>> nodes_;                 // in the order added
    std::map<std::string, std::unique_ptr<Group>> groups_;     // by group key
    std::map<std::string, std::vector<int64_t>> addTimes_;     // by group key: recent adds (microseconds)
};

}  // namespace bridge
