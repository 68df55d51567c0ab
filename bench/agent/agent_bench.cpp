// Plug-in to stored table in force: the agent hears the first-match notification, reads the preference file and
// writes the table into the driver. Goal 5 ms median or less. One Setup_Keyboard called in this process (open,
// registry property, preference file, driver call, close) is measured in scale_bench.cpp, beside a large file.
#include "agent_bench_world.h"

namespace {

using agent_bench::BenchWorld;
using agent_bench::readyWorld;
using agent_bench::EveryReachesStoredTable;
using agent_bench::ReachesStoredTable;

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
        if (!EveryReachesStoredTable(w, devices, start)) {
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


}  // namespace

BENCHMARK_MAIN();
