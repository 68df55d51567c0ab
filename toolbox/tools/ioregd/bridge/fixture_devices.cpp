/*
 * Fake evdev nodes for tests and the daemon's --bridge-dev folder. Each node is a FIFO named
 * eventN with a description in eventN.json. FixtureWatcher lists the folder and follows it with
 * inotify. It reads each description into a NodeInfo, opens the FIFO and hands over a
 * FolderEvdevControl. That control rereads the JSON on every call and appends grabs and lights to
 * eventN.log. RecordFileSinkFactory wraps a recording sink factory so that each virtual keyboard's
 * creation, frames and destruction are appended as text lines to one file.
 */
#include "fixture_devices.h"

#include <fcntl.h>
#include <linux/input.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <regex>
#include <utility>

namespace fs = std::filesystem;

namespace bridge {

namespace {

// The json of a fake node, or nullopt-like discarded value with the reason.
bool readJson(const fs::path& path, nlohmann::json& out, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path.string();
        return false;
    }
    // Parsing with exceptions off gives a discarded value on bad syntax instead of throwing.
    out = nlohmann::json::parse(in, nullptr, false);
    if (out.is_discarded() || !out.is_object()) {
        error = path.string() + " is not a JSON object";
        return false;
    }
    return true;
}

// A number field (0 when absent); false when it is there but not a number within the limit.
bool number(const nlohmann::json& j, const char* key, uint32_t limit, uint32_t& out) {
    out = 0;
    if (!j.contains(key)) return true;
    // Negative numbers and floats fail is_number_unsigned; the limit is checked on the 64-bit
    // value before narrowing, so a bus of 70000 is rejected rather than cut down.
    if (!j[key].is_number_unsigned() || j[key].get<uint64_t>() > limit) return false;
    out = j[key].get<uint32_t>();
    return true;
}

bool text(const nlohmann::json& j, const char* key, std::string& out) {
    out.clear();
    if (!j.contains(key)) return true;
    if (!j[key].is_string()) return false;
    out = j[key].get<std::string>();
    return true;
}

bool keyList(const nlohmann::json& j, const char* key, KeyBits& out) {
    out.reset();
    if (!j.contains(key)) return true;
    if (!j[key].is_array()) return false;
    for (const auto& code : j[key]) {
        // Each code must be below KEY_CNT before its bit is set.
        if (!code.is_number_unsigned() || code.get<uint64_t>() >= KEY_CNT) return false;
        out.set(code.get<size_t>());
    }
    return true;
}

}  // namespace

bool ReadFixtureNode(const fs::path& json, NodeInfo& node, std::string& error) {
    nlohmann::json j;
    if (!readJson(json, j, error)) return false;
    uint32_t bus, vendor, product, version;
    // An absent "properties" is an empty object; one of another type fails the is_object test
    // below.
    const nlohmann::json properties = j.value("properties", nlohmann::json::object());
    std::string keyboard, serial;
    // The chain stops at the first bad field, and earlier fields may already be written into node;
    // the node is unusable on false.
    bool ok = number(j, "bus", 0xFFFF, bus) && number(j, "vendor", 0xFFFF, vendor) &&
              number(j, "product", 0xFFFF, product) && number(j, "version", 0xFFFF, version) &&
              text(j, "name", node.identity.name) && text(j, "phys", node.identity.phys) &&
              text(j, "uniq", node.identity.uniq) && text(j, "syspath", node.syspath) && properties.is_object() &&
              text(properties, "ID_INPUT_KEYBOARD", keyboard) && text(properties, "ID_SERIAL_SHORT", serial) &&
              keyList(j, "keys", node.keys);
    if (!ok) {
        error = json.string() + ": a field has the wrong type or is out of range";
        return false;
    }
    node.identity.bus = uint16_t(bus);
    node.identity.vendor = uint16_t(vendor);
    node.identity.product = uint16_t(product);
    node.identity.version = uint16_t(version);
    node.identity.serial = serial;
    // Only the exact string "1" marks the node as a udev keyboard.
    node.udevKeyboard = keyboard == "1";
    return true;
}

// The log is opened in append mode for each line, so every grab or light is one line.
void FolderEvdevControl::record(const std::string& line) const {
    std::ofstream out(log_, std::ios::app);
    out << line << "\n";
}

// Rereading the JSON on each call lets a test change the answers between calls; a missing or
// invalid file answers ENODEV, as a device that went away does.
int FolderEvdevControl::GetId(NodeIdentity& identity) {
    NodeInfo node;
    std::string error;
    if (!ReadFixtureNode(json_, node, error)) return ENODEV;
    identity = node.identity;
    return 0;
}

