// The agent and the registry daemon at scale, with the agent running and the session active:
// - many keyboards plugged at once (1, 8, 64): from the last plug answered until every keyboard holds its stored
//   table (goal 20 ms for 64), with the agent's and the daemon's processor time per keyboard;
// - the daemon's resident memory and open descriptors before and after 10,000 plug/unplug cycles and 100,000 key
//   presses, and the agent's before and after 1,000 session switches (goal: flat, within 5 %);
// - one Setup_Keyboard with a preference file holding 1,000 foreign resources besides its tables, beside the small
//   file (goal: within 2x).
// Memory and descriptors are read after a short warm-up, so that what the first runs allocate once (caches,
// buffers that grow to their working size) does not count as growth.
#include "agent_bench_world.h"

#include "../process_use.h"
#include "agent/keyboard_setup.h"
#include "core/driver_interface.h"

#include <string>
#include <thread>

namespace {

using agent_bench::BenchWorld;
using agent_bench::readyWorld;
using agent_bench::EveryReachesStoredTable;
using agent_bench::ReachesStoredTable;

using Clock = std::chrono::steady_clock;

// One keyboard plugged, its stored table in force, unplugged again: the agent has caught up with everything
// before it. False when the table never came.
bool AgentCaughtUp(BenchWorld& w) {
    uint32_t device = w.PlugUs();
    bool reached = ReachesStoredTable(w, device, Clock::now());
    w.Unplug(device);
    return reached;
}

void BM_PlugManyToStoredTables(benchmark::State& state) {
    BenchWorld* found = readyWorld(state);
    if (!found) return;
    BenchWorld& w = *found;
    const size_t count = size_t(state.range(0));
    pid_t daemon = w.DaemonPid();
    double agentNs = 0, daemonNs = 0;
    for (auto _ : state) {
        double agent0 = CpuNanoseconds(w.AgentPid()), daemon0 = CpuNanoseconds(daemon);
        std::vector<uint32_t> devices = w.PlugManyUs(count);
        auto lastPlug = Clock::now();
        if (devices.size() != count) {
            state.SkipWithError("the daemon did not plug every keyboard");
            return;
        }
        if (!EveryReachesStoredTable(w, devices, lastPlug)) {
            state.SkipWithError("a keyboard never got its stored table");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - lastPlug).count());
        agentNs += CpuNanoseconds(w.AgentPid()) - agent0;
        daemonNs += CpuNanoseconds(daemon) - daemon0;
        for (uint32_t device : devices) w.Unplug(device);
        if (!AgentCaughtUp(w)) {  // the unplugs' work stays out of the next iteration's figures
            state.SkipWithError("the agent did not catch up after the unplugs");
            return;
        }
    }
    double keyboards = double(state.iterations()) * double(count);
    state.counters["agent_us_per_keyboard"] = agentNs / keyboards / 1e3;
    state.counters["daemon_us_per_keyboard"] = daemonNs / keyboards / 1e3;
}
BENCHMARK(BM_PlugManyToStoredTables)
    ->Arg(1)
    ->Arg(8)
    ->Arg(64)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// Presses and releases a key, count presses and releases in all, each answered before the next.
bool PressKeys(BenchWorld& w, uint32_t device, int count) {
    for (int i = 0; i < count; ++i)
        if (!w.Key(device, 0x04, i % 2 == 0)) return false;
    return true;
}

// Plugs and unplugs a keyboard count times, each unplugged once the agent has put its stored table in force (a
// keyboard pulled before that makes the agent's set-up fail and tell the user, which is another path).
bool PlugCycles(BenchWorld& w, int count) {
    for (int i = 0; i < count; ++i)
        if (!AgentCaughtUp(w)) return false;
    return true;
}

