// The keyboard bridge's seams to the host: how a real keyboard node is described and controlled (evdev), where the
// translated keys go (a virtual keyboard), and what finds the nodes (udev). The daemon uses the real ones; tests,
// the fuzzer and the benchmark use fixtures (pipes, socketpairs, a recording sink).
//
// Every call is made from the daemon's single poll thread. Results are errno style: 0 for success, else the errno
// value (ENODEV once the node is gone, EBUSY when another program holds the grab).
#pragma once

#include <linux/input-event-codes.h>

#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bridge {

// One bit per EV_KEY code (KEY_* and BTN_*).
using KeyBits = std::bitset<KEY_CNT>;

// What tells one input node (and so one keyboard) from another.
struct NodeIdentity {
    uint16_t bus = 0;  // BUS_USB, ...
    uint16_t vendor = 0, product = 0, version = 0;
    std::string name;    // "Tavlin Quor5"
    std::string phys;    // "usb-0000:00:14.0-2/input0"
    std::string uniq;    // often empty
    std::string serial;  // udev's ID_SERIAL_SHORT, often empty
};

// The ioctls of one open evdev node (EVIOCGID, EVIOCGBIT, EVIOCGKEY, EVIOCGRAB, EV_LED writes).
class EvdevControl {
public:
    virtual ~EvdevControl() = default;
    virtual int GetId(NodeIdentity& identity) = 0;  // bus, vendor, product, version, name, phys, uniq
    virtual int GetKeyBits(KeyBits& keys) = 0;      // the keys the node can report
    virtual int GetKeyState(KeyBits& down) = 0;     // the keys down right now
    virtual int Grab(bool on) = 0;                  // exclusive access; EBUSY when another program has it
    virtual int SetLed(uint16_t code, bool on) = 0; // LED_CAPSL, ...
};

// Where a virtual keyboard was made, so that the bridge never bridges its own node.
struct SinkIdentity {
    std::string syspath;  // "/sys/devices/virtual/input/input42" ("" when not known)
    std::string devnode;  // "/dev/input/event9" ("" when not known)
    NodeIdentity identity;
};

// One virtual keyboard: the translated keys of one real keyboard come out here.
class KeySink {
public:
    virtual ~KeySink() = default;
    // One event (EV_KEY code value, ...); 0 or an errno value.
    virtual int Emit(uint16_t type, uint16_t code, int32_t value) = 0;
    // EV_SYN/SYN_REPORT: the events since the last one form a frame.
    virtual int Sync() = 0;
    // A descriptor on which `struct input_event` records come back to the device (EV_LED when the desktop turns
    // Caps Lock's light on or off); -1 when there is none. The bridge polls and reads it.
    virtual int LedFd() const = 0;
    virtual SinkIdentity Identity() const = 0;
};

// What a virtual keyboard is made with.
struct SinkSpec {
    std::string sourceDevnode;  // the real keyboard's first node
    NodeIdentity source;        // the real keyboard's identity
    NodeIdentity identity;      // the virtual keyboard's own: name "Velkora Quor5 (eventN)", phys "velkora/<phys>"
    KeyBits keys;               // the source's keys and every key the Mac-to-Linux table can give
};

// Makes one virtual keyboard per bridged keyboard.
class KeySinkFactory {
public:
    virtual ~KeySinkFactory() = default;
    // The new sink, or null with the reason in `error`.
    virtual std::unique_ptr<KeySink> Create(const SinkSpec& spec, std::string& error) = 0;
};

// An input node as the watcher hands it over. The bridge owns `fd` (and `control`, which works on it) from then
// on: it closes them when the node goes or when it does not keep the node.
struct NodeInfo {
    std::string devnode;  // "/dev/input/event5"
    std::string syspath;  // "/sys/devices/pci0000:00/.../input/input7/event5"
    NodeIdentity identity;
    bool udevKeyboard = false;  // ID_INPUT_KEYBOARD=1
    KeyBits keys;
    int fd = -1;  // readable, non-blocking: whole `struct input_event` records
    std::unique_ptr<EvdevControl> control;
};

// Finds the input nodes and tells of nodes added and removed.
class DeviceWatcher {
public:
    virtual ~DeviceWatcher() = default;
    // The descriptor to poll for readability; -1 when there is none.
    virtual int Fd() const = 0;
    // The nodes present now.
    virtual void Enumerate(std::vector<NodeInfo>& added) = 0;
    // Fd() is readable: the nodes added since, and the devnodes of those removed.
    virtual void HandleReadable(std::vector<NodeInfo>& added, std::vector<std::string>& removed) = 0;
};

// The virtual keyboards' own identity: never matched by a personality, never bridged again.
inline constexpr uint16_t kSinkVendor = 0x7A5D;
inline constexpr uint16_t kSinkProduct = 0xB1D6;
inline constexpr const char* kSinkPhysPrefix = "velkora/";

}  // namespace bridge
