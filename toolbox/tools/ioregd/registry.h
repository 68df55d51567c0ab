// The I/O Registry of the daemon: the loaded kexts and their personalities, the simulated USB devices, and the
// driver services published for devices that a personality matches.
#pragma once

#include "ioregd_protocol.h"
#include "kext_interface.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

// A driver module loaded from a kext bundle; unloaded when the last driver instance made by it is gone. The module
// is a private copy of the executable, so the kext's file may be replaced or rewritten on disk while it runs.
struct KextModule {
    void* handle = nullptr;
    TbxKextCreateDriverProc create = nullptr;
    ~KextModule();
};

struct Personality {
    std::string name;
    std::string ioClass;
    std::optional<uint32_t> vendor;
    std::optional<uint32_t> product;
};

// What tells one version of a kext's executable from the next on disk.
struct KextStamp {
    uint64_t device = 0, inode = 0, size = 0;
    int64_t modified = 0;  // nanoseconds
    bool operator==(const KextStamp&) const = default;
};

struct Kext {
    std::string bundlePath;                 // Mac path of the bundle
    std::filesystem::path executable;       // host path of Contents/MacOS/<CFBundleExecutable>
    KextStamp stamp;                        // of the executable when the bundle was read
    std::vector<Personality> personalities;
    std::shared_ptr<KextModule> module;     // loaded on the first match
};

struct KeyEvent {
    uint32_t usage;
    uint32_t keyCode;
    bool down;
};

struct Device;

namespace bridge {
class KeyOutput;
}

// Where a keyboard comes from: `tbx usb plug` (simulated) or a real keyboard of the host served by the bridge.
enum class DeviceOrigin { Simulated, Host };

// A published driver service: one driver instance serving one device.
struct Service {
    uint32_t registryId = 0;
    Device* device = nullptr;  // null once the device is gone
    uint32_t vendor = 0, product = 0;
    std::string serial;
    std::string ioClass;
    bool terminated = false;
    std::shared_ptr<KextModule> module;
    std::string kextPath;
    TbxKextDriver driver{};
    ~Service();
    void Destroy();  // ends the driver instance (also done by the destructor)
};

struct Device {
    uint32_t id = 0;
    uint32_t vendor = 0, product = 0;
    std::string serial;
    bool refuseTables = false;
    std::shared_ptr<Service> service;
    std::deque<KeyEvent> events;  // the most recent translated key events (none kept for a host keyboard)
    std::string driverError;      // why no service was published, when a driver failed
    std::set<uint32_t> heldUsages;  // the keys held down on the keyboard, released when its service ends
    class Registry* registry = nullptr;

    // A host keyboard: its input nodes, where its translated keys go, and whom to tell when a client lets it go
    // (the bridge ungrabs it and unplugs it). Simulated keyboards have none of these.
    DeviceOrigin origin = DeviceOrigin::Simulated;
    std::vector<std::string> hostNodes;
    bridge::KeyOutput* output = nullptr;
    std::function<void()> onRelease;
};

class Registry {
public:
    // Told when a service is published (true) or terminated (false), and of every translated key event.
    std::function<void(const std::shared_ptr<Service>&, bool published)> onServiceChange;
    std::function<void(const Device&, const KeyEvent&)> onKeyEvent;

    ~Registry();

    // (Re)reads the kexts of the root's Extensions folders. Services whose personality is gone are terminated;
    // devices without a service are matched again. Returns the number of kexts loaded; problems go to log.
    size_t LoadKexts(std::string& log);
    size_t KextCount() const { return kexts_.size(); }

    uint32_t Plug(uint32_t vendor, uint32_t product, const std::string& serial, bool refuseTables);
    bool Unplug(uint32_t deviceId);
    // A client unplugs a keyboard: a host keyboard's owner is told first (it lets the keyboard go), then the
    // device is unplugged. False when no such device.
    bool Release(uint32_t deviceId);
    Device* FindDevice(uint32_t deviceId);
    const std::map<uint32_t, std::unique_ptr<Device>>& Devices() const { return devices_; }

    // The live services that match, in publication order.
    std::vector<std::shared_ptr<Service>> Match(const IoregdMatching& matching) const;
    static bool Matches(const Service& service, const IoregdMatching& matching);
    size_t ServiceCount() const { return services_.size(); }

    // Presses or releases a key of the keyboard: the driver serving it translates it. False when no such device.
    bool Key(uint32_t deviceId, uint32_t usage, bool down);

    // The machine goes to sleep: every keyboard's service ends as on an unplug (held keys are released first),
    // and none is matched until the wake; keyboards plugged meanwhile wait, those unplugged are gone. Returns
    // the number of services ended.
    size_t Sleep();
    // The machine wakes: each keyboard is enumerated again and gets a new service (a new registry entry with
    // the driver's default table), in device order or, with shuffle, in a random order. Returns the number of
    // services published.
    size_t Wake(bool shuffle);
    bool Asleep() const { return asleep_; }

    // Ends every driver instance (the daemon is stopping).
    void TerminateAll();

    static constexpr size_t kKeptEvents = 1000;

private:
    void matchDevice(Device& device);
    void terminate(std::shared_ptr<Service> service);  // by value: the device drops its own reference
    static void keyEventFromDriver(void* context, uint32_t usage, uint32_t keyCode, int down);

    std::vector<Kext> kexts_;
    std::map<uint32_t, std::unique_ptr<Device>> devices_;
    std::vector<std::shared_ptr<Service>> services_;  // live, in publication order
    bool asleep_ = false;
    uint32_t nextDeviceId_ = 1;
    uint32_t nextRegistryId_ = 0x100000;
};

// The root's system version as 'sysv' BCD (10.6.8 is 0x1068, minor and bug-fix digits capped at 9), from
// /System/Library/CoreServices/SystemVersion.plist; 0x1068 when it cannot be read.
uint32_t RootSystemVersion();
