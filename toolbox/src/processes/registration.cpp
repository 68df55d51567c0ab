// Registering the calling process: its serial number, its port (a listening Unix socket) and its table entry.
#include "process_table.h"

#include <toolbox/root.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

namespace fs = std::filesystem;

namespace {

struct Registration {
    UInt32 serial = 0;
    pid_t pid = 0;  // the process that registered: a forked child must not unregister its parent
    int portFd = -1;
    fs::path entryPath;
    fs::path portPath;
};

// Both live until the very end (never destroyed): the exit handler runs after static destructors may have run.
Registration& current() {
    static Registration* registration = new Registration;
    return *registration;
}

std::vector<std::function<void()>>& exitHooks() {
    static auto* hooks = new std::vector<std::function<void()>>;
    return *hooks;
}

void runExitHooks() {
    if (current().pid != 0 && current().pid != getpid()) return;  // a forked child of a registered process
    auto& hooks = exitHooks();
    while (!hooks.empty()) {
        auto hook = std::move(hooks.back());
        hooks.pop_back();
        hook();
    }
}

void atExit() {
    runExitHooks();
    TbxUnregisterProcess();
}

// Ticks (1/60 s) since boot at which the process started.
UInt32 launchTicks(UInt64 startTime) {
    long perSecond = sysconf(_SC_CLK_TCK);
    if (perSecond <= 0) return 0;
    return UInt32(startTime * 60 / UInt64(perSecond));
}

}  // namespace

namespace tbx::processes {

UInt32 CurrentSerial() { return current().pid == getpid() ? current().serial : 0; }

// Fills a sockaddr_un for a socket path. Paths longer than sun_path are reached through the folder's descriptor
// ("/proc/self/fd/N/name"); dirFd receives that descriptor (the caller closes it) or -1.
bool SocketAddress(const fs::path& path, sockaddr_un& address, int& dirFd) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    dirFd = -1;
    std::string text = path.string();
    if (text.size() >= sizeof address.sun_path) {
        dirFd = ::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (dirFd < 0) return false;
        text = "/proc/self/fd/" + std::to_string(dirFd) + "/" + path.filename().string();
        if (text.size() >= sizeof address.sun_path) {
            ::close(dirFd);
            dirFd = -1;
            return false;
        }
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

}  // namespace tbx::processes

using namespace tbx::processes;

OSErr TbxRegisterProcess(const TbxProcessRegistration& r) {
    Registration& reg = current();
    if (reg.pid == getpid() && reg.serial) return paramErr;
    for (const std::string* text : {&r.name, &r.bundlePath})
        if (text->find('\0') != std::string::npos) return paramErr;  // line ends are escaped in the table
    reg = Registration{};

    TbxProcessEntry entry;
    entry.pid = getpid();
    bool zombie = false;
    entry.startTime = ReadStartTime(entry.pid, zombie);
    if (!entry.startTime) return ioErr;
    UInt32 serial = AllocateSerial();
    if (!serial) return ioErr;
    entry.psn = {0, serial};
    entry.signature = r.signature;
    entry.type = r.type;
    entry.name = r.name;
    entry.bundlePath = r.bundlePath;
    entry.backgroundOnly = r.backgroundOnly;
    entry.systemProcess = r.systemProcess;
    entry.launchDate = launchTicks(entry.startTime);
    if (const char* launcher = std::getenv("TBX_LAUNCHER"); launcher && *launcher) {
        char* end = nullptr;
        unsigned long value = std::strtoul(launcher, &end, 10);
        if (end && !*end && value <= 0xFFFFFFFFul) entry.launcher = {0, UInt32(value)};
        ::unsetenv("TBX_LAUNCHER");  // our own children have us as their launcher, not our launcher
    }

    // The port exists before the entry, so whoever finds the entry can connect.
    fs::path portPath = PortPath(serial);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return ioErr;
    sockaddr_un address;
    int dirFd = -1;
    ::unlink(portPath.c_str());
    bool bound = SocketAddress(portPath, address, dirFd) &&
                 ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (dirFd >= 0) ::close(dirFd);
    if (!bound || ::chmod(portPath.c_str(), 0600) != 0 || ::listen(fd, 64) != 0) {
        ::close(fd);
        ::unlink(portPath.c_str());
        return ioErr;
    }
    fs::path entryPath = EntryPath(serial);
    if (!WriteFileAtomically(entryPath, FormatEntry(entry))) {
        ::close(fd);
        ::unlink(portPath.c_str());
        return ioErr;
    }
    reg.serial = serial;
    reg.pid = entry.pid;
    reg.portFd = fd;
    reg.entryPath = entryPath;
    reg.portPath = portPath;
    static std::once_flag atExitInstalled;
    std::call_once(atExitInstalled, [] { std::atexit(atExit); });
    return noErr;
}

void TbxUnregisterProcess() {
    Registration& reg = current();
    if (reg.pid != getpid() || !reg.serial) return;
    ::unlink(reg.entryPath.c_str());
    ::unlink(reg.portPath.c_str());
    if (reg.portFd >= 0) ::close(reg.portFd);
    reg = Registration{};
}

bool TbxProcessIsRegistered() { return CurrentSerial() != 0; }

int TbxProcessPortDescriptor() { return CurrentSerial() ? current().portFd : -1; }

void TbxAddExitHook(std::function<void()> hook) {
    if (hook) exitHooks().push_back(std::move(hook));
}

void ExitToShell() {
    runExitHooks();
    TbxUnregisterProcess();
    std::exit(0);
}

OSErr TbxConnectProcessPort(const TbxProcessEntry& entry, int& fd) {
    fd = -1;
    int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return connectionInvalid;
    sockaddr_un address;
    int dirFd = -1;
    bool connected = SocketAddress(entry.portPath, address, dirFd) &&
                     ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (dirFd >= 0) ::close(dirFd);
    ucred peer{};
    socklen_t length = sizeof peer;
    // Only a process of our own user, and the one the table names, may receive what we send.
    if (!connected || ::getsockopt(s, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::getuid() ||
        peer.pid != entry.pid) {
        ::close(s);
        return connectionInvalid;
    }
    fd = s;
    return noErr;
}
