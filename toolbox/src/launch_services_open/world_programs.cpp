// The world's environment, programs of the root run and waited for, and detached launches.
#include "world_programs.h"

#include <toolbox/launch_services_open.h>
#include <toolbox/notifications.h>
#include <toolbox/root.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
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
    int pidPipe[2], errorPipe[2];
    if (::pipe2(pidPipe, O_CLOEXEC) != 0) {
        ::close(console);
        return ioErr;
    }
    if (::pipe2(errorPipe, O_CLOEXEC) != 0) {
        ::close(pidPipe[0]), ::close(pidPipe[1]);
        return ioErr;
    }
    pid_t middle = ::fork();
    if (middle == 0) {
        // The middle child: a new session, then the program's process, then gone at once.
        ::setsid();
        pid_t child = ::fork();
        if (child == 0) {
            int devnull = ::open("/dev/null", O_RDWR);
            if (devnull >= 0) ::dup2(devnull, STDIN_FILENO);
            int out = console >= 0 ? console : devnull;
            if (out >= 0) ::dup2(out, STDOUT_FILENO), ::dup2(out, STDERR_FILENO);
            ::execve(hostProgram.c_str(), argp.data(), envp.data());
            int error = errno;
            ssize_t ignored = ::write(errorPipe[1], &error, sizeof error);
            (void)ignored;
            ::_exit(127);
        }
        ssize_t ignored = ::write(pidPipe[1], &child, sizeof child);
        (void)ignored;
        ::_exit(child > 0 ? 0 : 1);
    }
    ::close(pidPipe[1]);
    ::close(errorPipe[1]);
    if (console >= 0) ::close(console);
    OSStatus status = noErr;
    pid_t launched = 0;
    if (middle < 0) {
        status = ioErr;
    } else {
        int middleStatus = 0;
        while (::waitpid(middle, &middleStatus, 0) < 0 && errno == EINTR) {
        }
        if (::read(pidPipe[0], &launched, sizeof launched) != ssize_t(sizeof launched) || launched <= 0) {
            status = ioErr;
        } else {
            int error = 0;
            ssize_t n;
            do {
                n = ::read(errorPipe[0], &error, sizeof error);
            } while (n < 0 && errno == EINTR);
            if (n == ssize_t(sizeof error)) status = StatusFromErrno(error);  // the program could not be executed
        }
    }
    ::close(pidPipe[0]);
    ::close(errorPipe[0]);
    if (pid) *pid = status == noErr ? launched : 0;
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
