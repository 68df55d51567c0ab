// The client's side of the control channel: one request, one reply.
#include "channel_internal.h"

#include <toolbox/runloop.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Closes the descriptor when it goes out of scope, so every early return from a request closes the
// socket without extra code.
struct Socket {
    int fd = -1;
    ~Socket() {
        if (fd >= 0) ::close(fd);
    }
};

// Records the reason only when the caller asked for one and yields false, so each failure is a
// single return statement.
bool fail(std::string* why, const std::string& message) {
    if (why) *why = message;
    return false;
}

}  // namespace

bool TbxControlRequest(pid_t pid, const nlohmann::json& request, nlohmann::json& reply, double timeoutSeconds,
                       std::string* why) {
    std::string path = TbxControlChannelPath(pid);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must also hold the terminating zero copied below, hence the refusal at equal
    // length.
    if (path.size() >= sizeof address.sun_path) return fail(why, "socket path too long: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    Socket s;
    s.fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s.fd < 0) return fail(why, std::strerror(errno));
    if (::connect(s.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return fail(why, "no control channel for process " + std::to_string(pid) + " (" + std::strerror(errno) + ")");
    ucred cred{};
    socklen_t length = sizeof cred;
    // A socket at the expected path whose listening process runs as another user is refused before
    // anything is sent to it.
    if (::getsockopt(s.fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || cred.uid != ::getuid())
        return fail(why, "the control channel belongs to another user");
    // text that is not UTF-8 (a byte typed on its own) is sent as U+FFFD, which the program refuses as it refuses
    // any unknown name, rather than ending this process
    std::string line = request.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    size_t done = 0;
    while (done < line.size()) {
        // MSG_NOSIGNAL makes a peer that has gone away show as an error here instead of raising
        // SIGPIPE in this process.
        ssize_t n = ::send(s.fd, line.data() + done, line.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail(why, "cannot send the request");
        done += size_t(n);
    }
    std::string input;
    double deadline = TbxMonotonicSeconds() + timeoutSeconds;
    for (;;) {
        // Only the first complete line is the reply; any bytes after its newline are ignored.
        size_t newline = input.find('\n');
        if (newline != std::string::npos) {
            reply = nlohmann::json::parse(input.substr(0, newline), nullptr, false);
            if (reply.is_discarded() || !reply.is_object()) return fail(why, "malformed reply");
            return true;
        }
        double left = deadline - TbxMonotonicSeconds();
        if (left <= 0) {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%g", timeoutSeconds);
            return fail(why, std::string("no reply within ") + seconds + " s");
        }
        pollfd p{s.fd, POLLIN, 0};
        // The extra millisecond keeps a wait under one millisecond from becoming a zero-length
        // poll that spins. For example, 0.0004 s left gives int(0.4) + 1 = 1 ms.
        int ready = ::poll(&p, 1, int(left * 1000) + 1);
        if (ready < 0 && errno == EINTR) continue;
        // A poll that timed out loops back to the deadline check, which then reports the timeout.
        if (ready <= 0) continue;
        char buffer[4096];
        ssize_t n = ::recv(s.fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail(why, "the program closed the channel without a reply");
        input.append(buffer, size_t(n));
        // Buffered input is capped at 64 MiB, so a peer that never sends a newline ends the
        // request instead of growing the buffer.
        if (input.size() > (64u << 20)) return fail(why, "reply too long");
    }
}
