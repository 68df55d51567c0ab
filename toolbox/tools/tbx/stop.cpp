// tbx stop: stops the whole world of the root: asks every program in its process table (the editor, the agent,
// the login window, ...) to quit with a quit Apple event, ends those that have not gone within the grace time
// (SIGTERM, then SIGKILL), then stops the registry daemon. Each step is bounded and printed.
#include "command.h"

#include <toolbox/apple_events.h>
#include <toolbox/errors.h>
#include <toolbox/processes.h>

#include <csignal>
#include <chrono>
#include <iostream>
#include <memory>
#include <thread>

namespace {

std::string shown(const TbxProcessEntry& e) { return e.name + " (pid " + std::to_string(e.pid) + ")"; }

// Sends the quit event without waiting for a reply; noErr when it was handed to the process.
OSErr askToQuit(const TbxProcessEntry& e) {
    AEDesc address{typeNull, nullptr}, event{typeNull, nullptr}, reply{typeNull, nullptr};
    OSErr err = AECreateDesc(typeProcessSerialNumber, &e.psn, sizeof e.psn, &address);
    if (err == noErr)
        err = AECreateAppleEvent(kCoreEventClass, kAEQuitApplication, &address, kAutoGenerateReturnID,
                                 kAnyTransactionID, &event);
    if (err == noErr) err = AESend(&event, &reply, kAENoReply, kAENormalPriority, kAEDefaultTimeout, nullptr, nullptr);
    AEDisposeDesc(&reply);
    AEDisposeDesc(&event);
    AEDisposeDesc(&address);
    return err;
}

// The processes of `list` still running after waiting up to `seconds` for them to end.
std::vector<TbxProcessEntry> waitForEnd(std::vector<TbxProcessEntry> list, double seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        std::erase_if(list, [](const TbxProcessEntry& e) { return !TbxProcessAlive(e.pid, e.startTime); });
        if (list.empty() || std::chrono::steady_clock::now() >= until) return list;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Sends a signal to each process that is still the one the table named (its start time unchanged).
void signalEach(const std::vector<TbxProcessEntry>& list, int signal) {
    for (const TbxProcessEntry& e : list)
        if (TbxProcessAlive(e.pid, e.startTime)) ::kill(e.pid, signal);
}

void stopWorld(double grace, bool keepDaemon) {
    std::vector<TbxProcessEntry> running = TbxListProcesses();
    std::erase_if(running, [](const TbxProcessEntry& e) { return e.pid == ::getpid(); });
    if (running.empty()) std::cout << "no programs running\n";
    for (const TbxProcessEntry& e : running) {
        OSErr err = askToQuit(e);
        if (err == noErr)
            std::cout << "asked " << shown(e) << " to quit" << std::endl;
        else
            std::cout << "cannot ask " << shown(e) << " to quit: " << TbxErrorText(err) << std::endl;
    }
    std::vector<TbxProcessEntry> left = waitForEnd(running, grace);
    for (const TbxProcessEntry& e : left)
        std::cout << shown(e) << " did not quit within " << grace << " s (an alert or a question may be up): "
                  << "terminating it" << std::endl;
    signalEach(left, SIGTERM);
    left = waitForEnd(left, 2);
    for (const TbxProcessEntry& e : left) std::cout << shown(e) << " did not end on SIGTERM within 2 s: killing it\n";
    signalEach(left, SIGKILL);
    left = waitForEnd(left, 2);
    for (const TbxProcessEntry& e : left) std::cout << shown(e) << " is still running after SIGKILL\n";
    if (!keepDaemon) TbxStopRegistryDaemon();
    if (!left.empty()) throw TbxExit(1, "some programs of the world could not be stopped");
}

}  // namespace

static TbxCommand registration(
    "stop", "Stop the world: quit its programs (editor, agent, ...) and stop its registry daemon",
    [](CLI::App& command) {
        struct Options {
            double grace = 5;
            bool keepDaemon = false;
        };
        auto o = std::make_shared<Options>();
        command.add_option("--grace", o->grace,
                           "Seconds the programs get to quit before they are terminated (default 5)")
            ->check(CLI::Range(0.0, 600.0));
        command.add_flag("--keep-daemon", o->keepDaemon, "Leave the registry daemon (and its keyboards) running");
        command.footer("Every program in the root's process table gets a quit Apple event; one still running after "
                       "the grace time gets SIGTERM, then SIGKILL two seconds later. Then the registry daemon "
                       "stops (as tbx kernel stop). The root's files stay; delete the root folder to start afresh. "
                       "Exit status 1 when a program could not be stopped.");
        command.callback([o] { stopWorld(o->grace, o->keepDaemon); });
    });
