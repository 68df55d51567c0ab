/*
 * Builds a test world for the keyboard bridge on top of the agent world: the constructor restarts
 * the daemon with the bridge pointed at a folder of FIFOs with identity JSON files, and at a
 * record file. Tests add nodes, replay captured evdev events into them, then poll the bridge's
 * JSON status or the record file until an expected state or tail of lines shows up. Status comes
 * from tbx commands, and the record file's lines carry the node's name as a prefix. KeyLine
 * predicts a record line by mapping a usage through the device's driver table and
 * kMacKeyToLinuxKey.
 */
#include "bridge_world.h"

#include "bridge/recording_sink.h"
#include "linux_keys.h"

#include <fcntl.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace bridge_world {

std::vector<input_event> ReadCapture(const fs::path& file) {
    std::ifstream in(file);
    if (!in) throw std::runtime_error("cannot read the capture " + file.string());
    std::vector<input_event> events;
    std::string line;
    while (std::getline(in, line)) {
        // rfind at position 0 is a prefix test, so headers and comment lines of the capture are
        // skipped.
        if (line.rfind("E: ", 0) != 0) continue;
        std::istringstream fields(line.substr(3));
        double seconds = 0;
        unsigned type = 0, code = 0;
        int value = 0;
        // Type and code are read in hex, then the stream goes back to decimal for the value. For
        // example, "0.5 0001 001e 1" gives type 1, code 0x1e, value 1. The seconds are read but
        // dropped, as Replay stamps its own times.
        if (!(fields >> seconds >> std::hex >> type >> code >> std::dec >> value))
            throw std::runtime_error("a bad event line in " + file.string() + ": " + line);
        input_event event{};
        event.type = uint16_t(type);
        event.code = uint16_t(code);
        event.value = value;
        events.push_back(event);
    }
    return events;
}

fs::path CapturePath(const std::string& name) {
    return fs::path(VELKORA_SOURCE_DIR) / "tests/integration/bridge/captures" / name;
}

nlohmann::json KeyboardNode(unsigned vendor, unsigned product, const std::string& phys, const std::string& serial) {
    std::vector<unsigned> keys;
    // Every code from KEY_ESC through KEY_MICMUTE inclusive is listed as a key the node has.
    for (unsigned code = KEY_ESC; code <= KEY_MICMUTE; ++code) keys.push_back(code);
    return {{"bus", BUS_USB},
            {"vendor", vendor},
            {"product", product},
            {"version", 0x111},
            {"name", "Tavlin Quor5"},
            {"phys", phys},
            {"properties", {{"ID_INPUT_KEYBOARD", "1"}, {"ID_SERIAL_SHORT", serial}}},
            {"keys", keys},
            {"down", nlohmann::json::array()}};
}

World::World() {
    // The devices folder and the record file sit beside root(), not inside it.
    devices_ = root().parent_path() / "devices";
    record_ = root().parent_path() / "record.txt";
    fs::create_directories(devices_);
    // The running daemon is stopped first so that the start takes the bridge options; the sink's
    // file follows "record:".
    StopKernel();
    TbxOrThrow("kernel start --bridge --bridge-dev " + devices_.string() + " --bridge-sink record:" + record_.string());
}

void World::SetIdentity(const std::string& name, const nlohmann::json& identity) {
    // The temporary file is in the same folder, so the rename replaces the identity in one step on
    // one file system.
    fs::path json = devices_ / (name + ".json"), temporary = devices_ / (name + ".json.new");
    std::ofstream(temporary) << identity.dump();
    fs::rename(temporary, json);
}

