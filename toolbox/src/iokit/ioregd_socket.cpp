/*
 * Finds the daemon's socket under the root's run directory, opens its listening or connecting end,
 * and moves length-prefixed frames over it. makeAddress feeds both IoregdListenAt and
 * IoregdConnectTo, and each closes the folder descriptor only after bind or connect has used the
 * address. Clients use the blocking IoregdSendAll and IoregdReadFrame. A buffering reader appends
 * input with IoregdReceiveSome and cuts a frame off the front once IoregdBufferedFrameSize returns
 * a positive size.
 */
#include "ioregd_socket.h"

#include "ioregd_protocol.h"

#include <toolbox/root.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fs = std::filesystem;

fs::path IoregdSocketPath() { return TbxRunDir() / kIoregdSocketName; }

namespace {

// Fills addr for path; a long path goes through an O_PATH descriptor of its folder, returned in dirFd.
bool makeAddress(const fs::path& path, sockaddr_un& addr, int& dirFd, std::string& error) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    dirFd = -1;
    std::string full = path.string();
    // The strict comparison leaves room for the terminating NUL: a 108-byte sun_path takes paths
    // of at most 107 characters.
    if (full.size() < sizeof addr.sun_path) {
        std::memcpy(addr.sun_path, full.c_str(), full.size() + 1);
        return true;
    }
    dirFd = open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        error = "cannot open the socket's folder " + path.parent_path().string() + ": " + std::strerror(errno);
        return false;
    }
    // The kernel resolves this /proc path during bind or connect, so dirFd must stay open until
    // that call has run.
    std::string shortPath = "/proc/self/fd/" + std::to_string(dirFd) + "/" + path.filename().string();
    if (shortPath.size() >= sizeof addr.sun_path) {
        close(dirFd);
        dirFd = -1;
        error = "socket name too long: " + path.filename().string();
        return false;
    }
    std::memcpy(addr.sun_path, shortPath.c_str(), shortPath.size() + 1);
    return true;
}

}  // namespace

int IoregdListenAt(const fs::path& socketPath, std::string& error) {
    sockaddr_un addr;
    int dirFd;
    if (!makeAddress(socketPath, addr, dirFd, error)) return -1;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
    } else {
        // Removes a socket file left at the path so bind does not fail with EADDRINUSE. Whatever
        // else sits at that path is removed too.
        unlink(addr.sun_path);
        if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 64) != 0) {
            error = "cannot listen on " + socketPath.string() + ": " + std::strerror(errno);
            close(fd);
            fd = -1;
        }
    }
    if (dirFd >= 0) close(dirFd);
    return fd;
}

int IoregdConnectTo(const fs::path& socketPath, std::string& error) {
    sockaddr_un addr;
    int dirFd;
    if (!makeAddress(socketPath, addr, dirFd, error)) return -1;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
    } else if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        error = "cannot reach the registry daemon at " + socketPath.string() + ": " + std::strerror(errno);
        close(fd);
        fd = -1;
    }
    if (dirFd >= 0) close(dirFd);
    return fd;
}

bool IoregdSendAll(int fd, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE. A zero return
        // also counts as a broken link.
        ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

namespace {

bool readAll(int fd, void* data, size_t size) {
    auto* p = static_cast<uint8_t*>(data);
    while (size > 0) {
        ssize_t n = recv(fd, p, size, 0);
        if (n < 0 && errno == EINTR) continue;
        // A zero return is end of stream, so a peer closing in the middle of a frame fails the
        // read.
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

}  // namespace

bool IoregdReadFrame(int fd, std::vector<uint8_t>& body) {
    uint32_t length = 0;
    // The length word is checked before resize, so a bad length never allocates more than
    // kIoregdMaxFrame bytes.
    if (!readAll(fd, &length, 4) || length > kIoregdMaxFrame) return false;
    body.resize(length);
    return readAll(fd, body.data(), length);
}

bool IoregdReceiveSome(int fd, std::vector<uint8_t>& buffer) {
    uint8_t chunk[16384];
    for (;;) {
        ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n > 0) {
            // A single recv takes at most 16384 bytes, which may be part of a frame or several
            // frames.
            buffer.insert(buffer.end(), chunk, chunk + n);
            return true;
        }
        if (n < 0 && errno == EINTR) continue;
        return false;
    }
}

long IoregdBufferedFrameSize(const std::vector<uint8_t>& buffer) {
    uint32_t length = 0;
    if (buffer.size() < 4) return 0;
    std::memcpy(&length, buffer.data(), 4);
    if (length > kIoregdMaxFrame) return -1;
    // The subtraction cannot wrap because size is at least 4. Example: with a length word of 8, a
    // 10-byte buffer gives 0 because 6 < 8, and a 12-byte buffer gives 12.
    return buffer.size() - 4 < length ? 0 : long(length) + 4;
}
