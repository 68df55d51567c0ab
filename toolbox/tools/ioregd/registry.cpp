/*
 * Loads driver bundles from the root's two Extensions folders and binds each device to the first
 * personality whose driver accepts it. LoadKexts reads each Info.plist through readKext and keeps
 * a loaded module while the executable's stamp is unchanged. It then ends services whose kext,
 * module or personality is gone and matches the unserved devices again. matchDevice loads a module
 * on first use through loadPrivateCopy and calls its create entry with the Device as context, so
 * driver key events come back through keyEventFromDriver. Sleep, Unplug, Release and TerminateAll
 * all end services through terminate, which keeps services_ and each device's service pointer in
 * step.
 */
#include "registry.h"
#include "bridge/key_output.h"

#include <toolbox/iokit.h>
#include <toolbox/root.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pugixml.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

// Modules are shared by a Kext and its Services, so the library stays mapped until the last of
// them lets go; a module whose load failed has a null handle.
KextModule::~KextModule() {
    if (handle) dlclose(handle);
}

// Resetting driver empties destroy, so the second call (terminate's, then the destructor's) does
// nothing.
void Service::Destroy() {
    if (driver.destroy) driver.destroy(driver.self);
    driver = TbxKextDriver{};
}

Service::~Service() { Destroy(); }

namespace {

const char* const kExtensionsFolders[] = {"/System/Library/Extensions", "/Library/Extensions"};

// The value node that follows <key>name</key> in a property-list dictionary.
pugi::xml_node dictValue(pugi::xml_node dict, const char* name) {
    // Only the node right after the first matching key counts; when the name is absent an empty
    // node comes back, whose child_value is "".
    for (pugi::xml_node key = dict.child("key"); key; key = key.next_sibling("key"))
        if (std::string(key.child_value()) == name) {
            pugi::xml_node value = key.next_sibling();
            return value;
        }
    return {};
}

std::optional<uint32_t> integerValue(pugi::xml_node node) {
    if (!node || std::string(node.name()) != "integer") return std::nullopt;
    const char* text = node.child_value();
    char* end = nullptr;
    // Base 0 takes decimal, 0x hex and leading-zero octal: "0x05AC" gives 1452, while "12abc", "",
    // "-1" and anything above 32 bits give nullopt.
    long long v = std::strtoll(text, &end, 0);
    if (end == text || *end || v < 0 || v > 0xFFFFFFFFLL) return std::nullopt;
    return uint32_t(v);
}

bool stampOf(const fs::path& file, KextStamp& stamp) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return false;
    // Device, inode, size and nanosecond mtime: a change in any of them makes LoadKexts load the
    // kext anew.
    stamp = {uint64_t(st.st_dev), uint64_t(st.st_ino), uint64_t(st.st_size),
             int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    return true;
}

// Loads a private copy of a kext's executable: a file of its own in the run directory, unlinked once mapped. The
// module never maps the kext's file itself, which an installer may rewrite in place (a module mapped from it
// would fault when the file shrinks under it). Each copy has a new name, so it is never taken for one loaded before.
void* loadPrivateCopy(const fs::path& executable, std::string& error) {
    // The pid and the counter make each name new within a run, and O_EXCL below refuses a file
    // that already exists.
    static unsigned counter = 0;
    fs::path copy = TbxRunDir("kexts") / (executable.filename().string() + "." + std::to_string(getpid()) + "." +
                                          std::to_string(++counter));
    int in = ::open(executable.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    int out = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0700);
    bool copied = out >= 0;
    // Copies in 1 MiB chunks until sendfile returns 0 at end of file; EINTR retries, any other
    // error stops with copied false.
    for (;;) {
        if (!copied) break;
        ssize_t n = ::sendfile(out, in, nullptr, 1 << 20);
        if (n == 0) break;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) copied = false;
    }
    if (!copied) error = std::string("cannot copy it to the run directory: ") + std::strerror(errno);
    ::close(in);
    if (out >= 0) ::close(out);
    void* handle = copied ? dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (copied && !handle) {
        const char* why = dlerror();
        error = why ? why : "dlopen failed";
    }
    ::unlink(copy.c_str());
    return handle;
}

