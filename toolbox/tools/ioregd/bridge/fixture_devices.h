// Stand-ins for the host's input devices, for tests of the daemon with real processes (ioregd --bridge-dev DIR
// --bridge-sink record:FILE): a folder of FIFOs with identity files instead of udev and /dev/input, and a file
// that records what the virtual keyboards would have sent.
//
// The folder holds one FIFO "eventN" per fake node with "eventN.json" beside it:
//     {"bus": 3, "vendor": 31324, "product": 101, "version": 1, "name": "Tavlin Quor5",
//      "phys": "usb-0000:00:14.0-2/input0", "uniq": "", "syspath": "/sys/devices/.../input/input7/event5",
//      "properties": {"ID_INPUT_KEYBOARD": "1", "ID_SERIAL_SHORT": "VK-0001"},
//      "keys": [1, 2, ...], "down": [28], "busy": false}
// A FIFO and its json together are a node added; either removed is the node removed. Writers put whole `struct
// input_event` records into the FIFO; they may come and go (the watcher holds a write end itself, so a writer
// closing is no end of the node). The node's "ioctls" answer from the json, read anew each time ("down" may be
// changed while the node is there; "busy" makes the grab fail with EBUSY; once the FIFO is gone the grab answers
// ENODEV, as for a device unplugged), and each grab, ungrab and light is
// appended as a line to "eventN.log" ("grab 1", "grab 0", "led 1 1").
#pragma once

#include "recording_sink.h"
#include "seams.h"

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace bridge {

// The ioctls of one fake node, answered from its json file.
class FolderEvdevControl : public EvdevControl {
public:
    FolderEvdevControl(std::filesystem::path fifo, std::filesystem::path json, std::filesystem::path log)
        : fifo_(std::move(fifo)), json_(std::move(json)), log_(std::move(log)) {}
    int GetId(NodeIdentity& identity) override;
    int GetKeyBits(KeyBits& keys) override;
    int GetKeyState(KeyBits& down) override;
    int Grab(bool on) override;
    int SetLed(uint16_t code, bool on) override;

private:
    void record(const std::string& line) const;
    std::filesystem::path fifo_, json_, log_;
    bool grabbed_ = false;
};

// Reads a fake node's json: its identity, udev properties and key bits. False with the reason when it is not valid.
bool ReadFixtureNode(const std::filesystem::path& json, NodeInfo& node, std::string& error);

class FixtureWatcher : public DeviceWatcher {
public:
    using Log = std::function<void(const std::string&)>;
    FixtureWatcher(std::filesystem::path folder, Log log);
    ~FixtureWatcher() override;
    FixtureWatcher(const FixtureWatcher&) = delete;
    FixtureWatcher& operator=(const FixtureWatcher&) = delete;

    bool Ok() const { return error_.empty(); }
    const std::string& Error() const { return error_; }
    const std::filesystem::path& Folder() const { return folder_; }

    int Fd() const override { return inotify_; }
    void Enumerate(std::vector<NodeInfo>& added) override;
    void HandleReadable(std::vector<NodeInfo>& added, std::vector<std::string>& removed) override;

    // Nodes whose json could not be read, by devnode: why.
    const std::map<std::string, std::string>& Problems() const { return problems_; }

private:
    struct Present {
        ino_t inode = 0;
        int writeFd = -1;  // held so that a writer's close is no end of the node
    };
    // Compares the folder with the nodes known: those gone (or whose name was deleted since, `gone`) are removed,
    // the new ones added.
    void scan(const std::set<std::string>& gone, std::vector<NodeInfo>& added, std::vector<std::string>& removed);

    std::filesystem::path folder_;
    Log log_;
    int inotify_ = -1;
    std::string error_;
    std::map<std::string, Present> present_;  // by devnode
    std::map<std::string, std::string> problems_;
};

// Makes recording sinks that write what they are sent to one file, a line per event, each frame written out at its
// report: "<source node> KEY_A 1" ... "<source node> SYN", plus "<source node> create <name>" and "<source node>
// destroy" as virtual keyboards come and go (a frame cut short by the destruction comes before it).
class RecordFileSinkFactory : public KeySinkFactory {
public:
    ~RecordFileSinkFactory() override;
    // Opens (appends to) the file; null with the reason when it cannot.
    static std::unique_ptr<RecordFileSinkFactory> Open(const std::filesystem::path& file, std::string& error);
    std::unique_ptr<KeySink> Create(const SinkSpec& spec, std::string& error) override;
    const std::filesystem::path& File() const { return file_; }

private:
    RecordFileSinkFactory(std::filesystem::path file, int fd);
    void write(const std::string& text);
    std::filesystem::path file_;
    int fd_;
    RecordingSinkFactory sinks_;
};

}  // namespace bridge
