/*
 * Connects the bridge to the real machine. UdevWatcher lists the input nodes once by enumeration,
 * then follows the monitor's add, change and remove events, and passes each key or keyboard node
 * to OpenEvdevNode, which opens it and returns it in a NodeInfo with an IoctlEvdevControl working
 * on the same descriptor. The set handedOver_, shared by both paths, keeps a node from being
 * handed over twice and decides which removals are reported. In the other direction
 * UinputSinkFactory builds a libevdev device from a SinkSpec, creates it on the uinput device and
 * gives device, handle and descriptor to a UinputSink, which writes events and frees all three.
 */
#include "host_devices.h"

#include <fcntl.h>
#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <libudev.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace bridge {

namespace {

// KEY_CNT/8 bytes plus one, enough for a bit per key code even when KEY_CNT is not a multiple of
// 8; the same size is passed in the ioctl requests.
constexpr size_t kKeyBytes = KEY_CNT / 8 + 1;

// Code c is bit c%8 of byte c/8, so KEY_A (30) is bit 6 of byte 3; the set is cleared first, so
// codes absent from the array end up false.
void bitsToSet(const unsigned char* bits, KeyBits& keys) {
    keys.reset();
    for (size_t code = 0; code < KEY_CNT; ++code)
        if (bits[code / 8] & (1u << (code % 8))) keys.set(code);
}

// A string ioctl (name, phys, uniq): empty when the node has none.
std::string ioctlString(int fd, unsigned long request) {
    // The ioctls ask for at most 255 bytes, so the last byte of this zeroed buffer stays a
    // terminator even when the kernel fills the rest.
    char text[256] = {};
    // A missing string and a failing ioctl both give "", so GetId reports no error for a node
    // without name, phys or uniq.
    if (ioctl(fd, request, text) < 0) return "";
    return std::string(text, strnlen(text, sizeof text - 1));
}

const char* property(udev_device* device, const char* name) {
    // libudev gives null for a property the device lacks; "" lets callers use strcmp without a
    // null check.
    const char* value = udev_device_get_property_value(device, name);
    return value ? value : "";
}

}  // namespace

int IoctlEvdevControl::GetId(NodeIdentity& identity) {
    input_id id{};
    if (ioctl(fd_, EVIOCGID, &id) < 0) return errno;
    identity.bus = id.bustype;
    identity.vendor = id.vendor;
    identity.product = id.product;
    identity.version = id.version;
    identity.name = ioctlString(fd_, EVIOCGNAME(255));
    identity.phys = ioctlString(fd_, EVIOCGPHYS(255));
    identity.uniq = ioctlString(fd_, EVIOCGUNIQ(255));
    return 0;
}

int IoctlEvdevControl::GetKeyBits(KeyBits& keys) {
    unsigned char bits[kKeyBytes] = {};
    // EVIOCGBIT asks which key codes the node can send at all; EVIOCGKEY below asks which are held
    // down at the moment of the call.
    if (ioctl(fd_, EVIOCGBIT(EV_KEY, sizeof bits), bits) < 0) return errno;
    bitsToSet(bits, keys);
    return 0;
}

int IoctlEvdevControl::GetKeyState(KeyBits& down) {
    unsigned char bits[kKeyBytes] = {};
    if (ioctl(fd_, EVIOCGKEY(sizeof bits), bits) < 0) return errno;
    bitsToSet(bits, down);
    return 0;
}

int IoctlEvdevControl::Grab(bool on) {
    // EVIOCGRAB with 1 takes the node for this descriptor alone, so other readers stop getting its
    // events, and 0 gives it back; a grab held elsewhere fails and its errno (such as EBUSY) is
    // returned.
    return ioctl(fd_, EVIOCGRAB, on ? 1UL : 0UL) < 0 ? errno : 0;
}

// The light goes to the node as an event of its own followed by a report; a node opened read-only cannot take it.
int IoctlEvdevControl::SetLed(uint16_t code, bool on) {
    input_event events[2]{};
    events[0].type = EV_LED;
    events[0].code = code;
    events[0].value = on ? 1 : 0;
    events[1].type = EV_SYN;
    events[1].code = SYN_REPORT;
    // Both events go out in one write so the light and its report arrive together; a short write
    // is reported as EIO.
    ssize_t n = write(fd_, events, sizeof events);
    if (n < 0) return errno;
    return n == ssize_t(sizeof events) ? 0 : EIO;
}

int IoctlEvdevControl::UseMonotonicClock() {
    int clock = CLOCK_MONOTONIC;
    return ioctl(fd_, EVIOCSCLOCKID, &clock) < 0 ? errno : 0;
}