// Reads one kext bundle's Info.plist; false with a reason when it is not a usable kext.
bool readKext(const std::string& bundleMacPath, Kext& kext, std::string& why) {
    fs::path plistPath, bundle;
    if (TbxHostPath(bundleMacPath + "/Contents/Info.plist", plistPath) != noErr) {
        why = "no Contents/Info.plist inside the root";
        return false;
    }
    pugi::xml_document doc;
    if (!doc.load_file(plistPath.c_str())) {
        why = "Info.plist is not readable XML";
        return false;
    }
    pugi::xml_node top = doc.child("plist").child("dict");
    pugi::xml_node executable = dictValue(top, "CFBundleExecutable");
    std::string exe = executable.child_value();
    // The name must be one path component, so the executable path cannot leave Contents/MacOS.
    if (exe.empty() || exe.find('/') != std::string::npos || exe == "." || exe == "..") {
        why = "no usable CFBundleExecutable";
        return false;
    }
    if (TbxHostPath(bundleMacPath + "/Contents/MacOS/" + exe, kext.executable) != noErr ||
        !fs::is_regular_file(kext.executable) || !stampOf(kext.executable, kext.stamp)) {
        why = "the executable Contents/MacOS/" + exe + " is missing";
        return false;
    }
    kext.bundlePath = bundleMacPath;
    pugi::xml_node personalities = dictValue(top, "IOKitPersonalities");
    // Each personality is a key followed by a dict; one without IOClass or idVendor is skipped,
    // and idProduct is optional.
    for (pugi::xml_node key = personalities.child("key"); key; key = key.next_sibling("key")) {
        pugi::xml_node dict = key.next_sibling();
        if (std::string(dict.name()) != "dict") continue;
        Personality p;
        p.name = key.child_value();
        p.ioClass = dictValue(dict, "IOClass").child_value();
        p.vendor = integerValue(dictValue(dict, "idVendor"));
        p.product = integerValue(dictValue(dict, "idProduct"));
        if (!p.ioClass.empty() && p.vendor) kext.personalities.push_back(p);
    }
    if (kext.personalities.empty()) {
        why = "no USB personality (IOClass with idVendor)";
        return false;
    }
    return true;
}

bool personalityMatches(const Personality& p, const Device& d) {
    // Without idProduct any product of the vendor matches: a personality with vendor 5 and no
    // product serves devices 5/1 and 5/2 alike.
    return p.vendor == d.vendor && (!p.product || *p.product == d.product);
}

}  // namespace

// Packs the version into nibbles: "10.4.11" gives 0x1000 | 0 << 8 | 4 << 4 | 9 (bug capped at 9),
// that is 0x1049; an unreadable plist or version gives the fixed fallback.
uint32_t RootSystemVersion() {
    fs::path plist;
    if (TbxHostPath("/System/Library/CoreServices/SystemVersion.plist", plist) != noErr) return 0x1068;
    pugi::xml_document doc;
    if (!doc.load_file(plist.c_str())) return 0x1068;
    std::string version = dictValue(doc.child("plist").child("dict"), "ProductVersion").child_value();
    unsigned major = 0, minor = 0, bug = 0;
    char dot;
    std::istringstream in(version);
    if (!(in >> major)) return 0x1068;
    // "10" alone leaves minor and bug at 0, and "10.5" leaves bug at 0.
    if (in >> dot >> minor) in >> dot >> bug;
    minor = std::min(minor, 9u);
    bug = std::min(bug, 9u);
    return ((major / 10 % 10) << 12) | ((major % 10) << 8) | (minor << 4) | bug;
}

Registry::~Registry() { TerminateAll(); }

