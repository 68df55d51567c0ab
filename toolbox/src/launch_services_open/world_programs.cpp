// The world's environment, programs of the root run and waited for, and detached launches.
#include "world_programs.h"

#include <toolbox/launch_services_open.h>
#include <toolbox/notifications.h>
#include <toolbox/root.h>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace {

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (std::string& s : strings) result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

std::string variableName(const std::string& assignment) { return assignment.substr(0, assignment.find('=')); }

// The host path of an executable program of the root.
OSStatus resolveProgram(const std::string& macPath, std::filesystem::path& host) {
    if (OSErr err = TbxHostPath(macPath, host); err != noErr) return err == dirNFErr ? OSStatus(fnfErr) : err;
    struct stat info {};
    if (::stat(host.c_str(), &info) != 0) return fnfErr;
    if (!S_ISREG(info.st_mode) || ::access(host.c_str(), X_OK) != 0) return permErr;
    return noErr;
}

// The world's console log, for the output of programs started detached (-1 when it cannot be opened).
int openConsoleLog(const std::string& program) {
    if (!TbxAppendToWorldLog("/private/var/log/tbx/console.log", "--- starting " + program)) return -1;
    std::filesystem::path host;
    if (TbxHostPath("/private/var/log/tbx/console.log", host) != noErr) return -1;
    return ::open(host.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
}

// What a detached launch hands its middle child and gets back from it.
struct DetachedLaunch {
    const char* program;
    char* const* argv;
    char* const* envp;
    const posix_spawn_file_actions_t* actions;
    const posix_spawnattr_t* attributes;
    pid_t child = 0;
    int error = 0;
};

// The middle child of a detached launch: a new session, the program's process started from it, then gone at
// once, so that the program's parent is the system's and nobody here has to wait for it.
int middleChild(void* data) {
    auto* launch = static_cast<DetachedLaunch*>(data);
    ::setsid();
    launch->error = ::posix_spawn(&launch->child, launch->program, launch->actions, launch->attributes, launch->argv,
                                  launch->envp);
    ::_exit(0);
}

}  // namespace

namespace tbx_launch {

OSStatus StatusFromErrno(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR: return fnfErr;
    case EACCES:
    case EPERM:
    case ENOEXEC: return permErr;
    default: return ioErr;
    }
}

OSStatus SpawnDetached(const std::string& hostProgram, const std::vector<std::string>& argv,
                       const std::vector<std::string>& environment, pid_t* pid) {
    std::vector<std::string> args = argv, env = environment;
    std::vector<char*> argp = pointers(args), envp = pointers(env);
    int console = openConsoleLog(hostProgram);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    sigset_t all, before;
    ::sigfillset(&all);
    if (::posix_spawn_file_actions_init(&actions) != 0) {
        if (console >= 0) ::close(console);
        return ioErr;
    }
    ::posix_spawnattr_init(&attributes);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDWR, 0);
    if (console >= 0) {
        ::posix_spawn_file_actions_adddup2(&actions, console, STDOUT_FILENO);
        ::posix_spawn_file_actions_adddup2(&actions, console, STDERR_FILENO);
    } else {
        ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        ::posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    // The middle child runs in this process's memory with every signal blocked; the program gets the signal mask
    // this thread had.
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    ::posix_spawnattr_setsigmask(&attributes, &before);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    DetachedLaunch launch{hostProgram.c_str(), argp.data(), envp.data(), &actions, &attributes};
    OSStatus status = noErr;
    constexpr size_t kStack = 64 * 1024;
    void* stack = ::mmap(nullptr, kStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) {
        status = ioErr;
    } else {
        // Sharing the memory and suspending this thread until it ends, the middle child copies no page tables
        // and leaves none of this process's pages to be copied on the next write, as a fork would.
        pid_t middle = ::clone(middleChild, static_cast<char*>(stack) + kStack, CLONE_VM | CLONE_VFORK | SIGCHLD,
                               &launch);
        if (middle < 0) {
            status = ioErr;
        } else {
            int middleStatus = 0;
            while (::waitpid(middle, &middleStatus, 0) < 0 && errno == EINTR) {
            }
            if (launch.error != 0) status = StatusFromErrno(launch.error);  // the program could not be executed
            else if (launch.child <= 0) status = ioErr;
        }
        ::munmap(stack, kStack);
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    if (console >= 0) ::close(console);
    if (pid) *pid = status == noErr ? launch.child : 0;
    return status;
}

}  // namespace tbx_launch

