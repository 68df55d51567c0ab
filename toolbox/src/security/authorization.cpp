// Authorization Services: references, the administrator right and starting tools as the administrator.
// The administrator right is asked of the security agent, a world program started for each request: it answers
// from the world setting or shows the administrator prompt, checks the password itself and, when it allows the
// request, makes a grant for the asking process. The password never reaches this process.
#include "security_internal.h"

#include <toolbox/launch_services_open.h>
#include <toolbox/processes.h>
#include <toolbox/root.h>
#include <toolbox/security.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

struct AuthorizationOpaqueRef {
    bool administrator = false;  // holds "system.privilege.admin"
    std::string grantId;
    std::string grantSecret;
};

namespace {

// The agent gives up its prompt after five minutes (as a cancel); the caller waits a little longer for that.
const auto kAgentAnswerLimit = std::chrono::seconds(330);

std::set<const AuthorizationOpaqueRef*>& references() {
    static std::set<const AuthorizationOpaqueRef*> live;
    return live;
}

AuthorizationOpaqueRef* lookUp(AuthorizationRef authorization) {
    if (!authorization || !references().count(authorization)) return nullptr;
    return const_cast<AuthorizationOpaqueRef*>(authorization);
}

bool validSet(const AuthorizationItemSet* set) {
    if (!set) return false;
    if (set->count > 0 && !set->items) return false;
    for (UInt32 i = 0; i < set->count; ++i)
        if (!set->items[i].name) return false;
    return true;
}

// The name the prompt shows for this process: its process-table name, else its executable's.
std::string requesterName() {
    TbxProcessEntry entry;
    if (TbxFindProcessByPID(getpid(), entry) == noErr && !entry.name.empty()) return entry.name;
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("A program") : exe.filename().string();
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Reads the agent's one reply line from fd within the limit; "" when it ended without one or did not answer.
std::string readReply(int fd, pid_t agent) {
    std::string reply;
    auto until = std::chrono::steady_clock::now() + kAgentAnswerLimit;
    while (reply.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(agent, SIGKILL);
            return "";
        }
        pollfd p{fd, POLLIN, 0};
        int ready = poll(&p, 1, int(std::min<long long>(left.count(), 1000)));
        if (ready < 0 && errno != EINTR) return "";
        if (ready <= 0) continue;
        char buffer[256];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return "";  // the agent ended without answering
        reply.append(buffer, size_t(n));
        if (reply.size() > 4096) return "";
    }
    return reply.substr(0, reply.find('\n'));
}

// Starts the security agent and waits for its answer about the administrator right.
OSStatus askAgent(AuthorizationOpaqueRef& ref) {
    fs::path agentHost;
    std::error_code ec;
    if (TbxHostPath(kTbxSecurityAgentPath, agentHost) != noErr || !fs::is_regular_file(agentHost, ec))
        return errAuthorizationInteractionNotAllowed;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return errAuthorizationInternal;
    const int kReplyFd = 3;
    std::vector<std::string> argv = {kTbxSecurityAgentPath, "--reply-fd", std::to_string(kReplyFd),
                                      "--requester", requesterName()};
    std::vector<std::string> env = TbxWorldEnvironment();
    std::vector<char*> argp = pointers(argv), envp = pointers(env);
    std::string hostPath = agentHost.string();
    pid_t agent = fork();
    if (agent < 0) {
        close(fds[0]);
        close(fds[1]);
        return errAuthorizationInternal;
    }
    if (agent == 0) {
        // the reply end becomes descriptor 3 (dup2 clears close-on-exec); nothing else of ours is inherited
        if (fds[1] == kReplyFd) {
            fcntl(kReplyFd, F_SETFD, 0);
        } else if (dup2(fds[1], kReplyFd) < 0) {
            _exit(127);
        }
        execve(hostPath.c_str(), argp.data(), envp.data());
        _exit(127);
    }
    close(fds[1]);
    std::string reply = readReply(fds[0], agent);
    close(fds[0]);
    int status = 0;
    while (waitpid(agent, &status, 0) < 0 && errno == EINTR) {
    }
    std::istringstream words(reply);
    std::string answer, id, secret;
    words >> answer >> id >> secret;
    if (answer == kTbxAgentReplyGranted && TbxGrantIsValid(id, secret)) {
        ref.administrator = true;
        ref.grantId = id;
        ref.grantSecret = secret;
        return errAuthorizationSuccess;
    }
    if (answer == kTbxAgentReplyCanceled) return errAuthorizationCanceled;
    return errAuthorizationDenied;  // denied, or the agent ended without an answer
}

}  // namespace

