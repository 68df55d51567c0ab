// A full-screen recomposite (1024 x 768, desktop, three overlapping windows with frames and shadows, the menu
// bar) on the headless display, reported per pixel.
#include <toolbox/display.h>
#include <toolbox/events.h>
#include <toolbox/root.h>
#include <toolbox/windows.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

namespace {

void FullRecomposite(benchmark::State& state) {
    std::string pattern = (std::filesystem::temp_directory_path() / "velkora-winbench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        state.SkipWithError("no temporary root");
        return;
    }
    setenv("TBX_DISPLAY", "headless", 1);
    setenv("TBX_SCREEN_SIZE", "1024x768", 1);
    TbxSetRootDir(pattern);
    TbxGUIStart();
    const Rect places[3] = {{60, 40, 460, 640}, {150, 300, 600, 900}, {300, 100, 700, 500}};
    WindowRef windows[3];
    for (int i = 0; i < 3; ++i) {
        windows[i] = NewCWindow(nullptr, &places[i], reinterpret_cast<const unsigned char*>("\x06" "Window"), true,
                                zoomDocProc, kFirstWindowOfClass, true, 0);
    }
    TbxUpdateScreen();
    for (auto _ : state) {
        TbxCompositeScreen();
        benchmark::ClobberMemory();
    }
    const double pixels = 1024.0 * 768.0;
    // Seconds per pixel (shown with an SI prefix: "1.2n" is 1.2 ns).
    state.counters["per_pixel"] =
        benchmark::Counter(pixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    for (WindowRef w : windows) DisposeWindow(w);
    std::error_code ec;
    std::filesystem::remove_all(pattern, ec);
}

}  // namespace

BENCHMARK(FullRecomposite)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