std::vector<std::string> TbxWorldEnvironment(const std::vector<std::string>& extra) {
    static const char* const kDropped[] = {"TBX_ROOT", "TBX_USER", "TBX_LAUNCH_EVENT", "TBX_LAUNCHER",
                                           "TBX_MAIN_BUNDLE"};
    std::vector<std::string> result;
    for (char** e = environ; e && *e; ++e) {
        std::string assignment = *e;
        std::string name = variableName(assignment);
        bool dropped = false;
        for (const char* d : kDropped) dropped = dropped || name == d;
        for (const std::string& x : extra) dropped = dropped || name == variableName(x);
        if (!dropped) result.push_back(assignment);
    }
    result.push_back("TBX_ROOT=" + TbxRootDir().string());
    result.push_back("TBX_USER=" + TbxUserName());
    for (const std::string& x : extra) result.push_back(x);
    return result;
}

OSStatus TbxRunWorldProgram(const std::string& macPath, const std::vector<std::string>& arguments, int* exitStatus,
                            std::string* output, std::string* errors) {
    std::filesystem::path host;
    if (OSStatus err = resolveProgram(macPath, host); err != noErr) return err;
    std::vector<std::string> args{macPath};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<std::string> env = TbxWorldEnvironment();
    std::vector<char*> argp = pointers(args), envp = pointers(env);

    // One pipe per captured stream: [0] standard output, [1] standard error.
    std::string* sinks[2] = {output, errors};
    int pipes[2][2] = {{-1, -1}, {-1, -1}};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    bool piped = true;
    for (int i = 0; i < 2; ++i) {
        if (!sinks[i]) continue;
        if (::pipe2(pipes[i], O_CLOEXEC) != 0) {
            piped = false;
            break;
        }
        posix_spawn_file_actions_adddup2(&actions, pipes[i][1], i == 0 ? STDOUT_FILENO : STDERR_FILENO);
    }
    pid_t child = 0;
    int spawnError = piped ? posix_spawn(&child, host.c_str(), &actions, nullptr, argp.data(), envp.data()) : EMFILE;
    posix_spawn_file_actions_destroy(&actions);
    for (auto& p : pipes)
        if (p[1] >= 0) ::close(p[1]);
    // Both streams are read together, so a program that fills one of them while we wait on the other never stalls.
    std::vector<pollfd> open;
    for (int i = 0; i < 2; ++i)
        if (pipes[i][0] >= 0) open.push_back({pipes[i][0], POLLIN, 0});
    while (spawnError == 0 && !open.empty()) {
        if (::poll(open.data(), nfds_t(open.size()), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (size_t k = 0; k < open.size();) {
            if (open[k].revents == 0) {
                ++k;
                continue;
            }
            char buffer[4096];
            ssize_t n = ::read(open[k].fd, buffer, sizeof buffer);
            if (n > 0) {
                (open[k].fd == pipes[0][0] ? output : errors)->append(buffer, size_t(n));
                ++k;
            } else if (n < 0 && errno == EINTR) {
                ++k;
            } else {
                open.erase(open.begin() + long(k));
            }
        }
    }
    for (auto& p : pipes)
        if (p[0] >= 0) ::close(p[0]);
    if (spawnError != 0) return tbx_launch::StatusFromErrno(spawnError);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return ioErr;
    }
    if (exitStatus) *exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return noErr;
}