OSStatus AuthorizationCreate(const AuthorizationRights* rights, const AuthorizationEnvironment* environment,
                             AuthorizationFlags flags, AuthorizationRef* authorization) {
    if (rights && !validSet(rights)) return errAuthorizationInvalidSet;
    auto ref = std::make_unique<AuthorizationOpaqueRef>();
    const AuthorizationOpaqueRef* made = ref.release();
    references().insert(made);
    if (rights && rights->count > 0 && (flags & kAuthorizationFlagExtendRights)) {
        OSStatus status = AuthorizationCopyRights(made, rights, environment, flags, nullptr);
        if (status != errAuthorizationSuccess && !(flags & kAuthorizationFlagPartialRights)) {
            AuthorizationFree(made, kAuthorizationFlagDefaults);
            return status;
        }
    }
    if (!authorization) {
        AuthorizationFree(made, kAuthorizationFlagDefaults);
        return errAuthorizationSuccess;
    }
    *authorization = made;
    return errAuthorizationSuccess;
}

OSStatus AuthorizationFree(AuthorizationRef authorization, AuthorizationFlags flags) {
    AuthorizationOpaqueRef* ref = lookUp(authorization);
    if (!ref) return errAuthorizationInvalidRef;
    if (!ref->grantId.empty()) TbxRemoveGrant(ref->grantId);
    explicit_bzero(ref->grantSecret.data(), ref->grantSecret.size());
    references().erase(ref);
    delete ref;
    return errAuthorizationSuccess;
}

OSStatus AuthorizationCopyRights(AuthorizationRef authorization, const AuthorizationRights* rights,
                                 const AuthorizationEnvironment* environment, AuthorizationFlags flags,
                                 AuthorizationRights** authorizedRights) {
    AuthorizationOpaqueRef* ref = lookUp(authorization);
    if (!ref) return errAuthorizationInvalidRef;
    if (!validSet(rights)) return errAuthorizationInvalidSet;
    if (authorizedRights) *authorizedRights = nullptr;
    std::vector<const AuthorizationItem*> granted;
    for (UInt32 i = 0; i < rights->count; ++i) {
        const AuthorizationItem& item = rights->items[i];
        OSStatus status = errAuthorizationSuccess;
        if (std::strcmp(item.name, kAuthorizationRightExecute) != 0) {
            status = errAuthorizationDenied;  // the world knows no other right
        } else if (ref->administrator && TbxGrantIsValid(ref->grantId, ref->grantSecret)) {
            status = errAuthorizationSuccess;  // asked once per reference
        } else if (!(flags & kAuthorizationFlagExtendRights)) {
            status = errAuthorizationDenied;
        } else if (!(flags & kAuthorizationFlagInteractionAllowed)) {
            status = errAuthorizationInteractionNotAllowed;
        } else {
            status = askAgent(*ref);
        }
        if (status == errAuthorizationSuccess) {
            granted.push_back(&item);
        } else if (!(flags & kAuthorizationFlagPartialRights) || status == errAuthorizationCanceled) {
            return status;
        }
    }
    if (authorizedRights) {
        auto* set = new AuthorizationItemSet{UInt32(granted.size()), new AuthorizationItem[granted.size()]};
        for (size_t i = 0; i < granted.size(); ++i)
            set->items[i] = {strdup(granted[i]->name), 0, nullptr, granted[i]->flags};
        *authorizedRights = set;
    }
    return errAuthorizationSuccess;
}

