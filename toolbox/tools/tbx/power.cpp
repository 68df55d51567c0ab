// tbx power: the machine's sleep and wake. At sleep every simulated keyboard's service ends as on an unplug; at
// wake each keyboard is enumerated again with a new service and the driver's default table.
#include "command.h"

#include "daemon_request.h"

#include <chrono>
#include <iostream>
#include <thread>

namespace {

// Sends the sleep request alone and returns the first 32-bit value of the answer, which the
// callers print as the number of keyboard services ended.
uint32_t sleepMachine(IoregdLink& link) {
    IoregdWriter w(kIoregdOpPowerSleep);
    DaemonAnswer a;
    AskDaemon(link, w, a, "sleep");
    return a.reader.u32();
}

uint32_t wakeMachine(IoregdLink& link, bool shuffle) {
    IoregdWriter w(kIoregdOpPowerWake);
    // The flag travels as one byte, 0 or 1, after the request's opcode.
    w.u8(shuffle);
    DaemonAnswer a;
    AskDaemon(link, w, a, "wake");
    return a.reader.u32();
}

}  // namespace

static TbxCommand registration("power", "Put the world's machine to sleep and wake it", [](CLI::App& power) {
    power.require_subcommand(1);

    // Static because CLI11 binds these by reference and the callbacks are captureless; --shuffle
    // is shared by wake and cycle, which cannot both run since exactly one power subcommand is
    // required.
    static bool shuffle = false;
    static double seconds = 1.0;

    auto* sleep = power.add_subcommand("sleep", "Sleep: every keyboard's driver service ends, as on an unplug");
    sleep->callback([] {
        auto link = ConnectDaemon();
        std::cout << sleepMachine(*link) << " keyboard services ended\n";
    });

    auto* wake = power.add_subcommand("wake", "Wake: every keyboard comes back with a new driver service");
    wake->add_flag("--shuffle", shuffle, "Enumerate the keyboards in a random order");
    wake->callback([] {
        auto link = ConnectDaemon();
        std::cout << wakeMachine(*link, shuffle) << " keyboard services published\n";
    });

    auto* cycle = power.add_subcommand("cycle", "Sleep, stay asleep for a while, then wake");
    // Both ends are allowed: 0 wakes right after the sleep, and 3600 sleeps an hour.
    cycle->add_option("--seconds", seconds, "How long the machine sleeps (default 1, at most 3600)")
        ->check(CLI::Range(0.0, 3600.0));
    cycle->add_flag("--shuffle", shuffle, "Enumerate the keyboards in a random order at wake");
    cycle->callback([] {
        auto link = ConnectDaemon();
        // One link carries both requests; the pause happens in tbx between them, so with --seconds
        // 2.5 the daemon sees a sleep and, about 2.5 s later, a separate wake.
        uint32_t ended = sleepMachine(*link);
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        uint32_t published = wakeMachine(*link, shuffle);
        std::cout << ended << " keyboard services ended, " << published << " published\n";
    });
});
