// Installing with administrator rights: the privileged run of the command-line tool and its progress lines
// ("status TEXT", "progress SHARE", "result STATUS MESSAGE"; the caller writes "cancel" to stop it).
#include "front.h"

#include <toolbox/security.h>

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace pkg {

namespace {

// The command-line tool that is started with administrator rights and given -pkg, -target / and
// -progress.
const char kTool[] = "/usr/sbin/installer";

// Frees the authorization reference on every return path, the early failures included.
struct AuthorizationHolder {
    AuthorizationRef ref = nullptr;
    ~AuthorizationHolder() {
        if (ref) AuthorizationFree(ref, kAuthorizationFlagDefaults);
    }
};

// A failed outcome has an empty list of installed items and driverLoaded false.
Outcome Failure(OSStatus status, const std::string& message) {
    Outcome outcome;
    outcome.status = status;
    outcome.message = message;
    return outcome;
}

}  // namespace

Outcome InstallWithRights(const Package& package, const Observer& observer) {
    // A process that is already the administrator installs into the root directly: there is no
    // prompt and no pipe, and the observer is called in this process.
    if (TbxProcessIsAdministrator()) return Install(package, "/", observer);
    Outcome outcome;
    AuthorizationHolder authorization;
    if (OSStatus err = AuthorizationCreate(nullptr, kAuthorizationEmptyEnvironment, kAuthorizationFlagDefaults,
                                           &authorization.ref);
        err != errAuthorizationSuccess) {
        return Failure(err, "Authorization Services cannot be reached (" + std::to_string(err) + ")");
    }
    AuthorizationItem right{kAuthorizationRightExecute, 0, nullptr, 0};
    AuthorizationRights rights{1, &right};
    // The execute right is asked for with interaction allowed, so a prompt may appear. Extended
    // and pre-authorized rights let the privileged start that follows use what was granted here.
    OSStatus err = AuthorizationCopyRights(authorization.ref, &rights, kAuthorizationEmptyEnvironment,
                                           kAuthorizationFlagInteractionAllowed | kAuthorizationFlagExtendRights |
                                               kAuthorizationFlagPreAuthorize,
                                           nullptr);
    // A cancelled prompt becomes userCanceledErr; any other failure becomes
    // errAuthorizationDenied, and its own code is kept only in the message.
    if (err == errAuthorizationCanceled) return Failure(userCanceledErr, "the administrator prompt was cancelled");
    if (err != errAuthorizationSuccess)
        return Failure(errAuthorizationDenied, "administrator rights were refused (" + std::to_string(err) + ")");

    // The path is copied because the argument array needs mutable char pointers, and the copy must
    // stay alive until the tool has started.
    std::string path = package.macPath;
    char* const arguments[] = {const_cast<char*>("-pkg"), path.data(), const_cast<char*>("-target"),
                               const_cast<char*>("/"), const_cast<char*>("-progress"), nullptr};
    FILE* pipe = nullptr;
    err = AuthorizationExecuteWithPrivileges(authorization.ref, kTool, kAuthorizationFlagDefaults, arguments, &pipe);
    if (err != errAuthorizationSuccess || !pipe)
        return Failure(err, std::string(kTool) + " cannot be started with administrator rights (" +
                                std::to_string(err) + ")");
    // The privileged run ends its output with its result; the pipe closes when it exits.
    bool result = false, cancelSent = false;
    int fd = fileno(pipe);
    std::string pending;
    for (;;) {
        // Cancellation is checked on each pass and sent at most once. A failed write leaves
        // cancelSent false, so the next pass tries again.
        if (!cancelSent && observer.cancelled && observer.cancelled()) {
            static const char cancel[] = "cancel\n";
            cancelSent = ::write(fd, cancel, sizeof cancel - 1) > 0;
        }
        pollfd p{fd, POLLIN, 0};
        // The 100 ms timeout makes the loop check for cancellation regularly even when the tool
        // writes nothing.
        int ready = ::poll(&p, 1, 100);
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        char buffer[4096];
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A read of zero bytes means the tool has closed its end of the pipe, so the loop ends.
        if (n <= 0) break;
        pending.append(buffer, size_t(n));
        size_t end;
        // Only complete lines are handled; a partial line waits in pending for the rest, and a
        // last line without a newline is never handled.
        while ((end = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (line.rfind("status ", 0) == 0 && observer.status) observer.status(line.substr(7));
            else if (line.rfind("progress ", 0) == 0 && observer.progress) observer.progress(std::atof(line.c_str() + 9));
            else if (line.rfind("result ", 0) == 0) {
                char* rest = nullptr;
                // "result 0 done" gives status 0 and message "done", while "result 0" with nothing
                // after it gives an empty message.
                outcome.status = OSStatus(std::strtol(line.c_str() + 7, &rest, 10));
                outcome.message = rest && *rest == ' ' ? rest + 1 : "";
                result = true;
            } else if (line.rfind("installed ", 0) == 0) {
                outcome.installed.push_back(line.substr(10));
            }
        }
    }
    std::fclose(pipe);
    // A run that closes the pipe without sending a result line is reported as ioErr, and any
    // installed lines read before that are dropped.
    if (!result) return Failure(ioErr, std::string(kTool) + " ended without telling how the installation went");
    return outcome;
}

}  // namespace pkg
