/*
 * Makes a throwaway directory under the system temp folder and a root inside it for the toolbox
 * programs, then points this process, through TbxSetRootDir and TBX_ROOT, and each child's
 * environment at that root. Short commands go through RunProgram and Tbx, which wait for the child
 * and collect its output from anonymous memory files. Long-lived programs go through StartProgram
 * and are kept in programs_ until ProgramExited or EndProgram reaps them. Processes are queried
 * through `tbx ps`, /proc and kill with signal 0, and programs are driven by JSON requests over a
 * control channel once waitForChannel has seen it appear. The destructor ends programs and
 * processes, stops the kernel, restores the saved environment and removes the directory.
 */
#include "support/emulated_world.h"

#include <toolbox/control_channel.h>
#include <toolbox/root.h>
#include <toolbox/security.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>

// The live process environment, copied by environment() into each child's environment.
extern char** environ;

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// What every program of the world reads from the environment besides its root; nullptr unsets.
const std::pair<const char*, const char*> kWorldEnvironment[] = {
    {"TBX_USER", "tester"},
    {"TBX_DISPLAY", "headless"},
    {"TBX_DESKTOP_NOTIFICATIONS", "off"},
    {"TBX_HOST_OPEN", "off"},
    {"LANG", "en_US.UTF-8"},
    {"LC_ALL", nullptr},
    {"LC_MESSAGES", nullptr},
    {"TBX_SCREEN_SIZE", nullptr},
};

// The time limit handed to every TbxControlRequest that Request makes.
constexpr double kRequestSeconds = 20;

// Wraps the text in single quotes and turns each embedded quote into '\'' (close, escaped quote,
// reopen), so "it's" becomes 'it'\''s' and the empty string becomes ''.
std::string ShellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// errno is read here, so this must be called right after the failing call, before anything else
// can change errno.
std::system_error SystemError(const std::string& what) {
    return std::system_error(errno, std::generic_category(), what);
}

// The moment `seconds` from now.
std::chrono::steady_clock::time_point Deadline(double seconds) {
    // The double is converted to steady_clock's own tick type, so fractions such as 0.5 seconds
    // are kept.
    return std::chrono::steady_clock::now() +
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

// A descriptor closed when it goes out of scope.
struct Descriptor {
    // -1 means there is nothing to close; this is how StartProgram passes "no descriptor" on to
    // Spawn.
    int fd;
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
};

// An anonymous file for a child's output: a program that leaves a process behind holding it open (a daemon, a
// launched application) cannot keep the reader waiting, as it would on a pipe.
int OutputFile(const char* name) {
    // MFD_CLOEXEC keeps the file out of other children. Spawn's dup2 gives the child a copy on 1
    // or 2 with close-on-exec cleared.
    int fd = memfd_create(name, MFD_CLOEXEC);
    if (fd < 0) throw SystemError("memfd_create");
    return fd;
}

// pread always starts at offset 0, whatever file offset the child left behind. Reading stops at
// end of file or on the first error, and returns what was read so far.
std::string Contents(int fd) {
    std::string text;
    char buffer[4096];
    off_t at = 0;
    ssize_t n;
    while ((n = pread(fd, buffer, sizeof buffer, at)) > 0) {
        text.append(buffer, size_t(n));
        at += n;
    }
    return text;
}

// Starts argv[0] (a path) with the environment; standard input from /dev/null, output and error to the given
// descriptors (-1: this process's own).
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment, int outFd, int errFd) {
    // The char pointers borrow the strings of argv and environment, which outlive the posix_spawn
    // call. The const_cast only fits posix_spawn's parameter type.
    std::vector<char*> args, env;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    for (const std::string& e : environment) env.push_back(const_cast<char*>(e.c_str()));
    args.push_back(nullptr);
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input from /dev/null means a child that reads it gets end of file at once and never
    // waits on the test's terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (outFd >= 0) posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    if (errFd >= 0) posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    pid_t pid = -1;
    int failed = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number and does not set errno, so the number is passed on
    // directly.
    if (failed) throw std::system_error(failed, std::generic_category(), "cannot start " + argv[0]);
    return pid;
}