size_t Registry::LoadKexts(std::string& log) {
    std::vector<Kext> found;
    for (const char* folder : kExtensionsFolders) {
        fs::path host;
        std::error_code ec;
        if (TbxHostPath(folder, host) != noErr || !fs::is_directory(host, ec)) continue;
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(host, ec))
            if (entry.path().extension() == ".kext") names.push_back(entry.path().filename().string());
        // Sorted names make kexts_ order fixed, and that order decides which kext serves a device
        // when several match.
        std::sort(names.begin(), names.end());
        for (const auto& name : names) {
            Kext kext;
            std::string why;
            std::string macPath = std::string(folder) + "/" + name;
            if (!readKext(macPath, kext, why)) {
                log += macPath + ": " + why + "\n";
                continue;
            }
            // a kext loaded before keeps its module (and the driver instances made by it) unless its executable
            // changed on disk: a reinstalled driver is loaded anew
            for (const Kext& old : kexts_)
                if (old.bundlePath == kext.bundlePath && old.executable == kext.executable && old.stamp == kext.stamp)
                    kext.module = old.module;
            found.push_back(std::move(kext));
        }
    }
    // Replacing kexts_ drops the old module pointers; a module still held by a live service stays
    // mapped until that service ends.
    kexts_ = std::move(found);
    // services whose kext, module or personality is gone end; unserved devices are matched again
    std::vector<std::shared_ptr<Service>> current = services_;
    for (const auto& service : current) {
        bool still = false;
        for (const Kext& kext : kexts_)
            if (kext.bundlePath == service->kextPath && kext.module == service->module)
                for (const Personality& p : kext.personalities)
                    if (p.ioClass == service->ioClass && service->device && personalityMatches(p, *service->device))
                        still = true;
        if (!still) terminate(service);
    }
    // While asleep nothing is matched; Wake matches the unserved devices.
    if (!asleep_)
        for (auto& [id, device] : devices_)
            if (!device->service) matchDevice(*device);
    return kexts_.size();
}

void Registry::matchDevice(Device& device) {
    // driverError is cleared only here, so after a later success it can still hold the message of
    // an earlier personality that failed.
    device.driverError.clear();
    for (Kext& kext : kexts_) {
        for (const Personality& p : kext.personalities) {
            if (!personalityMatches(p, device)) continue;
            // A failed load is not cached: the next match tries to load the module again.
            if (!kext.module) {
                auto module = std::make_shared<KextModule>();
                std::string error = "no entry point";
                module->handle = loadPrivateCopy(kext.executable, error);
                if (module->handle)
                    module->create = reinterpret_cast<TbxKextCreateDriverProc>(dlsym(module->handle, kTbxKextEntryName));
                if (!module->create) {
                    device.driverError = kext.bundlePath + ": cannot load the driver: " + error;
                    continue;
                }
                kext.module = module;
            }
            auto service = std::make_shared<Service>();
            service->device = &device;
            service->vendor = device.vendor;
            service->product = device.product;
            service->serial = device.serial;
            service->ioClass = p.ioClass;
            service->module = kext.module;
            service->kextPath = kext.bundlePath;
            // The system version is read from the root on every match.
            TbxKextDevice info{kTbxKextInterfaceVersion, device.vendor, device.product, device.serial.c_str(),
                               RootSystemVersion(), device.refuseTables ? 1u : 0u};
            // The driver's context is the Device itself; Unplug ends the service before it frees
            // the device, so the pointer is never left dangling.
            TbxKextHost host{&device, &Registry::keyEventFromDriver};
            int32_t status = kext.module->create(p.ioClass.c_str(), &info, &host, &service->driver);
            // A driver without callMethod counts as a refusal, and its half-filled table is
            // dropped without calling destroy.
            if (status != kIOReturnSuccess || !service->driver.callMethod) {
                service->driver = TbxKextDriver{};
                device.driverError = kext.bundlePath + ": the driver refused the device";
                continue;
            }
            service->registryId = nextRegistryId_++;
            device.service = service;
            services_.push_back(service);
            if (onServiceChange) onServiceChange(service, true);
            return;
        }
    }
}

void Registry::keyEventFromDriver(void* context, uint32_t usage, uint32_t keyCode, int down) {
    auto* device = static_cast<Device*>(context);
    KeyEvent event{usage, keyCode, down != 0};
    // a real keyboard types passwords too: its keys go to the watching clients as they come, and are not kept
    if (device->origin == DeviceOrigin::Simulated) {
        device->events.push_back(event);
        // Keeps at most kKeptEvents events, dropping the oldest.
        if (device->events.size() > kKeptEvents) device->events.pop_front();
    }
    // Key output comes before the onKeyEvent notice, and both happen for real and simulated
    // devices alike.
    if (device->output) device->output->Key(keyCode, event.down);
    if (device->registry && device->registry->onKeyEvent) device->registry->onKeyEvent(*device, event);
}

