// The keyboard bridge with real processes: the agent's world (the driver, the agent bundle, the registry daemon),
// the daemon started with the bridge on a folder of fake input nodes (FIFOs with identity files) and a record file
// of what the virtual keyboards would send. Captures in the evemu-record text format are replayed into the nodes.
#pragma once

#include "integration/agent/agent_world.h"

#include <linux/input.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace bridge_world {

namespace fs = std::filesystem;

// The events of a capture in evemu-record's text format ("E: <seconds> <type> <code> <value>", type and code in hex),
// in order; other lines are skipped. Throws when the file cannot be read or an event line is malformed.
std::vector<input_event> ReadCapture(const fs::path& file);
fs::path CapturePath(const std::string& name);

// The identity file of a fake node: a USB keyboard with every key up to KEY_MICMUTE.
nlohmann::json KeyboardNode(unsigned vendor, unsigned product, const std::string& phys, const std::string& serial);

class World : public agent_world::World {
public:
    // The daemon runs again with the bridge on this world's device folder and record file.
    World();

    const fs::path& DeviceFolder() const { return devices_; }
    const fs::path& RecordFile() const { return record_; }

    // A fake node "eventN": its identity file, then its FIFO. Returns the node's path (its devnode).
    std::string AddNode(const std::string& name, const nlohmann::json& identity);
    // Writes the node's identity file anew (whole: it is renamed into place).
    void SetIdentity(const std::string& name, const nlohmann::json& identity);
    // The FIFO and the identity file go.
    void RemoveNode(const std::string& name);
    // Writes the events into the node's FIFO with the time stamps of now (CLOCK_MONOTONIC, as the bridge sets).
    void Replay(const std::string& name, const std::vector<input_event>& events);

    nlohmann::json BridgeStatus() const;
    // The node's entry in the bridge's status (null when the bridge does not list it).
    nlohmann::json Node(const std::string& name) const;
    bool WaitForState(const std::string& name, const std::string& state, double seconds = 10) const;
    bool WaitUntilUnlisted(const std::string& name, double seconds = 10) const;

    // The record file's lines for one node ("KEY_A 1", "SYN", "create ...", "destroy"), without the node's name.
    std::vector<std::string> Recorded(const std::string& name) const;
    bool WaitForRecorded(const std::string& name, const std::vector<std::string>& tail, double seconds = 10) const;
    // The fake node's grab log ("grab 1", "grab 0").
    std::vector<std::string> GrabLog(const std::string& name) const;

    pid_t DaemonPid() const;

    // The lines a key change gives on the virtual keyboard by the table in force in the device's driver: the Mac
    // key code of the usage, then its Linux key ("KEY_O 1"); empty when the code has no Linux key.
    std::string KeyLine(unsigned device, uint32_t usage, bool down) const;

private:
    fs::path devices_, record_;
};

}  // namespace bridge_world
