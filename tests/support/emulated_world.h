// One emulated world for the tests and benchmarks that run the world's real programs: a temporary root with the
// environment those programs read, tbx for it, the registry daemon with simulated keyboards, the system's pieces
// installed from the build's dist/, the world's processes by signature, and GUI programs started by exec and
// driven through their control channels.
// It asserts nothing: failures come back as results or as std::runtime_error with the reason, so GoogleTest
// fixtures and benchmark programs alike build on it.
#pragma once

#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class EmulatedWorld {
public:
    static constexpr unsigned kVendor = VELKORA_USB_VENDOR;
    static constexpr unsigned kProductUs = VELKORA_USB_PRODUCT_US;

    // What a program run to its end left: its exit status (-1 when it did not exit), standard output and error.
    struct Result {
        int status = -1;
        std::string out;
        std::string err;
    };

    // A new root "<temp>/velkora-world-XXXXXX/root<rootSuffix>" (the suffix may name sub-folders), made this
    // process's root (TbxSetRootDir and $TBX_ROOT) with the user "tester", a headless display, desktop
    // notifications and host openers off and an English locale; the programs started here inherit all of it.
    explicit EmulatedWorld(const std::string& rootSuffix = "");
    // Ends the programs started here and every process of the world's table, stops the daemon, removes the
    // folder and gives the environment back as it was.
    virtual ~EmulatedWorld();
    EmulatedWorld(const EmulatedWorld&) = delete;
    EmulatedWorld& operator=(const EmulatedWorld&) = delete;

    const std::filesystem::path& root() const { return root_; }
    // The host path of a Mac path ("/Applications/...") of this world.
    std::filesystem::path Host(const std::string& macPath) const;
    // Makes this world the process's root again (for a process that holds several worlds).
    void MakeCurrent() const;
    // Sets a variable of this process's environment (so of every program started here) until the world ends.
    void SetEnvironment(const std::string& name, const std::string& value);

    // The build's folder ($VELKORA_BINARY_DIR, else the build this was compiled in) and one of its programs.
    static std::filesystem::path BinaryDir();
    static std::filesystem::path Program(const std::string& name);

    // Runs a program (no shell between) with this world's root, to its end.
    Result RunProgram(const std::vector<std::string>& argv) const;
    // Runs tbx for this root; the arguments are split as a shell splits them (the caller's own text).
    Result Tbx(const std::string& args) const;
    // The same, throwing with tbx's error output when it fails.
    Result TbxOrThrow(const std::string& args) const;

    // ---- Building the world ----
    // tbx root init: the standard folders and the system version (tbx's default when none is given).
    void InitRoot(const std::string& systemVersion = "");
    // SystemVersion.plist with only a product name and a version (any text, as a test wants it).
    void SetSystemVersion(const std::string& version);
    // The build's Velkora.kext into a folder of the root.
    void InstallKext(const std::string& folder = "System/Library/Extensions");
    // The stand-in osascript as /usr/bin/osascript.
    void InstallOsascript();
    // A bundle of the build's dist/ (e.g. "Velkora for X.app") into a Mac folder, made when missing.
    void InstallBundle(const std::string& name, const std::string& macFolder);

    // ---- The registry daemon and the keyboards ----
    void StartKernel();
    void StopKernel();
    // The daemon's count of objects held for clients; -1 when it does not answer.
    long Objects() const;
    // Plugs a simulated keyboard (extra: more tbx usb plug options) and returns its device id.
    unsigned Plug(unsigned vendor, unsigned product, const std::string& extra = "");
    void Unplug(unsigned device);
    // The table in force in a keyboard's driver, 512 hex digits ("" when it has no driver).
    std::string Table(unsigned device) const;

    // ---- Processes ----
    // The process ids of the world's process table with a signature ("PCxa"; "" for all), as tbx ps lists them;
    // never this process's own.
    std::vector<pid_t> Pids(const std::string& signature) const;
    // Sends a signal to each process with the signature and waits until they are gone (false if one stays).
    bool EndProcesses(const std::string& signature, int signal, double seconds = 10);
    // True while the process exists and is not a zombie.
    static bool Alive(pid_t pid);
    // The processor time (user and system) a process has used so far, in seconds; -1 when it cannot be read.
    static double CpuSeconds(pid_t pid);
    // The number of descriptors a process has open (0 when it cannot be read).
    static size_t OpenDescriptors(pid_t pid);
    // Polls a condition until it holds or the time is up; its last answer.
    static bool WaitFor(const std::function<bool()>& condition, double seconds = 10,
                        std::chrono::microseconds interval = std::chrono::milliseconds(10));

    // ---- GUI programs (their control channels are found in the process's root: this world must be current) ----
    // How one program is started: the arguments after its executable, variables set (or, without a value,
    // removed) in its environment alone, and whether its standard output goes to /dev/null.
    struct StartOptions {
        std::vector<std::string> arguments;
        std::vector<std::pair<std::string, std::optional<std::string>>> environment;
        bool quiet = false;
    };
    // Starts a program's executable directly (as the system would, no shell); it stays this process's child.
    pid_t StartProgram(const std::filesystem::path& executable);
    pid_t StartProgram(const std::filesystem::path& executable, const StartOptions& options);
    // Waits until the program's control channel answers that the program is idle; false with the reason when the
    // time is up or the program ended.
    bool WaitForIdle(pid_t pid, double seconds, std::string* why = nullptr) const;
    // Waits until the program's control channel answers that a window (titled `title`, or any when empty) is
    // visible and then that the program is idle. The socket's existence is polled every `poll`; no process is
    // spawned while waiting. False with the reason when the time is up or the program ended.
    bool WaitForWindow(pid_t pid, const std::string& title, double seconds, std::string* why = nullptr,
                       std::chrono::microseconds poll = std::chrono::microseconds(500)) const;
    // One control-channel request; true when it was answered with "ok".
    bool Request(pid_t pid, const nlohmann::json& request, nlohmann::json& reply, std::string* why = nullptr) const;
    // The program's visible windows, front to back (empty when it does not answer).
    nlohmann::json VisibleWindows(pid_t pid) const;
    // Waits for a program started here to end by itself; its exit status (128 + the signal when a signal ended
    // it) in `status` when it did.
    bool ProgramExited(pid_t pid, double seconds, int* status = nullptr);
    // Ends a program started here: SIGTERM, then SIGKILL when it has not ended within `seconds`.
    void EndProgram(pid_t pid, double seconds = 10);

private:
    void saveEnvironment(const char* name);
    std::vector<std::string> environment(
        const std::vector<std::pair<std::string, std::optional<std::string>>>& changes = {}) const;
    bool waitForChannel(pid_t pid, std::chrono::steady_clock::time_point until, std::chrono::microseconds poll,
                        std::string* why) const;
    void endAllProcesses();

    std::filesystem::path base_;
    std::filesystem::path root_;
    std::vector<pid_t> programs_;
    std::vector<std::pair<std::string, std::optional<std::string>>> savedEnvironment_;  // as it was before
};

// Makes a world, or says on stderr why it could not and returns nullptr: for benchmark programs, which have no
// test to fail.
template <class World, class... Arguments>
std::unique_ptr<World> MakeWorldOrReport(Arguments&&... arguments) {
    try {
        return std::make_unique<World>(std::forward<Arguments>(arguments)...);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "the world could not be set up: %s\n", e.what());
        return nullptr;
    }
}