int FolderEvdevControl::GetKeyBits(KeyBits& keys) {
    NodeInfo node;
    std::string error;
    if (!ReadFixtureNode(json_, node, error)) return ENODEV;
    keys = node.keys;
    return 0;
}

int FolderEvdevControl::GetKeyState(KeyBits& down) {
    nlohmann::json j;
    std::string error;
    if (!readJson(json_, j, error)) return ENODEV;
    // Only the "down" list is read here: a wrong type gives EINVAL, an unreadable file ENODEV.
    return keyList(j, "down", down) ? 0 : EINVAL;
}

// As the kernel's evdev: one grab at a time, an ungrab only of a grab.
int FolderEvdevControl::Grab(bool on) {
    nlohmann::json j;
    std::string error;
    // as on a device unplugged: once the FIFO is gone the grab is gone with it
    if (!fs::exists(fifo_) || !readJson(json_, j, error)) return ENODEV;
    // "busy": true makes every grab answer EBUSY; grabbed_ belongs to this control alone.
    if (on && (grabbed_ || j.value("busy", false))) return EBUSY;
    if (!on && !grabbed_) return EINVAL;
    grabbed_ = on;
    record(on ? "grab 1" : "grab 0");
    return 0;
}

int FolderEvdevControl::SetLed(uint16_t code, bool on) {
    record("led " + std::to_string(code) + (on ? " 1" : " 0"));
    return 0;
}

FixtureWatcher::FixtureWatcher(fs::path folder, Log log) : folder_(std::move(folder)), log_(std::move(log)) {
    std::error_code ec;
    // On any failure error_ is set and inotify_ stays or becomes -1.
    if (!fs::is_directory(folder_, ec)) {
        error_ = "the device folder " + folder_.string() + " does not exist";
        return;
    }
    inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ < 0 ||
        inotify_add_watch(inotify_, folder_.c_str(),
                          IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_CLOSE_WRITE | IN_ONLYDIR) < 0) {
        error_ = "cannot watch " + folder_.string() + ": " + std::strerror(errno);
        if (inotify_ >= 0) close(inotify_);
        inotify_ = -1;
    }
}

FixtureWatcher::~FixtureWatcher() {
    // Only the held write ends are closed here; the read ends went to the bridge with each
    // NodeInfo.
    for (auto& [devnode, present] : present_)
        if (present.writeFd >= 0) close(present.writeFd);
    if (inotify_ >= 0) close(inotify_);
}

void FixtureWatcher::Enumerate(std::vector<NodeInfo>& added) {
    std::vector<std::string> removed;  // none at the start
    scan({}, added, removed);
}

