// Plug-in to stored table in force: the agent hears the first-match notification, reads the preference file and
// writes the table into the driver. Goal 5 ms median or less. Beside it, one Setup_Keyboard called in this
// process (open, registry property, preference file, driver call, close).
#include "agent_world.h"

#include "agent/keyboard_setup.h"
#include "core/driver_interface.h"
#include "ioregd_link.h"
#include "ioregd_protocol.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

// The agent world of the integration tests, set up once for the whole run.
class BenchWorld : public agent_world::World {
public:
    BenchWorld() {
        StoreTables({{101, Pattern(5)}});
        agent_ = StartAgent();
        std::string error;
        link_ = IoregdLink::Connect(error);
    }

    uint32_t PlugUs() {
        IoregdWriter w(kIoregdOpUsbPlug);
        w.u32(VELKORA_USB_VENDOR).u32(VELKORA_USB_PRODUCT_US).str("").u8(0);
        IoregdReader r = call(w);
        return r.u32();
    }
    void Unplug(uint32_t device) {
        IoregdWriter w(kIoregdOpUsbUnplug);
        w.u32(device);
        call(w);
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
    bool ready() const { return agent_ > 0 && link_ != nullptr; }
    static std::vector<uint8_t> StoredTable() { return Pattern(5); }

private:
    IoregdReader call(IoregdWriter& w) {
        reply_.clear();
        link_->Call(w.Finish(), reply_);
        IoregdReader r(reply_.data(), reply_.size());
        IoregdParseReplyHead(r);
        return r;
    }
    pid_t agent_ = 0;
    std::shared_ptr<IoregdLink> link_;
    std::vector<uint8_t> reply_;
};

BenchWorld* world() {
    static std::unique_ptr<BenchWorld> w = MakeWorldOrReport<BenchWorld>();
    return w.get();
}

// The world, or null with the benchmark skipped when it could not be set up.
BenchWorld* readyWorld(benchmark::State& state) {
    BenchWorld* found = world();
    if (!found || !found->ready()) {
        state.SkipWithError("the agent world could not be set up");
        return nullptr;
    }
    return found;
}

// Polls the keyboard's table until it is the stored one; false when 5 s have passed since `since`.
bool ReachesStoredTable(BenchWorld& w, uint32_t device, std::chrono::steady_clock::time_point since) {
    const std::vector<uint8_t> stored = BenchWorld::StoredTable();
    while (w.TableOf(device) != stored)
        if (std::chrono::steady_clock::now() - since > std::chrono::seconds(5)) return false;
    return true;
}

void BM_PlugInToStoredTableInForce(benchmark::State& state) {
    BenchWorld* found = readyWorld(state);
    if (!found) return;
    BenchWorld& w = *found;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        uint32_t device = w.PlugUs();
        if (!ReachesStoredTable(w, device, start)) {
            state.SkipWithError("the stored table never came");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        w.Unplug(device);
    }
}
BENCHMARK(BM_PlugInToStoredTableInForce)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Wake to every keyboard on its stored table: the machine sleeps (not timed), then from the wake request until
// each keyboard's new driver instance holds the stored table again; state.range(0) keyboards, shuffled order.
void BM_WakeToStoredTablesInForce(benchmark::State& state) {
    BenchWorld* found = readyWorld(state);
    if (!found) return;
    BenchWorld& w = *found;
    std::vector<uint32_t> devices;
    for (int64_t i = 0; i < state.range(0); ++i) devices.push_back(w.PlugUs());
    auto plugged = std::chrono::steady_clock::now();
    for (uint32_t device : devices)  // the agent has set every keyboard up before the first sleep
        if (!ReachesStoredTable(w, device, plugged)) {
            state.SkipWithError("a plugged keyboard never got its stored table");
            return;
        }
    for (auto _ : state) {
        w.Sleep();
        auto start = std::chrono::steady_clock::now();
        w.Wake(true);
        for (uint32_t device : devices)
            if (!ReachesStoredTable(w, device, start)) {
                state.SkipWithError("a stored table never came back after the wake");
                return;
            }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    for (uint32_t device : devices) w.Unplug(device);
}
BENCHMARK(BM_WakeToStoredTablesInForce)
    ->Arg(1)
    ->Arg(8)
    ->Arg(64)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

void BM_SetupKeyboard(benchmark::State& state) {
    BenchWorld* found = readyWorld(state);
    if (!found) return;
    BenchWorld& w = *found;
    uint32_t device = w.PlugUs();
    io_iterator_t iterator = 0;
    IOServiceGetMatchingServices(kIOMasterPortDefault, IOServiceMatching(kDriverClassName), &iterator);
    io_service_t service = IOIteratorNext(iterator);
    IOObjectRelease(iterator);
    for (auto _ : state) {
        if (Setup_Keyboard(service) != 0) {
            state.SkipWithError("Setup_Keyboard failed");
            break;
        }
    }
    IOObjectRelease(service);
    w.Unplug(device);
}
BENCHMARK(BM_SetupKeyboard)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
