// ioregd: the world's kernel for I/O Kit. It loads the kexts of the root's Extensions folders, keeps the I/O
// Registry with the simulated USB keyboards and the driver services published for them, and serves IOKit clients
// and `tbx usb` over a Unix socket in the root's run directory.
//
//     ioregd [--root DIR] [--foreground] [--bridge [--bridge-dev DIR] [--bridge-sink record:FILE]]
//
// Without --foreground it detaches (the starting process returns once the socket listens, with status 0, or 1 and
// the reason on stderr). One daemon per root: the pid file is locked while it runs. SIGHUP reloads the kexts,
// SIGTERM and SIGINT stop it. Its log is ioregd.log in the run directory.
//
// With --bridge it also serves the host's real keyboards of the model (bridge/): found through udev, grabbed, their
// keys translated by the driver and sent on a uinput keyboard. Tests give a folder of fake nodes (--bridge-dev) and
// a file recording what would be sent (--bridge-sink record:FILE). Stopping releases every key and every grab.
#include "bridge/bridge_host.h"
#include "registry.h"
#include "server.h"

#include "ioregd_socket.h"

#include <toolbox/root.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <iostream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Tells the starting process how the start went: "" for success, else the reason.
void report(int pipeFd, const std::string& error) {
    if (pipeFd < 0) {
        if (!error.empty()) std::cerr << "ioregd: " << error << "\n";
        return;
    }
    std::string message = error.empty() ? "ok" : error;
    if (write(pipeFd, message.data(), message.size()) < 0) { /* the starter is gone */ }
    close(pipeFd);
}

constexpr int kStartSeconds = 30;  // how long the starter waits for the daemon's report

// Reads the daemon's start report until the daemon closes the pipe; false when none came within kStartSeconds.
bool readStartReport(int fd, std::string& message) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kStartSeconds);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        int ready = poll(&p, 1, int(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return ready == 0 ? false : true;
        char buffer[512];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return true;
        message.append(buffer, size_t(n));
    }
}

// Detaches from the terminal and session; the returned descriptor reports readiness to the waiting starter.
// Returns -1 in the starter after it has learnt the outcome (it then exits), the pipe's write end otherwise.
int detach(int& starterStatus) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        std::cerr << "ioregd: pipe: " << std::strerror(errno) << "\n";
        starterStatus = 1;
        return -1;
    }
    pid_t child = fork();
    if (child < 0) {
        std::cerr << "ioregd: fork: " << std::strerror(errno) << "\n";
        starterStatus = 1;
        return -1;
    }
    if (child > 0) {
        close(fds[1]);
        std::string message;
        bool timedOut = !readStartReport(fds[0], message);
        close(fds[0]);
        waitpid(child, nullptr, 0);  // the intermediate process, which exited once the daemon was forked
        if (message == "ok") {
            starterStatus = 0;
        } else {
            std::cerr << "ioregd: "
                      << (timedOut ? "the daemon did not report ready within " + std::to_string(kStartSeconds) +
                                         " s; it may still be starting (tbx kernel status; its log: ioregd.log)"
                          : message.empty() ? "the daemon ended while starting"
                                            : message)
                      << "\n";
            starterStatus = 1;
        }
        return -1;
    }
    close(fds[0]);
    setsid();
    if (fork() > 0) _exit(0);  // the daemon is not a session leader: it never gets a terminal again
    return fds[1];
}

void redirectOutput(const fs::path& logPath) {
    int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (devNull >= 0) dup2(devNull, 0), close(devNull);
    int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (log >= 0) dup2(log, 1), dup2(log, 2), close(log);
}

}  // namespace

int main(int argc, char** argv) {
    bool foreground = false;
    bridge::HostOptions bridgeOptions;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i], bridgeError;
        if (arg == "--foreground") {
            foreground = true;
        } else if (arg == "--root" && i + 1 < argc) {
            TbxSetRootDir(argv[++i]);
        } else if (!bridge::ParseHostOption(argc, argv, i, bridgeOptions, bridgeError) || !bridgeError.empty()) {
            if (!bridgeError.empty()) std::cerr << "ioregd: " << bridgeError << "\n";
            std::cerr << "usage: ioregd [--root DIR] [--foreground] [--bridge [--bridge-dev DIR] "
                         "[--bridge-sink record:FILE]]\n";
            return 2;
        }
    }
    std::error_code ec;
    if (!fs::is_directory(TbxRootDir(), ec)) {
        std::cerr << "ioregd: the root " << TbxRootDir() << " does not exist\n";
        return 1;
    }
    // the run directory, made and resolved inside the root: a link on its way never leads out of it
    fs::path runDir;
    if (TbxCreateFolders(kTbxRunDirMacPath, runDir) != noErr) {
        std::cerr << "ioregd: cannot make the run directory " << kTbxRunDirMacPath << " inside the root "
                  << TbxRootDir() << "\n";
        return 1;
    }
    chmod(runDir.c_str(), 0700);

    int readyFd = -1;
    if (!foreground) {
        int starterStatus = 0;
        readyFd = detach(starterStatus);
        if (readyFd < 0) return starterStatus;
    }

    // one daemon per root: the pid file stays locked while this one runs
    const fs::path pidPath = runDir / kIoregdPidName;
    int pidFd = open(pidPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (pidFd < 0 || flock(pidFd, LOCK_EX | LOCK_NB) != 0) {
        report(readyFd, "already running for the root " + TbxRootDir().string());
        return 1;
    }
    std::string pidText = std::to_string(getpid()) + "\n";
    if (ftruncate(pidFd, 0) != 0 || pwrite(pidFd, pidText.data(), pidText.size(), 0) < 0) {
        report(readyFd, "cannot write " + pidPath.string());
        return 1;
    }

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    int signalFd = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);

    std::string error;
    const fs::path socketPath = IoregdSocketPath();
    int listenFd = IoregdListenAt(socketPath, error);
    if (listenFd < 0) {
        report(readyFd, error);
        return 1;
    }
    chmod(socketPath.c_str(), 0600);

    Registry registry;
    Server server(registry);
    if (!foreground) redirectOutput(runDir / kIoregdLogName);
    std::string kextLog;
    size_t kexts = registry.LoadKexts(kextLog);
    server.Log("started for " + TbxRootDir().string() + " with " + std::to_string(kexts) + " kext(s)" +
               (kextLog.empty() ? "" : "\n" + kextLog));
    std::unique_ptr<bridge::BridgeHost> bridgeHost;
    if (bridgeOptions.enabled) {
        bridgeHost = bridge::BridgeHost::Start(registry, server, bridgeOptions, error);
        if (!bridgeHost) {
            server.Log("the bridge cannot start: " + error);
            report(readyFd, "the bridge cannot start: " + error);
            close(listenFd);
            unlink(socketPath.c_str());
            unlink(pidPath.c_str());
            return 1;
        }
        server.bridgeStatus = [&bridgeHost] { return bridgeHost->StatusJson(); };
    }
    report(readyFd, "");

    server.Run(listenFd, signalFd);

    // the real keyboards first: their held keys come up and their grabs end before the drivers go
    if (bridgeHost) bridgeHost->Stop();
    registry.TerminateAll();
    close(listenFd);
    unlink(socketPath.c_str());
    unlink(pidPath.c_str());
    server.Log("stopped");
    close(pidFd);  // releases the lock last: a new daemon may start from here on
    return 0;
}
