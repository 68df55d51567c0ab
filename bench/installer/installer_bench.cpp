// Installing Velkora.pkg with `installer -pkg ... -target /` onto an empty world, from the start of the program
// to its end (receipts written; the administrator right answered by the world setting "allow"). Goal: 150 ms
// median. Beside it, the floor: the host's tar extracting the same payload into an empty folder.
#include "support/emulated_world.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace {

const char kPackage[] = "/Volumes/Velkora 2.1/Velkora Installer.app/Contents/Resources/10_6/Velkora.pkg";

std::unique_ptr<EmulatedWorld> g_world;

EmulatedWorld* World() {
    if (!g_world) {
        g_world = MakeWorldOrReport<EmulatedWorld>();
        if (!g_world) return nullptr;
        g_world->InitRoot("10.6.8");
        g_world->TbxOrThrow("auth allow");
        g_world->TbxOrThrow(std::string("disc insert '") + VELKORA_DISC_IMAGE + "'");
    }
    return g_world.get();
}

// Everything the install made, so the next one starts from an empty world again.
void Clean(EmulatedWorld& w) {
    std::error_code ec;
    for (const char* p : {"/Applications/Utilities/Velkora for X.app", "/System/Library/Extensions/Velkora.kext",
                          "/Library/PreferencePanes/Velkora.prefPane", "/Library/Receipts/Velkora.pkg",
                          "/private/var/db/receipts", "/Library/Preferences/ByHost"})
        fs::remove_all(w.Host(p), ec);
}

void BM_PackageInstallerCommandLine(benchmark::State& state) {
    EmulatedWorld* w = World();
    if (!w) {
        state.SkipWithError("no world");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        Clean(*w);
        state.ResumeTiming();
        EmulatedWorld::Result r = w->RunProgram({w->Host("/usr/sbin/installer").string(), "-pkg", kPackage, "-target", "/"});
        if (r.status != 0) {
            state.SkipWithError(("the install failed: " + r.out + r.err).c_str());
            return;
        }
    }
}
// Repetitions of one install each: their median is the figure (Google Benchmark reports mean, median, stddev).
BENCHMARK(BM_PackageInstallerCommandLine)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(15)
    ->ReportAggregatesOnly(true);

void BM_TarExtractionFloor(benchmark::State& state) {
    EmulatedWorld* w = World();
    if (!w) {
        state.SkipWithError("no world");
        return;
    }
    fs::path payload = w->Host(std::string(kPackage) + "/Contents/Archive.pax.gz");
    fs::path into = w->root().parent_path() / "tar-floor";
    for (auto _ : state) {
        state.PauseTiming();
        std::error_code ec;
        fs::remove_all(into, ec);
        fs::create_directories(into);
        state.ResumeTiming();
        EmulatedWorld::Result r = w->RunProgram({"/usr/bin/tar", "-xzf", payload.string(), "-C", into.string()});
        if (r.status != 0) {
            state.SkipWithError("tar failed");
            return;
        }
    }
}
BENCHMARK(BM_TarExtractionFloor)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(15)
    ->ReportAggregatesOnly(true);

}  // namespace

// The world is ended before the program's statics go: its end still uses the root's, which a static world would
// outlive (it crashed at exit with a double free).
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_world.reset();
    return 0;
}
