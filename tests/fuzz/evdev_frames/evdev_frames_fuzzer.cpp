// Arbitrary bytes from a keyboard node: the bridge reads them through a socketpair in pieces, the real driver
// translates, a recording virtual keyboard follows. The first byte chooses the pieces' size (at least a sixteenth
// of the input, so that a run stays a few dozen system calls), the second the keys a resynchronisation finds down.
// No input may crash or hang the reader, put a key down twice, or leave a key down once the node is gone.
#include "bridge/bridge.h"
#include "bridge/fixture_control.h"
#include "bridge/recording_sink.h"
#include "registry.h"
#include "support/emulated_world.h"

#include <linux/input.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>

namespace {

struct Setup {
    EmulatedWorld world;
    Registry registry;
    Setup() {
        world.InstallKext();
        std::string log;
        if (registry.LoadKexts(log) != 1) {
            std::fprintf(stderr, "no driver: %s\n", log.c_str());
            std::abort();
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup* setup = new Setup;  // kept for the whole run: the driver is loaded once
    if (size < 2) return 0;
    uint8_t resyncDown = data[1];
    size_t piece = data[0] % 64 + 1;
    data += 2;
    size -= 2;
    piece = std::max(piece, (size + 15) / 16);

    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0) return 0;
    int buffer = 1 << 20;
    setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);

    bridge::RecordingSinkFactory sinks;
    std::set<uint16_t> down;
    sinks.onCreate = [&down](bridge::RecordingSink& sink) {
        sink.keep = false;
        sink.onRecord = [&down](const bridge::SinkRecord& r) {
            if (r.type != EV_KEY) return;
            if (r.value != 0 && r.value != 1) std::abort();
            if (r.value == 1 && !down.insert(r.code).second) std::abort();  // down twice
            if (r.value == 0 && !down.erase(r.code)) std::abort();          // up without a down
        };
    };
    {
        bridge::Bridge bridge(setup->registry, sinks);
        auto state = bridge::FixtureKeyboard(EmulatedWorld::kVendor, EmulatedWorld::kProductUs, "usb-fuzz/input0");
        bridge.NodeAdded(
            bridge::FixtureNode(state, "/dev/input/event0", "/sys/devices/usb-fuzz/input/input0/event0", fds[0]));
        if (!state->grabbed) std::abort();
        // after the grab, a resynchronisation finds these keys down
        for (int bit = 0; bit < 8; ++bit)
            if (resyncDown & (1 << bit)) state->down.set(KEY_A + bit);
        for (size_t at = 0; at < size; at += piece) {
            size_t n = std::min(piece, size - at);
            if (send(fds[1], data + at, n, MSG_NOSIGNAL) != ssize_t(n)) break;  // the bridge let the node go
            bridge.HandleReady(fds[0], POLLIN);
        }
        close(fds[1]);  // the node goes: every key comes up
        bridge.HandleReady(fds[0], POLLIN | POLLHUP);
        if (!down.empty()) std::abort();
        if (!setup->registry.Devices().empty()) std::abort();
    }
    return 0;
}
