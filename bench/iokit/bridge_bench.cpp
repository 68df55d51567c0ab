// The keyboard bridge's added latency: a key frame written to a socketpair (as a keyboard node delivers it), read
// by the bridge, translated by the real driver, out on a recording virtual keyboard; timed from the write to the
// virtual keyboard's SYN_REPORT. Beside it, in the same run and interleaved with it, the bare round trip: the same
// bytes written and read back without the bridge. Goals: 50 µs median, 300 µs at the 99th percentile.
#include "bridge/bridge.h"
#include "bridge/fixture_control.h"
#include "bridge/recording_sink.h"
#include "registry.h"
#include "support/emulated_world.h"

#include <benchmark/benchmark.h>

#include <linux/input.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace {

constexpr int kSamples = 20000;

struct Figures {
    double median = 0, p99 = 0, bareMedian = 0, bareP99 = 0;
};

// Monotonic nanoseconds.
int64_t nowNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double percentile(std::vector<int64_t> values, double p) {
    std::sort(values.begin(), values.end());
    return double(values[std::min(values.size() - 1, size_t(p / 100 * double(values.size())))]);
}

// One run of kSamples key frames (A down, A up alternately); false with the reason when it could not run.
bool measure(Figures& figures, std::string& why) {
    EmulatedWorld world("-bridge");
    world.InstallKext();
    Registry registry;
    std::string log;
    if (registry.LoadKexts(log) != 1) {
        why = "no driver: " + log;
        return false;
    }
    int node[2], bare[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, node) != 0 ||
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, bare) != 0) {
        why = "no socket pair";
        return false;
    }
    bridge::RecordingSinkFactory sinks;
    int64_t synAt = 0;
    sinks.onCreate = [&synAt](bridge::RecordingSink& sink) {
        sink.keep = false;
        sink.onRecord = [&synAt](const bridge::SinkRecord& r) {
            if (r.type == EV_SYN) synAt = nowNanos();
        };
    };
    std::vector<int64_t> bridged, roundTrips;
    {
        bridge::Bridge bridge(registry, sinks);
        auto state = bridge::FixtureKeyboard(EmulatedWorld::kVendor, EmulatedWorld::kProductUs, "usb-bench/input0");
        bridge.NodeAdded(
            bridge::FixtureNode(state, "/dev/input/event0", "/sys/devices/usb-bench/input/input0/event0", node[0]));
        if (!state->grabbed) {
            why = "the keyboard was not grabbed";
            return false;
        }
        input_event frame[3] = {};
        frame[0].type = EV_MSC;
        frame[0].code = MSC_SCAN;
        frame[0].value = 0x70004;
        frame[1].type = EV_KEY;
        frame[1].code = KEY_A;
        frame[2].type = EV_SYN;
        frame[2].code = SYN_REPORT;
        input_event back[3];
        for (int i = 0; i < kSamples; ++i) {
            frame[1].value = (i + 1) % 2;
            int64_t stamp = bridge::MonotonicMicros();
            for (input_event& e : frame) {
                e.input_event_sec = stamp / 1'000'000;
                e.input_event_usec = stamp % 1'000'000;
            }
            int64_t start = nowNanos();
            synAt = 0;
            if (write(node[1], frame, sizeof frame) != ssize_t(sizeof frame)) {
                why = "write";
                return false;
            }
            bridge.HandleReady(node[0], POLLIN);
            if (!synAt) {
                why = "no SYN_REPORT on the virtual keyboard";
                return false;
            }
            bridged.push_back(synAt - start);

            start = nowNanos();
            if (write(bare[1], frame, sizeof frame) != ssize_t(sizeof frame) ||
                read(bare[0], back, sizeof back) != ssize_t(sizeof back)) {
                why = "bare round trip";
                return false;
            }
            roundTrips.push_back(nowNanos() - start);
        }
    }
    for (int fd : {node[1], bare[0], bare[1]}) close(fd);
    figures.median = percentile(bridged, 50) * 1e-9;
    figures.p99 = percentile(bridged, 99) * 1e-9;
    figures.bareMedian = percentile(roundTrips, 50) * 1e-9;
    figures.bareP99 = percentile(roundTrips, 99) * 1e-9;
    return true;
}

// The figures of one run, shared by the median and p99 rows.
const Figures* figures(std::string& why) {
    static Figures result;
    static std::string error;
    static bool done = false, ok = false;
    if (!done) {
        done = true;
        ok = measure(result, error);
    }
    why = error;
    return ok ? &result : nullptr;
}

// Arg 50: the median; 99: the 99th percentile. The bare round trip's figure of the same run is a counter.
void BM_BridgeAddedLatency(benchmark::State& state) {
    std::string why;
    const Figures* f = figures(why);
    if (!f) {
        state.SkipWithError(why.c_str());
        return;
    }
    bool median = state.range(0) == 50;
    for (auto _ : state) state.SetIterationTime(median ? f->median : f->p99);
    state.counters["bare_round_trip_us"] = (median ? f->bareMedian : f->bareP99) * 1e6;
    state.counters["samples"] = kSamples;
}
BENCHMARK(BM_BridgeAddedLatency)->Arg(50)->Arg(99)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
