// Costs of the driver interface over the registry daemon. Goals: the editor's idle poll 80 us median or less and
// at most 8 bare round trips' worth; key press to translated event seen by a watcher 50 us median or less.
#include "ioregd_world.h"

#include "core/driver_interface.h"
#include "core/keycode_tables.h"
#include "ioregd_link.h"

#include <benchmark/benchmark.h>

#include <sys/socket.h>

#include <map>
#include <memory>
#include <thread>

namespace {

using ioregd_world::kProductUs;
using ioregd_world::kVendor;

// A world with the daemon and a number of US keyboards.
class KeyboardsWorld : public ioregd_world::World {
public:
    explicit KeyboardsWorld(int keyboards) : World("-" + std::to_string(keyboards)) {
        InstallKext();
        Start();
        for (int i = 0; i < keyboards; ++i) Plug(kVendor, kProductUs);
    }
};

// One world per keyboard count, kept for the whole run; main ends them.
std::map<int, std::unique_ptr<KeyboardsWorld>> worlds;

// Makes the world with a number of keyboards the current one; false when it could not be set up.
bool enterWorldWith(int keyboards) {
    auto& w = worlds[keyboards];
    if (!w) w = MakeWorldOrReport<KeyboardsWorld>(keyboards);
    if (w) w->MakeCurrent();
    return w != nullptr;
}

void BM_BareUnixSocketRoundTrip(benchmark::State& state) {
    int fds[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
    std::thread echo([fd = fds[1]] {
        char b[8];
        while (read(fd, b, 8) == 8)
            if (write(fd, b, 8) != 8) break;
    });
    char b[8] = {};
    for (auto _ : state) {
        if (write(fds[0], b, 8) != 8 || read(fds[0], b, 8) != 8) state.SkipWithError("socket");
    }
    close(fds[0]);
    echo.join();
    close(fds[1]);
}
BENCHMARK(BM_BareUnixSocketRoundTrip)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_EditorIdlePoll(benchmark::State& state) {
    if (!enterWorldWith(1)) {
        state.SkipWithError("no world");
        return;
    }
    Usbkeymap map;
    for (auto _ : state) {
        Get_Usbkeymap_Byindex(0, map);
        benchmark::DoNotOptimize(map);
    }
}
BENCHMARK(BM_EditorIdlePoll)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_KeyPressToWatchedEvent(benchmark::State& state) {
    if (!enterWorldWith(1)) {
        state.SkipWithError("no world");
        return;
    }
    std::string error;
    auto watcher = IoregdLink::Connect(error), presser = IoregdLink::Connect(error);
    std::vector<uint8_t> body;
    IoregdWriter release(kIoregdOpUsbKey);  // a run before may have left the key down
    release.u32(1).u32(0x04).u8(0);
    if (presser) presser->Call(release.Finish(), body);
    IoregdWriter follow(kIoregdOpUsbEvents);
    follow.u32(1).u8(1);
    if (!watcher || !presser || !watcher->Call(follow.Finish(), body)) {
        state.SkipWithError("no daemon");
        return;
    }
    bool down = true;
    for (auto _ : state) {
        IoregdWriter key(kIoregdOpUsbKey);
        key.u32(1).u32(0x04).u8(down);
        down = !down;
        presser->Send(key.Finish());
        if (!watcher->ReadEvent(body)) state.SkipWithError("no event");
        state.PauseTiming();
        presser->ReadEvent(body);  // the press's own reply
        state.ResumeTiming();
    }
}
BENCHMARK(BM_KeyPressToWatchedEvent)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_SetKeycodetableIndriver(benchmark::State& state) {
    if (!enterWorldWith(int(state.range(0)))) {
        state.SkipWithError("no world");
        return;
    }
    UInt8 table[256];
    Get_Def_Keycodetable(0x65, table);
    for (auto _ : state) {
        if (Set_Keycodetable_Indriver(table) != 0) state.SkipWithError("refused");
    }
}
BENCHMARK(BM_SetKeycodetableIndriver)->Arg(1)->Arg(16)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

// The worlds are ended before the program's statics go, the toolbox's among them, which their ends still use.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    worlds.clear();
    return 0;
}