// Waits for a child to end: its wait status, -1 when it is no child of ours.
int WaitStatus(pid_t pid) {
    // Retries only when a signal interrupts the wait. Any other failure, such as ECHILD, falls
    // through and returns -1.
    int status = 0;
    pid_t got;
    while ((got = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    return got == pid ? status : -1;
}

// A program's exit status from its wait status: 128 + the signal when a signal ended it.
int ExitStatus(int waitStatus) {
    // A program ended by SIGTERM (15) yields 143.
    return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

// True once a child has ended (it is waited for then, so its process id must not be used again); its exit status
// (-1 when it was waited for elsewhere).
bool Reaped(pid_t pid, int* exitStatus) {
    // WNOHANG returns 0 while the child runs, so the result is false and *exitStatus is left as it
    // was. ECHILD, meaning the pid is not our child or was already reaped, counts as ended with
    // status -1.
    int status = 0;
    pid_t got;
    while ((got = waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (got == pid) *exitStatus = ExitStatus(status);
    else if (got < 0 && errno == ECHILD) *exitStatus = -1;
    return got == pid || (got < 0 && errno == ECHILD);
}

// Sends a signal to the processes still alive and waits until none is.
bool SignalAndWait(const std::vector<pid_t>& pids, int signal, double seconds) {
    // Only processes that are still alive are signalled. The result is false if any pid is still
    // alive when the seconds run out.
    for (pid_t pid : pids)
        if (EmulatedWorld::Alive(pid)) kill(pid, signal);
    return EmulatedWorld::WaitFor(
        [&] { return std::none_of(pids.begin(), pids.end(), [](pid_t pid) { return EmulatedWorld::Alive(pid); }); },
        seconds);
}

}  // namespace

// mkdtemp fills in the XXXXXX with a unique name. The root is a subdirectory of base_, so removing
// base_ clears everything. If the root cannot be made, base_ is removed before the throw, because
// a throwing constructor gets no destructor. Each variable is saved before it is changed, so the
// destructor can put back the values from before this world.
EmulatedWorld::EmulatedWorld(const std::string& rootSuffix) {
    std::string pattern = (fs::temp_directory_path() / "velkora-world-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw SystemError("mkdtemp " + pattern);
    base_ = pattern;
    root_ = base_ / ("root" + rootSuffix);
    std::error_code ec;
    if (fs::create_directories(root_, ec); ec) {
        fs::remove_all(base_, ec);
        throw std::runtime_error("cannot make the root " + root_.string());
    }
    TbxBecomeWorldOwner();  // the test lays out its world as tbx does; the programs it starts are ordinary
    saveEnvironment("TBX_ROOT");
    for (const auto& [name, value] : kWorldEnvironment) {
        saveEnvironment(name);
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    MakeCurrent();
}

// programs_ is copied because EndProgram erases from it during the loop. The first failure ends
// the rest of the cleanup, but environment restoring and removal below still run, and the
// destructor never throws.
EmulatedWorld::~EmulatedWorld() {
    try {
        for (pid_t pid : std::vector<pid_t>(programs_)) EndProgram(pid);
        endAllProcesses();
        Tbx("kernel stop");
    } catch (const std::exception&) {
        // a world that cannot be cleaned up any further is still removed below
    }
    TbxSetRootDir("");
    // Entries are restored newest first. A variable saved twice, say by SetEnvironment after the
    // constructor, therefore ends with its first saved value, the one from before this world.
    for (auto it = savedEnvironment_.rbegin(); it != savedEnvironment_.rend(); ++it) {
        if (it->second)
            setenv(it->first.c_str(), it->second->c_str(), 1);
        else
            unsetenv(it->first.c_str());
    }
    // A daemon that has just stopped may still be writing its log: removing is tried again for a moment.
    WaitFor([this] {
        // remove_all with an error_code reports failure without throwing. After 2 seconds of
        // retries, whatever is left stays on disk.
        std::error_code ec;
        fs::remove_all(base_, ec);
        return !ec;
    }, 2);
}

// "" and "/" map to root_, and "/System/Library" and "System/Library" both map to
// root_/System/Library. The leading slash is dropped because joining an absolute path with / would
// replace root_ altogether.
fs::path EmulatedWorld::Host(const std::string& macPath) const {
    return macPath.empty() || macPath == "/" ? root_ : root_ / macPath.substr(macPath[0] == '/' ? 1 : 0);
}

// Sets both the in-process root and TBX_ROOT. Call it when switching back to this world from
// another one.
void EmulatedWorld::MakeCurrent() const {
    TbxSetRootDir(root_);
    setenv("TBX_ROOT", root_.c_str(), 1);
}

// An unset variable is saved as nullopt, so the destructor unsets it rather than setting it empty.
void EmulatedWorld::saveEnvironment(const char* name) {
    const char* old = std::getenv(name);
    savedEnvironment_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
}

// The old value is saved first, so the destructor undoes this change.
void EmulatedWorld::SetEnvironment(const std::string& name, const std::string& value) {
    saveEnvironment(name.c_str());
    setenv(name.c_str(), value.c_str(), 1);
}

// A non-empty environment variable overrides the compiled-in directory; an empty one counts as
// unset.
fs::path EmulatedWorld::BinaryDir() {
    const char* env = std::getenv("VELKORA_BINARY_DIR");
    return env && *env ? fs::path(env) : fs::path(VELKORA_BINARY_DIR);
}

fs::path EmulatedWorld::Program(const std::string& name) { return BinaryDir() / "bin" / name; }

// This process's environment with this world's root, whichever world is current, and the changes (a variable
// without a value is left out).
std::vector<std::string> EmulatedWorld::environment(
    const std::vector<std::pair<std::string, std::optional<std::string>>>& changes) const {
    // An inherited entry is dropped when its name, the text before the first '=', is TBX_ROOT or
    // appears in changes. TBX_ROOT is then added from this world's root_, not from the current
    // environment. A change with no value is only dropped, so it unsets: {{"LANG", "C"}, {"HOME",
    // nullopt}} yields LANG=C and no HOME.
    auto changed = [&changes](std::string_view assignment) {
        std::string_view name = assignment.substr(0, assignment.find('='));
        return name == "TBX_ROOT" ||
               std::any_of(changes.begin(), changes.end(), [name](const auto& change) { return change.first == name; });
    };
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (!changed(*e)) env.emplace_back(*e);
    env.push_back("TBX_ROOT=" + root_.string());
    for (const auto& [name, value] : changes)
        if (value) env.push_back(name + "=" + *value);
    return env;
}

// Blocks until the child ends and does not add it to programs_. Output is read after the exit, and
// the memory files close when out and err go out of scope.
EmulatedWorld::Result EmulatedWorld::RunProgram(const std::vector<std::string>& argv) const {
    if (argv.empty()) throw std::invalid_argument("RunProgram: no program");
    Descriptor out{OutputFile("out")}, err{OutputFile("err")};
    int status = WaitStatus(Spawn(argv, environment(), out.fd, err.fd));
    Result result;
    // A child killed by a signal, or a failed wait, gives -1 here, whereas ExitStatus would give
    // 128 plus the signal.
    result.status = status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = Contents(out.fd);
    result.err = Contents(err.fd);
    return result;
}

EmulatedWorld::Result EmulatedWorld::Tbx(const std::string& args) const {
    // args is pasted into the shell command unquoted, so callers quote words themselves, as
    // InitRoot does. exec replaces the shell, so the status is tbx's own.
    return RunProgram({"/bin/sh", "-c", "exec " + ShellQuoted(Program("tbx").string()) + " " + args});
}

EmulatedWorld::Result EmulatedWorld::TbxOrThrow(const std::string& args) const {
    // Any non-zero status throws, and the exception message carries tbx's standard error.
    Result result = Tbx(args);
    if (result.status != 0)
        throw std::runtime_error("tbx " + args + " failed (status " + std::to_string(result.status) + "): " +
                                 result.err);
    return result;
}

void EmulatedWorld::InitRoot(const std::string& systemVersion) {
    // --system-version is added only when a version is given.
    TbxOrThrow("root init --force" + (systemVersion.empty() ? "" : " --system-version " + ShellQuoted(systemVersion)));
}

void EmulatedWorld::SetSystemVersion(const std::string& version) {
    fs::path folder = root_ / "System/Library/CoreServices";
    fs::create_directories(folder);
    // Creates the folders if needed and overwrites any existing plist.
    std::ofstream(folder / "SystemVersion.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
           "\t<key>ProductName</key>\n\t<string>Mac OS X</string>\n"
           "\t<key>ProductVersion</key>\n\t<string>" << version << "</string>\n</dict>\n</plist>\n";
}

void EmulatedWorld::InstallKext(const std::string& folder) {
    // The built kext under dist is copied recursively, replacing files that already exist.
    fs::path destination = root_ / folder / "Velkora.kext";
    fs::create_directories(destination.parent_path());
    fs::copy(BinaryDir() / "dist/Velkora.kext", destination,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

void EmulatedWorld::InstallOsascript() { TbxOrThrow("osascript install"); }

void EmulatedWorld::InstallBundle(const std::string& name, const std::string& macFolder) {
    fs::path source = BinaryDir() / "dist" / name;
    // The bundle must already be built. The destination folder is mapped through Host and created
    // if it is missing.
    if (!fs::is_directory(source)) throw std::runtime_error("no bundle " + source.string() + ": build it first");
    fs::path folder = Host(macFolder);
    fs::create_directories(folder);
    fs::copy(source, folder / name, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

void EmulatedWorld::StartKernel() { TbxOrThrow("kernel start"); }
void EmulatedWorld::StopKernel() { TbxOrThrow("kernel stop"); }

long EmulatedWorld::Objects() const {
    // Parsing with exceptions off turns output that is not JSON into a value that is not an
    // object, so a failed or malformed status gives -1, as does a missing or non-numeric
    // "objects".
    json status = json::parse(Tbx("kernel status --json").out, nullptr, false);
    return status.is_object() && status["objects"].is_number() ? status["objects"].get<long>() : -1;
}

unsigned EmulatedWorld::Plug(unsigned vendor, unsigned product, const std::string& extra) {
    Result r = TbxOrThrow("usb plug --vendor " + std::to_string(vendor) + " --product " + std::to_string(product) +
                          (extra.empty() ? "" : " " + extra));
    // The device number is the leading decimal in tbx's output; output that does not start with
    // digits gives 0.
    return unsigned(std::strtoul(r.out.c_str(), nullptr, 10));
}

void EmulatedWorld::Unplug(unsigned device) { TbxOrThrow("usb unplug " + std::to_string(device)); }

std::string EmulatedWorld::Table(unsigned device) const {
    // A failing command does not throw here: its output, minus trailing newlines, is returned as
    // it is.
    std::string out = Tbx("usb table " + std::to_string(device)).out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// Output that does not parse as an array gives an empty list. Entries without a positive pid, and
// this test process itself, are skipped. An empty signature matches every entry.
std::vector<pid_t> EmulatedWorld::Pids(const std::string& signature) const {
    std::vector<pid_t> pids;
    json list = json::parse(Tbx("ps --json").out, nullptr, false);
    if (!list.is_array()) return pids;
    for (const json& p : list) {
        pid_t pid = p.value("pid", 0);
        if (pid > 0 && pid != getpid() && (signature.empty() || p.value("signature", "") == signature))
            pids.push_back(pid);
    }
    return pids;
}

bool EmulatedWorld::EndProcesses(const std::string& signature, int signal, double seconds) {
    return SignalAndWait(Pids(signature), signal, seconds);
}

// Every process of the world's table: asked to end, then killed when it does not.
void EmulatedWorld::endAllProcesses() {
    // SIGTERM is tried for 5 seconds, then SIGKILL for 5 more, on the same list. Processes that
    // appear in between are not included.
    std::vector<pid_t> pids = Pids("");
    if (!SignalAndWait(pids, SIGTERM, 5)) SignalAndWait(pids, SIGKILL, 5);
}

// Counts the entries of /proc/<pid>/fd. For an ended or unreadable process, the error stops the
// loop and the count so far, often 0, is returned.
size_t EmulatedWorld::OpenDescriptors(pid_t pid) {
    size_t count = 0;
    std::error_code error;
    for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error);
         !error && it != fs::directory_iterator(); it.increment(error))
        count++;
    return count;
}

double EmulatedWorld::CpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The command name in parentheses may itself contain spaces or ')', so splitting starts after
    // the last ')'. Field 0 there is the state.
    size_t close = line.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(line.substr(close + 1));
    std::vector<std::string> field{std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>()};
    // After the name: state, ppid, ... utime is the 14th field of the line, stime the 15th.
    if (field.size() < 13) return -1;
    // Clock ticks become seconds: 120 user plus 30 system ticks at 100 ticks per second gives 1.5.
    return double(std::stoll(field[11]) + std::stoll(field[12])) / double(sysconf(_SC_CLK_TCK));
}

// kill with signal 0 succeeds for a zombie as well, so the state letter after ") " is checked, and
// 'Z' counts as ended. If stat cannot be read, a process that kill reaches counts as alive.
bool EmulatedWorld::Alive(pid_t pid) {
    if (pid <= 0 || kill(pid, 0) != 0) return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    size_t close = line.rfind(')');
    return !(close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z');
}

bool EmulatedWorld::WaitFor(const std::function<bool()>& condition, double seconds,
                            std::chrono::microseconds interval) {
    // The condition is tested once more after the deadline, so it can still turn true during the
    // last sleep; with seconds of 0 it is tested just once.
    auto until = Deadline(seconds);
    while (std::chrono::steady_clock::now() < until) {
        if (condition()) return true;
        std::this_thread::sleep_for(interval);
    }
    return condition();
}

pid_t EmulatedWorld::StartProgram(const fs::path& executable) { return StartProgram(executable, StartOptions()); }

pid_t EmulatedWorld::StartProgram(const fs::path& executable, const StartOptions& options) {
    // quiet sends standard output to /dev/null, while standard error is always inherited. The pid
    // is recorded so that the destructor ends the program, and this process's copy of /dev/null
    // closes when output goes out of scope.
    std::vector<std::string> argv{executable.string()};
    argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
    Descriptor output{options.quiet ? open("/dev/null", O_WRONLY | O_CLOEXEC) : -1};
    if (options.quiet && output.fd < 0) throw SystemError("open /dev/null");
    pid_t pid = Spawn(argv, environment(options.environment), output.fd, -1);
    programs_.push_back(pid);
    return pid;
}

// Polls until the program's control channel exists; false with the reason when the time is up or it ended.
bool EmulatedWorld::waitForChannel(pid_t pid, std::chrono::steady_clock::time_point until,
                                   std::chrono::microseconds poll, std::string* why) const {
    auto fail = [why](const std::string& reason) {
        if (why) *why = reason;
        return false;
    };
    // Existence is checked before liveness and the deadline, so a channel that is already there
    // wins even after the time is up.
    const std::string channel = TbxControlChannelPath(pid);
    while (!fs::exists(channel)) {
        if (!Alive(pid)) return fail("the program ended before its control channel opened");
        if (std::chrono::steady_clock::now() >= until) return fail("no control channel at " + channel);
        std::this_thread::sleep_for(poll);
    }
    return true;
}

bool EmulatedWorld::WaitForIdle(pid_t pid, double seconds, std::string* why) const {
    auto until = Deadline(seconds);
    // The deadline covers only the wait for the channel; the wait-idle request has its own
    // kRequestSeconds limit.
    if (!waitForChannel(pid, until, std::chrono::milliseconds(5), why)) return false;
    json reply;
    std::string reason;
    if (Request(pid, {{"cmd", "wait-idle"}}, reply, &reason)) return true;
    if (why) *why = "wait-idle: " + reason;
    return false;
}

bool EmulatedWorld::WaitForWindow(pid_t pid, const std::string& title, double seconds, std::string* why,
                                  std::chrono::microseconds poll) const {
    auto until = Deadline(seconds);
    auto fail = [why](const std::string& reason) {
        if (why) *why = reason;
        return false;
    };
    // The first visible window whose title matches, or any window when title is empty, ends the
    // wait with a wait-idle request. The window list is fetched again on each poll, and a failed
    // fetch gives an empty list, so polling simply goes on.
    if (!waitForChannel(pid, until, poll, why)) return false;
    for (;;) {
        json windows = VisibleWindows(pid);
        for (const json& w : windows) {
            if (!title.empty() && w.value("title", "") != title) continue;
            json reply;
            std::string reason;
            return Request(pid, {{"cmd", "wait-idle"}}, reply, &reason) || fail("wait-idle: " + reason);
        }
        if (!Alive(pid)) return fail("the program ended before its window was shown");
        if (std::chrono::steady_clock::now() >= until)
            return fail("no visible window" + (title.empty() ? "" : " \"" + title + "\"") + " in " + windows.dump());
        std::this_thread::sleep_for(poll);
    }
}

// A transport failure takes its reason from TbxControlRequest. A reply without "ok": true also
// fails, with its "error" text or, when that is absent, the whole reply.
bool EmulatedWorld::Request(pid_t pid, const json& request, json& reply, std::string* why) const {
    std::string reason;
    if (!TbxControlRequest(pid, request, reply, kRequestSeconds, &reason)) {
        if (why) *why = reason;
        return false;
    }
    if (reply.value("ok", false)) return true;
    if (why) *why = reply.value("error", reply.dump());
    return false;
}

json EmulatedWorld::VisibleWindows(pid_t pid) const {
    json reply, visible = json::array();
    // A failed request yields an empty array, the same as no visible windows.
    if (!Request(pid, {{"cmd", "windows"}}, reply)) return visible;
    for (const json& w : reply["windows"])
        if (w.value("visible", false)) visible.push_back(w);
    return visible;
}

// A pid not started here cannot be reaped, so only Alive is tested and the status stays -1. A pid
// started here is polled every 5 ms until Reaped, then leaves programs_, since its number may be
// reused. On a timeout it stays tracked and the result is false.
bool EmulatedWorld::ProgramExited(pid_t pid, double seconds, int* status) {
    int exitStatus = -1;
    if (status) *status = -1;
    auto started = std::find(programs_.begin(), programs_.end(), pid);
    if (started == programs_.end()) return !Alive(pid);
    if (!WaitFor([pid, &exitStatus] { return Reaped(pid, &exitStatus); }, seconds, std::chrono::milliseconds(5)))
        return false;
    if (status) *status = exitStatus;
    programs_.erase(started);
    return true;
}

// SIGTERM comes first. If the program has not ended within the seconds, SIGKILL follows, then a
// blocking wait, so it is always reaped and untracked before returning.
void EmulatedWorld::EndProgram(pid_t pid, double seconds) {
    auto started = std::find(programs_.begin(), programs_.end(), pid);
    if (started == programs_.end()) return;  // not started here, or already ended and waited for
    kill(pid, SIGTERM);
    if (ProgramExited(pid, seconds)) return;
    kill(pid, SIGKILL);
    WaitStatus(pid);
    programs_.erase(std::find(programs_.begin(), programs_.end(), pid));
}
