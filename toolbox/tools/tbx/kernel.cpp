// tbx kernel start|stop|status|reload: the I/O Registry daemon ioregd of the current root.
#include "command.h"

#include "daemon_request.h"
#include "ioregd_link.h"
#include "ioregd_protocol.h"

#include <toolbox/root.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <iostream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// ioregd beside this tbx (both are built into bin/), else $TBX_IOREGD, else the PATH.
std::string daemonProgram() {
    // TBX_IOREGD, when set and non-empty, is taken first. Next comes an ioregd beside the running
    // executable, found through /proc/self/exe. Otherwise the bare name is returned, which execvp
    // looks up in PATH.
    if (const char* env = std::getenv("TBX_IOREGD"); env && *env) return env;
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && fs::exists(self.parent_path() / "ioregd")) return (self.parent_path() / "ioregd").string();
    return "ioregd";
}

// Whether a daemon holds the root's pid-file lock, and its pid.
bool daemonRunning(pid_t* pid = nullptr) {
    // The daemon counts as running when a non-blocking shared flock on the pid file fails, meaning
    // another process holds an exclusive lock on it. A pid file that is missing, or is a symlink
    // (O_NOFOLLOW), means not running.
    fs::path pidPath = TbxRunDir() / kIoregdPidName;
    int fd = open(pidPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    // When the probe gets the lock, close drops it again right away.
    bool locked = flock(fd, LOCK_SH | LOCK_NB) != 0;
    close(fd);
    if (locked && pid) {
        // The pid is read from the file's text. A file that cannot be read leaves *pid at 0.
        std::ifstream in(pidPath);
        long value = 0;
        in >> value;
        *pid = pid_t(value);
    }
    return locked;
}

// Polls every 10 ms until the lock is free. It returns false when the deadline passes with the
// lock still held.
bool waitUntilStopped(double seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (daemonRunning()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// One request to the daemon; throws TbxExit when it cannot be reached.
std::vector<uint8_t> ask(IoregdWriter& request) {
    auto link = ConnectDaemon();
    std::vector<uint8_t> reply;
    if (!link->Call(request.Finish(), reply)) throw TbxExit(1, "the registry daemon did not answer");
    return reply;
}

// How the daemon is started: with the keyboard bridge (the host's real keyboards), its device folder and sink.
struct StartOptions {
    bool bridge = false;
    std::string bridgeDev;   // a folder of fake input nodes instead of udev (tests)
    std::string bridgeSink;  // "record:FILE" instead of uinput (tests)
};

// Whether the running daemon serves real keyboards.
bool bridgeRunning() {
    // The bridge-status reply carries a JSON text after its head. A non-zero status, or text that
    // does not parse to an object, counts as no bridge.
    IoregdWriter w(kIoregdOpBridgeStatus);
    std::vector<uint8_t> reply = ask(w);
    IoregdReader r(reply.data(), reply.size());
    IoregdReply head = IoregdParseReplyHead(r);
    nlohmann::json status = nlohmann::json::parse(r.str(kIoregdMaxFrame), nullptr, false);
    return head.status == 0 && status.is_object() && status.value("enabled", false);
}

void start(const StartOptions& options) {
    // Either test option implies --bridge.
    bool bridge = options.bridge || !options.bridgeDev.empty() || !options.bridgeSink.empty();
    // A daemon that is already running is never restarted, and this call's options are dropped.
    // Asking for the bridge from a running daemon without one is an error.
    if (daemonRunning()) {
        if (bridge && !bridgeRunning())
            throw TbxExit(1, "ioregd already runs without the bridge: stop it first (tbx kernel stop)");
        std::cout << "ioregd already running" << (bridge ? " with the bridge (its options stay as they were)" : "")
                  << "\n";
        return;
    }
    std::string program = daemonProgram();
    std::vector<std::string> args{program, "--root", TbxRootDir().string()};
    if (bridge) args.push_back("--bridge");
    // host paths, made absolute: the daemon outlives this folder's meaning for it
    if (!options.bridgeDev.empty()) args.insert(args.end(), {"--bridge-dev", fs::absolute(options.bridgeDev).string()});
    if (!options.bridgeSink.empty()) {
        std::string sink = options.bridgeSink;
        const std::string record = "record:";
        // Only the FILE part of record:FILE is made absolute; for example, record:out.txt run in
        // /tmp becomes record:/tmp/out.txt. Any other sink value passes unchanged.
        if (sink.rfind(record, 0) == 0 && sink.size() > record.size())
            sink = record + fs::absolute(sink.substr(record.size())).string();
        args.insert(args.end(), {"--bridge-sink", sink});
    }
    // argv points into the strings of args, which stay alive past the fork and exec.
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t child = fork();
    if (child < 0) throw TbxExit(1, "cannot start ioregd");
    if (child == 0) {
        // Runs only in the child. If exec fails, _exit(127) leaves without running the parent's
        // atexit handlers or flushing its copied buffers.
        execvp(program.c_str(), argv.data());
        std::cerr << "tbx: cannot run " << program << "\n";
        _exit(127);
    }
    int status = 0;
    // The command blocks until that first process exits, and an exit status of 0 is reported as a
    // started daemon.
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw TbxExit(1, "ioregd did not start");
    std::cout << "ioregd started\n";
}

}  // namespace

// First asks for an orderly shutdown; a daemon that cannot be reached gets SIGTERM instead. If it
// still holds the lock after 5 seconds it gets SIGKILL, and 2 more seconds without release end the
// command with status 1.
void TbxStopRegistryDaemon() {
    pid_t pid = 0;
    if (!daemonRunning(&pid)) {
        std::cout << "ioregd not running\n";
        return;
    }
    try {
        IoregdWriter w(kIoregdOpShutdown);
        // The reply itself is not read. Only the release of the pid-file lock counts as stopped.
        ask(w);
    } catch (const TbxExit&) {
        // not answering: the signal does it
        if (pid > 0) kill(pid, SIGTERM);
    }
    if (!waitUntilStopped(5)) {
        if (pid > 0 && daemonRunning()) kill(pid, SIGKILL);
        if (!waitUntilStopped(2)) throw TbxExit(1, "ioregd did not stop");
    }
    std::cout << "ioregd stopped\n";
}

namespace {

void status(bool json) {
    nlohmann::json out{{"running", false}};
    if (daemonRunning()) {
        IoregdWriter w(kIoregdOpStatus);
        std::vector<uint8_t> reply = ask(w);
        IoregdReader r(reply.data(), reply.size());
        IoregdReply head = IoregdParseReplyHead(r);
        // The fields are read in the order the reply lays them out: pid, objects, links, devices,
        // services, kexts. Braced initialisation evaluates its elements left to right, so that
        // order holds.
        out = {{"running", true},          {"pid", r.u32()},      {"objects", r.u32()}, {"links", r.u32()},
               {"devices", r.u32()},       {"services", r.u32()}, {"kexts", r.u32()},
               {"root", TbxRootDir().string()}};
        // Status and reader failure are both checked after all the reads, so a bad reply is caught
        // here whichever field went wrong.
        if (head.status != 0 || r.failed()) throw TbxExit(1, "the registry daemon gave a bad status reply");
    }
    if (json) {
        // the root's path is the host's bytes: bytes that are not UTF-8 print as U+FFFD
        std::cout << out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    } else if (out["running"]) {
        std::cout << "ioregd running, pid " << out["pid"] << ": " << out["devices"] << " device(s), " << out["services"]
                  << " service(s), " << out["kexts"] << " kext(s), " << out["objects"] << " client object(s) on "
                  << out["links"] << " link(s)\n";
    } else {
        std::cout << "ioregd not running\n";
    }
    // Not running ends with status 3 and an empty message, after the state has been printed.
    if (!out["running"]) throw TbxExit(3, "");
}

void reload() {
    IoregdWriter w(kIoregdOpReload);
    std::vector<uint8_t> reply = ask(w);
    IoregdReader r(reply.data(), reply.size());
    // The kext count and the load log follow the reply head. The log goes to standard error so
    // that standard output keeps only the summary line.
    IoregdParseReplyHead(r);
    uint32_t kexts = r.u32();
    std::string log = r.str(kIoregdMaxFrame);
    if (!log.empty()) std::cerr << log;
    std::cout << "ioregd reloaded: " << kexts << " kext(s)\n";
}

}  // namespace

static TbxCommand registration("kernel", "Start, stop and reload the I/O Registry daemon", [](CLI::App& kernel) {
    kernel.require_subcommand(1);
    // These are static because the callbacks read them after this setup lambda has returned.
    static StartOptions startOptions;
    auto* startCommand =
        kernel.add_subcommand("start", "Start ioregd for the root (loads the kexts of its Extensions folders)");
    startCommand->add_flag("--bridge", startOptions.bridge,
                           "Serve the host's real keyboards of the model through the driver (udev, uinput)");
    startCommand->add_option("--bridge-dev", startOptions.bridgeDev,
                             "With --bridge: a folder of fake input nodes (FIFOs eventN with eventN.json) "
                             "instead of udev, for tests");
    startCommand->add_option("--bridge-sink", startOptions.bridgeSink,
                             "With --bridge: record:FILE writes each emitted key event as a line to FILE instead "
                             "of a uinput keyboard, for tests");
    startCommand->callback([] { start(startOptions); });
    kernel.add_subcommand("stop", "Stop ioregd (tbx stop stops the whole world)")->callback(TbxStopRegistryDaemon);
    auto* statusCommand = kernel.add_subcommand("status", "Tell whether ioregd runs (exit status 3 when not)");
    static bool json = false;
    statusCommand->add_flag("--json", json, "One JSON object: running, pid, objects, links, devices, services, kexts");
    statusCommand->callback([] { status(json); });
    kernel.add_subcommand("reload", "Load the kexts of the Extensions folders again")->callback(reload);
});
