// The agent benchmarks' world: the agent world of the integration tests, set up once for the whole run, with the
// agent running and a link of the benchmark's own to the registry daemon (plugging, unplugging, pressing keys and
// reading a keyboard's table in the driver).
#pragma once

#include "agent_world.h"

#include "ioregd_link.h"
#include "ioregd_protocol.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace agent_bench {

class BenchWorld : public agent_world::World {
public:
    BenchWorld() {
        StoreTables({{101, Pattern(5)}});
        agent_ = StartAgent();
        std::string error;
        link_ = IoregdLink::Connect(error);
    }

    uint32_t PlugUs() {
        IoregdWriter w = plugUs();
        IoregdReader r = call(w);
        return r.u32();
    }
    // Plugs count keyboards at once: every request is sent before the first reply is read.
    std::vector<uint32_t> PlugManyUs(size_t count) {
        std::vector<uint8_t> requests;
        for (size_t i = 0; i < count; ++i) {
            std::vector<uint8_t> frame = plugUs().Finish();
            requests.insert(requests.end(), frame.begin(), frame.end());
        }
        std::vector<uint32_t> devices;
        if (!link_->Send(requests)) return devices;
        for (size_t i = 0; i < count; ++i) {
            if (!link_->ReadEvent(reply_)) break;
            IoregdReader r(reply_.data(), reply_.size());
            if (IoregdParseReplyHead(r).status != 0) break;
            devices.push_back(r.u32());
        }
        return devices;
    }
    void Unplug(uint32_t device) {
        IoregdWriter w(kIoregdOpUsbUnplug);
        w.u32(device);
        call(w);
    }
    // A key of a keyboard goes down or up (USB usage); false when the daemon refused it.
    bool Key(uint32_t device, uint32_t usage, bool down) {
        IoregdWriter w(kIoregdOpUsbKey);
        w.u32(device).u32(usage).u8(down);
        call(w);
        return status_ == 0;
    }
    std::vector<uint8_t> TableOf(uint32_t device) {
        IoregdWriter w(kIoregdOpUsbTable);
        w.u32(device);
        IoregdReader r = call(w);
        return r.bytes(256);
    }
    void Sleep() {
        IoregdWriter w(kIoregdOpPowerSleep);
        call(w);
    }
    void Wake(bool shuffle) {
        IoregdWriter w(kIoregdOpPowerWake);
        w.u8(shuffle);
        call(w);
    }
    // The daemon's process id, from its status.
    pid_t DaemonPid() {
        IoregdWriter w(kIoregdOpStatus);
        IoregdReader r = call(w);
        return pid_t(r.u32());
    }
    pid_t AgentPid() const { return agent_; }
    bool ready() const { return agent_ > 0 && link_ != nullptr; }
    static std::vector<uint8_t> StoredTable() { return Pattern(5); }

private:
    static IoregdWriter plugUs() {
        IoregdWriter w(kIoregdOpUsbPlug);
        w.u32(VELKORA_USB_VENDOR).u32(VELKORA_USB_PRODUCT_US).str("").u8(0);
        return w;
    }
    IoregdReader call(IoregdWriter& w) {
        reply_.clear();
        link_->Call(w.Finish(), reply_);
        IoregdReader r(reply_.data(), reply_.size());
        status_ = IoregdParseReplyHead(r).status;
        return r;
    }
    pid_t agent_ = 0;
    std::shared_ptr<IoregdLink> link_;
    std::vector<uint8_t> reply_;
    int32_t status_ = 0;
};

inline BenchWorld* world() {
    static std::unique_ptr<BenchWorld> w = MakeWorldOrReport<BenchWorld>();
    return w.get();
}

// The world, or null with the benchmark skipped when it could not be set up.
inline BenchWorld* readyWorld(benchmark::State& state) {
    BenchWorld* found = world();
    if (!found || !found->ready()) {
        state.SkipWithError("the agent world could not be set up");
        return nullptr;
    }
    return found;
}

// Polls the keyboard's table until it is the stored one; false when 5 s have passed since `since`.
inline bool ReachesStoredTable(BenchWorld& w, uint32_t device, std::chrono::steady_clock::time_point since) {
    const std::vector<uint8_t> stored = BenchWorld::StoredTable();
    while (w.TableOf(device) != stored)
        if (std::chrono::steady_clock::now() - since > std::chrono::seconds(5)) return false;
    return true;
}

// Waits until every keyboard holds the stored table; false when 5 s have passed since `since`. The last keyboard
// is asked first (the agent sets them up in the order they came, so the others are mostly done by then), and a
// keyboard not there yet is asked again only after a pause of 50 µs: asked without a pause, the daemon's one thread
// answered the benchmark between each of the agent's calls, a round trip of waiting added to every one of them.
inline bool EveryReachesStoredTable(BenchWorld& w, const std::vector<uint32_t>& devices,
                                    std::chrono::steady_clock::time_point since) {
    const std::vector<uint8_t> stored = BenchWorld::StoredTable();
    for (auto device = devices.rbegin(); device != devices.rend(); ++device)
        while (w.TableOf(*device) != stored) {
            if (std::chrono::steady_clock::now() - since > std::chrono::seconds(5)) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    return true;
}

}  // namespace agent_bench