bool OpenEvdevNode(const std::string& devnode, NodeInfo& node, std::string& error) {
    // read and write when the seat's access allows it (the keyboard's lights are written to the node), else read
    int fd = open(devnode.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    // Only a refusal of write access falls back to read-only; any other error is kept and reported
    // below.
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS))
        fd = open(devnode.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Access errors get a hint about the udev rule, every other errno the plain strerror text.
        error = errno == EACCES || errno == EPERM
                    ? std::string("no access (") + std::strerror(errno) + "): install the udev rule, tbx usb bridge rule"
                    : std::string("cannot open it: ") + std::strerror(errno);
        return false;
    }
    // The control uses the descriptor without owning it, so the failure path below closes it by
    // hand.
    auto control = std::make_unique<IoctlEvdevControl>(fd);
    int status = control->GetId(node.identity);
    // Key bits are read only when the id ioctl worked; the first failure's errno is reported.
    if (status == 0) status = control->GetKeyBits(node.keys);
    if (status != 0) {
        error = std::string("not an input event node: ") + std::strerror(status);
        close(fd);
        return false;
    }
    control->UseMonotonicClock();  // an older kernel keeps real time: latencies are then not measured
    // The descriptor passes to node.fd, and node.control keeps working on that same number.
    node.devnode = devnode;
    node.fd = fd;
    node.control = std::move(control);
    return true;
}