void FixtureWatcher::HandleReadable(std::vector<NodeInfo>& added, std::vector<std::string>& removed) {
    // the names deleted or moved away since: a node made again under its name is another node
    std::set<std::string> gone;
    alignas(inotify_event) char buffer[4096];
    ssize_t n;
    // Drains the nonblocking descriptor until read fails, then rescans the whole folder once.
    // Events other than deletions and moves only cause that rescan.
    while ((n = read(inotify_, buffer, sizeof buffer)) > 0) {
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if ((event->mask & (IN_DELETE | IN_MOVED_FROM)) && event->len) {
                std::string name = event->name;
                // Deleting "event3.json" marks "<folder>/event3" gone just as deleting the FIFO
                // does.
                if (name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0) name.resize(name.size() - 5);
                gone.insert((folder_ / name).string());
            }
            // Each event is followed by its len bytes of name.
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    scan(gone, added, removed);
}

void FixtureWatcher::scan(const std::set<std::string>& gone, std::vector<NodeInfo>& added,
                          std::vector<std::string>& removed) {
    // The whole name must match, so "event3.json" and "event3.log" are not nodes.
    static const std::regex kNodeName("event[0-9]+");
    std::map<std::string, struct stat> fifos;  // by devnode: the FIFOs that have their json
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder_, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        struct stat st;
        // lstat keeps a link named eventN from passing as a FIFO; a FIFO without its .json is not
        // a node yet.
        if (!std::regex_match(name, kNodeName) || lstat(it->path().c_str(), &st) != 0 || !S_ISFIFO(st.st_mode) ||
            !fs::exists(folder_ / (name + ".json")))
            continue;
        fifos[it->path().string()] = st;
    }
    for (auto it = present_.begin(); it != present_.end();) {
        auto found = fifos.find(it->first);
        // A node stays only while the same inode is there and it is not in gone. Example: event3
        // deleted and made again between two reads is removed here and then added by the loop
        // below as a new node.
        if (found != fifos.end() && found->second.st_ino == it->second.inode && !gone.count(it->first)) {
            ++it;
            continue;
        }
        if (it->second.writeFd >= 0) close(it->second.writeFd);
        removed.push_back(it->first);
        it = present_.erase(it);
    }
    for (const auto& [devnode, st] : fifos) {
        if (present_.count(devnode)) continue;
        NodeInfo node;
        std::string error;
        fs::path json = devnode + ".json";
        // These errors fill problems_, the map the host reports as unopened; each one is logged
        // only when its text changes.
        if (!ReadFixtureNode(json, node, error)) {
            // perhaps still being written: told once, tried again at the next change
            if (problems_[devnode] != error) log_("fake node " + devnode + ": " + error);
            problems_[devnode] = error;
            continue;
        }
        problems_.erase(devnode);
        // a name swapped for a link since the look is not followed
        int fd = open(devnode.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
        int writeFd = fd >= 0 ? open(devnode.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW) : -1;
        if (fd < 0 || writeFd < 0) {
            log_("fake node " + devnode + ": cannot open it: " + std::strerror(errno));
            if (fd >= 0) close(fd);
            // The node is not in present_, so the next scan tries it again.
            continue;
        }
        node.devnode = devnode;
        if (node.syspath.empty()) node.syspath = "/sys/devices/fixture/input/" + fs::path(devnode).filename().string();
        node.fd = fd;
        node.control = std::make_unique<FolderEvdevControl>(devnode, json, devnode + ".log");
        // The inode recorded here is what the next scan compares against to spot a replaced FIFO.
        present_[devnode] = Present{st.st_ino, writeFd};
        added.push_back(std::move(node));
    }
}

namespace {

// One record as a line: "KEY_A 1", "SYN", or the numbers of another type.
std::string recordText(const SinkRecord& r) {
    if (r.type == EV_SYN) return "SYN";
    if (r.type == EV_KEY) return LinuxKeyName(r.code) + " " + std::to_string(r.value);
    return "type " + std::to_string(r.type) + " " + std::to_string(r.code) + " " + std::to_string(r.value);
}

}  // namespace

RecordFileSinkFactory::RecordFileSinkFactory(fs::path file, int fd) : file_(std::move(file)), fd_(fd) {
    // Hooks each new sink. The frame buffer is shared by the record and destroy handlers, so a
    // frame's lines reach the file in one write at SYN and a partial frame is flushed before the
    // "destroy" line. Lines start with the source node's file name, e.g. "event3 create <name>".
    sinks_.onCreate = [this](RecordingSink& sink) {
        sink.keep = false;  // the file keeps them
        std::string source = fs::path(sink.Spec().sourceDevnode).filename().string();
        write(source + " create " + sink.Spec().identity.name + "\n");
        auto frame = std::make_shared<std::string>();
        sink.onRecord = [this, source, frame](const SinkRecord& r) {
            *frame += source + " " + recordText(r) + "\n";
            if (r.type == EV_SYN) write(std::exchange(*frame, ""));
        };
        // The destroy handler already on the sink runs first.
        sink.onDestroy = [this, source, frame, before = sink.onDestroy] {
            if (before) before();
            write(*frame + source + " destroy\n");
        };
    };
}

RecordFileSinkFactory::~RecordFileSinkFactory() { close(fd_); }

// Partial writes and EINTR are retried; any other failure or a zero-byte write drops the rest of
// the text.
void RecordFileSinkFactory::write(const std::string& text) {
    size_t at = 0;
    while (at < text.size()) {
        ssize_t n = ::write(fd_, text.data() + at, text.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a full disk loses the record, not the keys
        at += size_t(n);
    }
}

std::unique_ptr<RecordFileSinkFactory> RecordFileSinkFactory::Open(const fs::path& file, std::string& error) {
    // O_APPEND lets runs add to one file, O_NOFOLLOW refuses a link as the last component, and
    // 0600 applies only when the file is created.
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = "cannot open the record file " + file.string() + ": " + std::strerror(errno);
        return nullptr;
    }
    return std::unique_ptr<RecordFileSinkFactory>(new RecordFileSinkFactory(file, fd));
}

std::unique_ptr<KeySink> RecordFileSinkFactory::Create(const SinkSpec& spec, std::string& error) {
    // The inner factory runs the onCreate hook set in the constructor on every sink it makes.
    return sinks_.Create(spec, error);
}

}  // namespace bridge
