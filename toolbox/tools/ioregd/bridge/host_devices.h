// The keyboard bridge's seams on a real machine: input nodes found and watched through udev, each node's evdev
// ioctls, and one virtual keyboard per bridged keyboard through uinput (libevdev).
#pragma once

#include "seams.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

struct udev;
struct udev_monitor;
struct udev_device;
struct libevdev;
struct libevdev_uinput;

namespace bridge {

// The ioctls of an open evdev node. The descriptor belongs to the bridge (NodeInfo::fd); this only uses it.
class IoctlEvdevControl : public EvdevControl {
public:
    explicit IoctlEvdevControl(int fd) : fd_(fd) {}
    int GetId(NodeIdentity& identity) override;
    int GetKeyBits(KeyBits& keys) override;
    int GetKeyState(KeyBits& down) override;
    int Grab(bool on) override;
    int SetLed(uint16_t code, bool on) override;
    // Event times from CLOCK_MONOTONIC, the clock the bridge measures latency with.
    int UseMonotonicClock();

private:
    int fd_;
};

// Opens an input node for the bridge (read-only, non-blocking, close-on-exec), sets its clock and reads its
// identity and key bits. False with the reason (errno text) when it cannot be opened or is no evdev node.
bool OpenEvdevNode(const std::string& devnode, NodeInfo& node, std::string& error);

// Finds the input nodes through udev: the "event*" nodes of the "input" subsystem at start, then the monitor's
// "udev" events (sent once the rules have run, so the seat's access is in place). Only nodes udev calls keys or a
// keyboard (ID_INPUT_KEY, ID_INPUT_KEYBOARD) are opened; a keyboard node that cannot be opened is kept in
// Problems() with the reason (no access: the udev rule is missing) and tried again when udev announces a change
// of it (`udevadm trigger` once the rule is in place).
class UdevWatcher : public DeviceWatcher {
public:
    using Log = std::function<void(const std::string&)>;
    explicit UdevWatcher(Log log);
    ~UdevWatcher() override;
    UdevWatcher(const UdevWatcher&) = delete;
    UdevWatcher& operator=(const UdevWatcher&) = delete;

    // Whether udev could be reached; else why not.
    bool Ok() const { return error_.empty(); }
    const std::string& Error() const { return error_; }

    int Fd() const override;
    void Enumerate(std::vector<NodeInfo>& added) override;
    void HandleReadable(std::vector<NodeInfo>& added, std::vector<std::string>& removed) override;

    // Keyboard nodes seen but not handed over, by devnode: why.
    const std::map<std::string, std::string>& Problems() const { return problems_; }

private:
    void consider(udev_device* device, std::vector<NodeInfo>& added);

    Log log_;
    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
    std::string error_;
    std::map<std::string, std::string> problems_;
    std::set<std::string> handedOver_;  // devnodes given to the bridge and not removed since
};

// One virtual keyboard on /dev/uinput, made with libevdev from the bridge's spec (our own identity, the keys,
// key repeat, the keyboard lights); the lights the desktop sets come back on its descriptor.
class UinputSink : public KeySink {
public:
    UinputSink(libevdev* device, libevdev_uinput* uinput, int fd);
    ~UinputSink() override;
    int Emit(uint16_t type, uint16_t code, int32_t value) override;
    int Sync() override;
    int LedFd() const override { return fd_; }
    SinkIdentity Identity() const override;

private:
    libevdev* device_;
    libevdev_uinput* uinput_;
    int fd_;
    SinkIdentity identity_;
};

// Why a uinput device cannot be used, from the errno of opening it, with what to do about it.
std::string UinputProblem(const std::string& path, int error);

class UinputSinkFactory : public KeySinkFactory {
public:
    // The uinput device to open (tests give a missing one).
    explicit UinputSinkFactory(std::string path = "/dev/uinput") : path_(std::move(path)) {}
    std::unique_ptr<KeySink> Create(const SinkSpec& spec, std::string& error) override;

private:
    std::string path_;
};

}  // namespace bridge
