// The keyboard bridge as the daemon runs it (ioregd --bridge): the device watcher and the virtual keyboards its
// options choose (udev and uinput on a real machine; a folder of fake nodes and a record file in tests), the
// bridge served by the daemon's poll loop, and its status for `tbx usb bridge status`.
#pragma once

#include "bridge.h"
#include "server.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace bridge {

struct HostOptions {
    bool enabled = false;
    std::string deviceFolder;  // --bridge-dev DIR: fake nodes instead of udev
    std::string sink;          // --bridge-sink: "" for uinput, "record:FILE"
};

// Takes one of the daemon's bridge arguments (--bridge, --bridge-dev DIR, --bridge-sink SPEC) at argv[i],
// advancing i past its value. Returns false when argv[i] is none of them; sets error for a bad one. A device
// folder or a sink turns the bridge on.
bool ParseHostOption(int argc, char** argv, int& i, HostOptions& options, std::string& error);

class BridgeHost : public PollSource {
public:
    // Sets the bridge up and adds it to the server's poll loop. Null with the reason when the options cannot work
    // (a record file that cannot be opened, a device folder that does not exist). A host without udev or uinput is
    // no failure: the daemon serves on and the status says why nothing is bridged.
    static std::unique_ptr<BridgeHost> Start(Registry& registry, Server& server, const HostOptions& options,
                                             std::string& error);
    ~BridgeHost() override;

    void AddPollFds(std::vector<pollfd>& fds) override;
    void PollReady(const pollfd* fds, size_t count) override;

    // Ups for every held key, every node ungrabbed, every virtual keyboard gone, the host keyboards unplugged.
    void Stop();

    // The bridge's state as one JSON object: its watcher and sink, the problems that keep keyboards from being
    // bridged, each node (grabbed or why not) and the latency histogram.
    std::string StatusJson() const;

private:
    BridgeHost(Server& server, HostOptions options) : server_(server), options_(std::move(options)) {}
    std::vector<std::string> problems() const;

    Server& server_;
    HostOptions options_;
    std::unique_ptr<DeviceWatcher> watcher_;
    std::string watcherError_;                          // why there is no watcher
    const std::map<std::string, std::string>* unopened_ = nullptr;  // the watcher's nodes not handed over: why
    std::unique_ptr<KeySinkFactory> sinks_;
    std::unique_ptr<Bridge> bridge_;
};

}  // namespace bridge