std::string World::AddNode(const std::string& name, const nlohmann::json& identity) {
    fs::path node = devices_ / name;
    SetIdentity(name, identity);
    // mkfifo fails when the path already exists, so adding the same node twice throws.
    if (mkfifo(node.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + node.string());
    return node.string();
}

void World::RemoveNode(const std::string& name) {
    // fs::remove returns false when a path is missing, so removing an absent node does nothing.
    fs::remove(devices_ / name);
    fs::remove(devices_ / (name + ".json"));
}

void World::Replay(const std::string& name, const std::vector<input_event>& events) {
    // With O_NONBLOCK, opening a FIFO for writing fails when no reader has it open, so this throws
    // instead of waiting for the bridge.
    int fd = open((devices_ / name).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open the node " + name + " for writing");
    std::vector<input_event> stamped = events;
    timespec now{};
    // One clock reading stamps every event of the capture alike.
    clock_gettime(CLOCK_MONOTONIC, &now);
    for (input_event& event : stamped) {
        event.input_event_sec = now.tv_sec;
        event.input_event_usec = now.tv_nsec / 1000;
    }
    ssize_t size = ssize_t(stamped.size() * sizeof(input_event));
    // The whole capture goes in one write. A non-blocking FIFO write can take less than asked,
    // which the check below turns into an error.
    ssize_t written = write(fd, stamped.data(), size_t(size));
    // Closed before the check, so a throw does not leak the descriptor.
    close(fd);
    if (written != size) throw std::runtime_error("the node " + name + " took only part of the capture");
}

nlohmann::json World::BridgeStatus() const {
    return nlohmann::json::parse(TbxOrThrow("usb bridge status --json").out);
}

nlohmann::json World::Node(const std::string& name) const {
    std::string devnode = (devices_ / name).string();
    nlohmann::json status = BridgeStatus();
    // Entries are matched on the full devnode path, the same one AddNode returns.
    for (const auto& node : status["nodes"])
        if (node["devnode"] == devnode) return node;
    return nullptr;
}

bool World::WaitForState(const std::string& name, const std::string& state, double seconds) const {
    return WaitFor([&] {
        nlohmann::json node = Node(name);
        // An unlisted node counts as not in the state; polled every 20 ms.
        return !node.is_null() && node["state"] == state;
    }, seconds, std::chrono::milliseconds(20));
}

bool World::WaitUntilUnlisted(const std::string& name, double seconds) const {
    return WaitFor([&] { return Node(name).is_null(); }, seconds, std::chrono::milliseconds(20));
}

std::vector<std::string> World::Recorded(const std::string& name) const {
    std::vector<std::string> lines;
    std::ifstream in(record_);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(name + " ", 0) == 0) lines.push_back(line.substr(name.size() + 1));
    return lines;
}

bool World::WaitForRecorded(const std::string& name, const std::vector<std::string>& tail, double seconds) const {
    return WaitFor([&] {
        std::vector<std::string> lines = Recorded(name);
        // Compares the last tail.size() lines in order. With lines {"create x", "KEY_A 1", "SYN"}
        // and tail {"KEY_A 1", "SYN"}, the last two are compared. An empty tail is met at once.
        return lines.size() >= tail.size() && std::equal(tail.begin(), tail.end(), lines.end() - long(tail.size()));
    }, seconds, std::chrono::milliseconds(10));
}

std::vector<std::string> World::GrabLog(const std::string& name) const {
    std::vector<std::string> lines;
    // A missing log leaves the stream failed, giving an empty list.
    std::ifstream in(devices_ / (name + ".log"));
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

pid_t World::DaemonPid() const {
    return pid_t(nlohmann::json::parse(TbxOrThrow("kernel status --json").out)["pid"].get<int>());
}

std::string World::KeyLine(unsigned device, uint32_t usage, bool down) const {
    std::string table = Table(device);
    // Two hex characters per usage for 256 usages make 512; any other length counts as no driver.
    if (table.size() != 512) throw std::runtime_error("device " + std::to_string(device) + " has no driver");
    // For example, usage 0xE0 reads characters 448 and 449; "37" gives Mac code 0x37.
    unsigned code = unsigned(std::stoul(table.substr(usage * 2, 2), nullptr, 16));
    uint16_t key = code < kMacKeyToLinuxKey.size() ? kMacKeyToLinuxKey[code] : 0;
    // A Mac code outside the array, or one that maps to 0, gives an empty string.
    return key ? bridge::LinuxKeyName(key) + (down ? " 1" : " 0") : "";
}

}  // namespace bridge_world