OSStatus AuthorizationFreeItemSet(AuthorizationItemSet* set) {
    if (!set) return errAuthorizationInvalidSet;
    for (UInt32 i = 0; i < set->count; ++i) free(const_cast<char*>(set->items[i].name));
    delete[] set->items;
    delete set;
    return errAuthorizationSuccess;
}

OSStatus AuthorizationExecuteWithPrivileges(AuthorizationRef authorization, const char* pathToTool,
                                            AuthorizationFlags options, char* const* arguments,
                                            FILE** communicationsPipe) {
    AuthorizationOpaqueRef* ref = lookUp(authorization);
    if (!ref) return errAuthorizationInvalidRef;
    if (!pathToTool) return errAuthorizationInvalidPointer;
    if (!ref->administrator || !TbxGrantIsValid(ref->grantId, ref->grantSecret)) return errAuthorizationDenied;
    fs::path toolHost;
    std::error_code ec;
    if (pathToTool[0] != '/' || TbxHostPath(pathToTool, toolHost) != noErr || !fs::is_regular_file(toolHost, ec) ||
        access(toolHost.c_str(), X_OK) != 0)
        return errAuthorizationToolExecuteFailure;

    std::vector<std::string> argv = {pathToTool};
    for (char* const* a = arguments; a && *a; ++a) argv.emplace_back(*a);
    std::vector<std::string> env = TbxWorldEnvironment();
    std::vector<char*> argp = pointers(argv), envp = pointers(env);
    std::string hostPath = toolHost.string();

    // go: the child waits until its process record exists; failed: the child reports a failed exec (its end
    // closes on a successful one); io: the tool's standard input and output when the caller wants a pipe.
    int go[2], failed[2], io[2] = {-1, -1};
    if (pipe2(go, O_CLOEXEC) != 0) return errAuthorizationInternal;
    if (pipe2(failed, O_CLOEXEC) != 0) {
        close(go[0]);
        close(go[1]);
        return errAuthorizationInternal;
    }
    if (communicationsPipe && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, io) != 0) {
        for (int fd : {go[0], go[1], failed[0], failed[1]}) close(fd);
        return errAuthorizationInternal;
    }
    pid_t tool = fork();
    if (tool < 0) {
        for (int fd : {go[0], go[1], failed[0], failed[1], io[0], io[1]})
            if (fd >= 0) close(fd);
        return errAuthorizationToolExecuteFailure;
    }
    if (tool == 0) {
        char byte;
        ssize_t n;
        do {
            n = read(go[0], &byte, 1);
        } while (n < 0 && errno == EINTR);
        if (n != 1) _exit(127);
        if (io[1] >= 0 && (dup2(io[1], 0) < 0 || dup2(io[1], 1) < 0)) _exit(127);
        execve(hostPath.c_str(), argp.data(), envp.data());
        int error = errno;
        (void)!write(failed[1], &error, sizeof error);
        _exit(127);
    }
    close(go[0]);
    close(failed[1]);
    if (io[1] >= 0) close(io[1]);
    OSStatus result = errAuthorizationSuccess;
    if (TbxWriteProcessRecord(tool, ref->grantId, pathToTool) != noErr) result = errAuthorizationToolExecuteFailure;
    // the tool runs only once its record is there; without one it is told to end before it starts
    if (result == errAuthorizationSuccess) (void)!write(go[1], "g", 1);
    close(go[1]);
    int error = 0;
    ssize_t n;
    do {
        n = read(failed[0], &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    close(failed[0]);
    if (n > 0 || result != errAuthorizationSuccess) {
        TbxRemoveProcessRecord(tool);
        int status;
        while (waitpid(tool, &status, 0) < 0 && errno == EINTR) {
        }
        if (io[0] >= 0) close(io[0]);
        return errAuthorizationToolExecuteFailure;
    }
    if (communicationsPipe) *communicationsPipe = fdopen(io[0], "r+");
    (void)options;
    return errAuthorizationSuccess;
}