void BM_DaemonFlatOverPlugCyclesAndKeys(benchmark::State& state) {
    BenchWorld* found = readyWorld(state);
    if (!found) return;
    BenchWorld& w = *found;
    const int cycles = int(state.range(0)), presses = int(state.range(1));
    pid_t daemon = w.DaemonPid();
    for (auto _ : state) {
        uint32_t keyboard = w.PlugUs();
        if (!PlugCycles(w, cycles / 100)) {  // warm-up
            state.SkipWithError("a keyboard of the warm-up never got its stored table");
            return;
        }
        if (!PressKeys(w, keyboard, presses / 100)) {
            state.SkipWithError("a key press of the warm-up was refused");
            return;
        }
        if (!AgentCaughtUp(w)) {
            state.SkipWithError("the agent did not catch up after the warm-up's cycles");
            return;
        }
        ProcessUse before = ReadProcessUse(daemon);
        if (!PlugCycles(w, cycles)) {
            state.SkipWithError("a keyboard never got its stored table");
            return;
        }
        if (!PressKeys(w, keyboard, presses)) {
            state.SkipWithError("a key press was refused");
            return;
        }
        if (!AgentCaughtUp(w)) {
            state.SkipWithError("the agent did not catch up after the cycles");
            return;
        }
        ReportProcessUse(state, before, ReadProcessUse(daemon));
        w.Unplug(keyboard);
    }
}
BENCHMARK(BM_DaemonFlatOverPlugCyclesAndKeys)->Args({10000, 100000})->Iterations(1)->Unit(benchmark::kSecond);

void BM_AgentFlatOverSessionSwitches(benchmark::State& state) {
    BenchWorld* found = readyWorld(state);
    if (!found) return;
    BenchWorld& w = *found;
    const int switches = int(state.range(0));
    uint32_t keyboard = w.PlugUs();
    auto switchOutAndIn = [&w](int times) {  // as the login window does it, through tbx
        for (int i = 0; i < times; ++i)
            if (w.Tbx("session out").status != 0 || w.Tbx("session in").status != 0) return false;
        return true;
    };
    for (auto _ : state) {
        if (!switchOutAndIn(switches / 50)) {  // warm-up
            state.SkipWithError("tbx could not switch the session in the warm-up");
            return;
        }
        // before and after alike: the agent has caught up (a second keyboard set up and gone) when it is read
        if (!ReachesStoredTable(w, keyboard, Clock::now()) || !AgentCaughtUp(w)) {
            state.SkipWithError("the stored table was not back after the warm-up's switches");
            return;
        }
        ProcessUse before = ReadProcessUse(w.AgentPid());
        if (!switchOutAndIn(switches)) {
            state.SkipWithError("tbx could not switch the session");
            return;
        }
        // back in: the agent puts the stored table in force again
        if (!ReachesStoredTable(w, keyboard, Clock::now()) || !AgentCaughtUp(w)) {
            state.SkipWithError("the agent did not put the stored table back");
            return;
        }
        ReportProcessUse(state, before, ReadProcessUse(w.AgentPid()));
    }
    w.Unplug(keyboard);
}
BENCHMARK(BM_AgentFlatOverSessionSwitches)->Arg(1000)->Iterations(1)->Unit(benchmark::kSecond);

// Setup_Keyboard in this process with the preference file holding state.range(0) foreign resources of ten types
// besides the stored table.
void BM_SetupKeyboardForeignResources(benchmark::State& state) {
    BenchWorld* found = readyWorld(state);
    if (!found) return;
    BenchWorld& w = *found;
    std::vector<TbxResource> foreign;
    for (int64_t i = 0; i < state.range(0); ++i) {
        TbxResource r;
        r.type = 'Fr00' + ResType(i % 10);
        r.id = ResID(128 + i / 10);
        r.data.assign(64, UInt8(i));
        foreign.push_back(r);
    }
    w.StoreTables({{101, BenchWorld::StoredTable()}}, foreign);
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
    w.StoreTables({{101, BenchWorld::StoredTable()}});
}
BENCHMARK(BM_SetupKeyboardForeignResources)->Arg(0)->Arg(1000)->Unit(benchmark::kMicrosecond)->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