uint32_t Registry::Plug(uint32_t vendor, uint32_t product, const std::string& serial, bool refuseTables) {
    auto device = std::make_unique<Device>();
    device->id = nextDeviceId_++;
    device->vendor = vendor;
    device->product = product;
    device->serial = serial;
    device->refuseTables = refuseTables;
    device->registry = this;
    Device& d = *device;
    devices_.emplace(d.id, std::move(device));
    if (!asleep_) matchDevice(d);
    return d.id;
}

bool Registry::Key(uint32_t deviceId, uint32_t usage, bool down) {
    Device* device = FindDevice(deviceId);
    if (!device) return false;
    // An unknown id gives false; a device with no driver, or one without keyChanged, accepts the
    // key without tracking it as held.
    if (!device->service || !device->service->driver.keyChanged) return true;  // no driver hears it
    if (down) device->heldUsages.insert(usage);
    else device->heldUsages.erase(usage);
    device->service->driver.keyChanged(device->service->driver.self, usage, down);
    return true;
}

// Returns how many services it ended; the devices stay, unserved, until Wake.
size_t Registry::Sleep() {
    asleep_ = true;
    std::vector<std::shared_ptr<Service>> current = services_;
    for (const auto& service : current) terminate(service);
    return current.size();
}

size_t Registry::Wake(bool shuffle) {
    asleep_ = false;
    std::vector<Device*> order;
    for (auto& [id, device] : devices_)
        if (!device->service) order.push_back(device.get());
    // Shuffling matches devices in random order, so drivers can be checked against any publish
    // order.
    if (shuffle) std::shuffle(order.begin(), order.end(), std::mt19937(std::random_device{}()));
    size_t published = 0;
    for (Device* device : order) {
        matchDevice(*device);
        if (device->service) published++;
    }
    return published;
}

void Registry::terminate(std::shared_ptr<Service> service) {
    // The terminated flag makes a second terminate of the same service do nothing.
    if (service->terminated) return;
    service->terminated = true;
    Device* device = service->device;
    if (device) {
        // the keys held on the keyboard come up before its driver instance ends
        for (uint32_t usage : device->heldUsages)
            if (service->driver.keyChanged) service->driver.keyChanged(service->driver.self, usage, false);
        device->heldUsages.clear();
    }
    if (service->device) service->device->service = nullptr;
    service->device = nullptr;
    service->Destroy();  // the driver instance ends now; handles to the service stay valid as dead objects
    // The caller's shared_ptr keeps the dead service alive through the onServiceChange call.
    services_.erase(std::remove(services_.begin(), services_.end(), service), services_.end());
    if (onServiceChange) onServiceChange(service, false);
}

bool Registry::Unplug(uint32_t deviceId) {
    auto it = devices_.find(deviceId);
    if (it == devices_.end()) return false;
    if (it->second->service) terminate(it->second->service);
    devices_.erase(it);
    return true;
}

bool Registry::Release(uint32_t deviceId) {
    Device* device = FindDevice(deviceId);
    if (!device) return false;
    if (device->onRelease) {
        // Taking onRelease out first means a release that unplugs or releases again does not run
        // it twice; Unplug then just returns false when the device is already gone.
        auto release = std::move(device->onRelease);
        device->onRelease = nullptr;
        release();  // may unplug the device itself
    }
    Unplug(deviceId);
    return true;
}

Device* Registry::FindDevice(uint32_t deviceId) {
    auto it = devices_.find(deviceId);
    return it == devices_.end() ? nullptr : it->second.get();
}

bool Registry::Matches(const Service& service, const IoregdMatching& m) {
    // An empty class name or "IOService" matches every class; an absent vendor or product matches
    // any.
    if (!m.className.empty() && m.className != "IOService" && m.className != service.ioClass) return false;
    if (m.vendor && *m.vendor != service.vendor) return false;
    if (m.product && *m.product != service.product) return false;
    return true;
}

std::vector<std::shared_ptr<Service>> Registry::Match(const IoregdMatching& matching) const {
    std::vector<std::shared_ptr<Service>> out;
    for (const auto& s : services_)
        if (Matches(*s, matching)) out.push_back(s);
    return out;
}

void Registry::TerminateAll() {
    std::vector<std::shared_ptr<Service>> current = services_;
    // onServiceChange is held aside so that ending everything sends no notices, then put back for
    // later use.
    auto notify = std::move(onServiceChange);
    for (const auto& s : current) terminate(s);
    onServiceChange = std::move(notify);
}