UdevWatcher::UdevWatcher(Log log) : log_(std::move(log)) {
    udev_ = udev_new();
    if (!udev_) {
        error_ = std::string("cannot reach udev: ") + std::strerror(errno);
        return;
    }
    // "udev" events come after the rules ran: the node's access is set by then
    monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    if (!monitor_ || udev_monitor_filter_add_match_subsystem_devtype(monitor_, "input", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor_) < 0) {
        error_ = std::string("cannot listen to udev's events: ") + std::strerror(errno);
        // udev_monitor_unref returns null, so monitor_ is cleared: Fd() gives -1 and
        // HandleReadable returns at once, while Enumerate still works through udev_.
        if (monitor_) monitor_ = udev_monitor_unref(monitor_);
        return;
    }
    int fd = udev_monitor_get_fd(monitor_);
    // Non-blocking, so the receive loop in HandleReadable ends with null once the queued events
    // are drained instead of waiting.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

UdevWatcher::~UdevWatcher() {
    if (monitor_) udev_monitor_unref(monitor_);
    if (udev_) udev_unref(udev_);
}

int UdevWatcher::Fd() const { return monitor_ ? udev_monitor_get_fd(monitor_) : -1; }

void UdevWatcher::consider(udev_device* device, std::vector<NodeInfo>& added) {
    const char* sysname = udev_device_get_sysname(device);
    const char* devnode = udev_device_get_devnode(device);
    // The monitor filters by subsystem alone, so names other than eventN and devices without a
    // device file are dropped here.
    if (!sysname || std::strncmp(sysname, "event", 5) != 0 || !devnode) return;
    bool keyboard = std::strcmp(property(device, "ID_INPUT_KEYBOARD"), "1") == 0;
    if (!keyboard && std::strcmp(property(device, "ID_INPUT_KEY"), "1") != 0) return;  // mice, sensors, ...
    if (handedOver_.count(devnode)) return;  // seen by the enumeration and again by the monitor
    NodeInfo node;
    std::string error;
    if (!OpenEvdevNode(devnode, node, error)) {
        // Logged only when the reason differs from the stored one, so repeated change events for a
        // node still blocked do not repeat the message.
        if (keyboard && problems_[devnode] != error) log_("keyboard node " + std::string(devnode) + ": " + error);
        if (keyboard) problems_[devnode] = error;
        return;
    }
    // A node that opens at last leaves problems_, which also stops HandleReadable retrying it on
    // later change events.
    problems_.erase(devnode);
    // Copied into std::string, so nothing kept points into the udev_device the caller unrefs after
    // this returns.
    node.syspath = udev_device_get_syspath(device);
    node.udevKeyboard = keyboard;
    node.identity.serial = property(device, "ID_SERIAL_SHORT");
    // Marked before handing over, so a devnode reported by both the enumeration and a monitor
    // "add" gives one NodeInfo.
    handedOver_.insert(devnode);
    added.push_back(std::move(node));
}

void UdevWatcher::Enumerate(std::vector<NodeInfo>& added) {
    if (!udev_) return;
    udev_enumerate* enumerate = udev_enumerate_new(udev_);
    if (!enumerate) return;
    udev_enumerate_add_match_subsystem(enumerate, "input");
    udev_enumerate_add_match_sysname(enumerate, "event*");
    udev_enumerate_scan_devices(enumerate);
    for (udev_list_entry* entry = udev_enumerate_get_list_entry(enumerate); entry;
         entry = udev_list_entry_get_next(entry)) {
        udev_device* device = udev_device_new_from_syspath(udev_, udev_list_entry_get_name(entry));
        if (!device) continue;
        consider(device, added);
        udev_device_unref(device);
    }
    udev_enumerate_unref(enumerate);
}

void UdevWatcher::HandleReadable(std::vector<NodeInfo>& added, std::vector<std::string>& removed) {
    if (!monitor_) return;
    while (udev_device* device = udev_monitor_receive_device(monitor_)) {
        const char* action = udev_device_get_action(device);
        const char* devnode = udev_device_get_devnode(device);
        // a node that could not be opened is tried again on a change (udevadm trigger after the rule is installed)
        if (action && (std::strcmp(action, "add") == 0 ||
                       (std::strcmp(action, "change") == 0 && devnode && problems_.count(devnode)))) {
            consider(device, added);
        } else if (action && std::strcmp(action, "remove") == 0 && devnode) {
            problems_.erase(devnode);
            // Reported as removed only when it had been handed over, so nodes that never opened
            // stay silent.
            if (handedOver_.erase(devnode)) removed.push_back(devnode);
        }
        udev_device_unref(device);
    }
}

std::string UinputProblem(const std::string& path, int error) {
    switch (error) {
    case ENOENT:
        return path + " is missing: load the uinput module (sudo modprobe uinput)";
    case ENODEV:
    case ENXIO:
        return path + " has no driver: load the uinput module (sudo modprobe uinput)";
    case EACCES:
    case EPERM:
        return "no access to " + path + " (" + std::strerror(error) +
               "): install the udev rule (tbx usb bridge rule) and trigger udev";
    default:
        return "cannot open " + path + ": " + std::strerror(error);
    }
}

UinputSink::UinputSink(libevdev* device, libevdev_uinput* uinput, int fd)
    : device_(device), uinput_(uinput), fd_(fd) {
    const char* syspath = libevdev_uinput_get_syspath(uinput_);
    const char* devnode = libevdev_uinput_get_devnode(uinput_);
    identity_.syspath = syspath ? syspath : "";
    identity_.devnode = devnode ? devnode : "";
    identity_.identity.bus = uint16_t(libevdev_get_id_bustype(device_));
    identity_.identity.vendor = uint16_t(libevdev_get_id_vendor(device_));
    identity_.identity.product = uint16_t(libevdev_get_id_product(device_));
    identity_.identity.version = uint16_t(libevdev_get_id_version(device_));
    identity_.identity.name = libevdev_get_name(device_) ? libevdev_get_name(device_) : "";
    identity_.identity.phys = libevdev_get_phys(device_) ? libevdev_get_phys(device_) : "";
}

// Destroying the device releases the keys it still holds (the kernel sends their ups).
UinputSink::~UinputSink() {
    // The uinput device is destroyed while its descriptor is still open; the descriptor, opened by
    // the factory and passed in, is closed here last.
    libevdev_uinput_destroy(uinput_);
    libevdev_free(device_);
    close(fd_);
}

int UinputSink::Emit(uint16_t type, uint16_t code, int32_t value) {
    int rc = libevdev_uinput_write_event(uinput_, type, code, value);
    // libevdev gives a negative errno; the sign is flipped so callers get 0 or a positive errno
    // like the other seams.
    return rc < 0 ? -rc : 0;
}

int UinputSink::Sync() { return Emit(EV_SYN, SYN_REPORT, 0); }

SinkIdentity UinputSink::Identity() const { return identity_; }

std::unique_ptr<KeySink> UinputSinkFactory::Create(const SinkSpec& spec, std::string& error) {
    int fd = open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = UinputProblem(path_, errno);
        return nullptr;
    }
    libevdev* device = libevdev_new();
    if (!device) {
        close(fd);
        error = "out of memory making a virtual keyboard";
        return nullptr;
    }
    libevdev_set_name(device, spec.identity.name.c_str());
    libevdev_set_phys(device, spec.identity.phys.c_str());
    if (!spec.identity.uniq.empty()) libevdev_set_uniq(device, spec.identity.uniq.c_str());
    libevdev_set_id_bustype(device, spec.identity.bus);
    libevdev_set_id_vendor(device, spec.identity.vendor);
    libevdev_set_id_product(device, spec.identity.product);
    libevdev_set_id_version(device, spec.identity.version);
    libevdev_enable_event_type(device, EV_KEY);
    for (size_t code = 0; code < KEY_CNT; ++code)
        if (spec.keys.test(code)) libevdev_enable_event_code(device, EV_KEY, unsigned(code), nullptr);
    // the kernel's own repeat for the console; desktops repeat by themselves
    int delay = 250, period = 33;
    libevdev_enable_event_code(device, EV_REP, REP_DELAY, &delay);
    libevdev_enable_event_code(device, EV_REP, REP_PERIOD, &period);
    // the lights the desktop sets come back on the device's descriptor and go on to the real keyboard
    for (unsigned led : {LED_NUML, LED_CAPSL, LED_SCROLLL, LED_COMPOSE, LED_KANA})
        libevdev_enable_event_code(device, EV_LED, led, nullptr);
    libevdev_uinput* uinput = nullptr;
    int rc = libevdev_uinput_create_from_device(device, fd, &uinput);
    if (rc < 0) {
        error = "cannot create a virtual keyboard on " + path_ + ": " + std::strerror(-rc);
        libevdev_free(device);
        close(fd);
        return nullptr;
    }
    // From here the sink owns the device, the uinput handle and the descriptor; every failure path
    // above frees what it had made.
    return std::make_unique<UinputSink>(device, uinput, fd);
}

}  // namespace bridge
