// The control channel's request reader on arbitrary bytes from a peer. The bytes go down one end of a socket
// pair whose other end the channel serves as one of its connections; the peer then half-closes, and the real
// reader splits the bytes into requests, parses each and answers it with the real command handlers.
//
// Nothing leaves this process: the display is never opened, so scripted clicks, drags, keys and focus changes
// only land in the raw input queue (emptied after each input) and a screenshot is refused for want of a screen
// (it never writes a file); no command here quits or launches anything.
//
// What must hold: every complete request line is answered with one line holding a JSON object with
// "ok" (a failure also with "error"), wait-idle when the program next waits, and the channel then closes the
// connection.
#include "channel_internal.h"

#include <toolbox/display.h>
#include <toolbox/runloop.h>

#include <nlohmann/json.hpp>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace {

// Enough for many requests of every kind (the bytes always fit the socket's buffer at once).
constexpr size_t kMaxInput = 2048;
// How long the channel waits for a peer that does not read before it closes the connection, and how many times an
// exchange cut short after at least that long is made.
constexpr double kPeerPatience = 2.0;
constexpr int kAttempts = 5;

[[noreturn]] void fail(const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "control_channel fuzzer: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
    std::abort();
}

void reportOneWindow() {
    TbxSetWindowReporter([] {
        TbxWindowReport window;
        window.handle = 1;
        window.title = "Velkora for Quor5 \xE2\x80\x94 US";
        window.kind = 8;
        window.structure = Rect{40, 10, 300, 410};
        window.content = Rect{62, 11, 299, 409};
        window.visible = window.hilited = true;
        TbxControlReport button;
        button.handle = 2;
        button.kind = "push button";
        button.title = "OK";
        button.bounds = Rect{260, 330, 280, 400};
        window.controls.push_back(button);
        return std::vector<TbxWindowReport>{window};
    });
}

// Everything the peer receives until the channel closes its end, read on a thread of its own while the channel
// works, as a peer reads (hundreds of small replies fill the socket's buffer, and the channel gives up on a peer
// that does not read). Bounded, at 30 s so that a busy machine holding this process back is not taken for it: a
// channel that keeps the connection open is a finding.
std::string readUntilClosed(int fd) {
    std::string received;
    char buffer[8192];
    for (;;) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            received.append(buffer, size_t(n));
            continue;
        }
        if (n == 0) return received;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 30000) <= 0) fail("the channel left the connection open after answering");
    }
}

// The peer's reading thread, made once: a thread made and joined at every execution cost more than the
// channel's own work (the sanitizers map and unmap each thread's state).
class PeerReader {
public:
    PeerReader() : thread_([this] { serve(); }) {}

    void Start(int fd) {
        std::lock_guard<std::mutex> lock(mutex_);
        fd_ = fd;
        done_ = false;
        changed_.notify_all();
    }

    std::string Finish() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return done_; });
        return std::move(received_);
    }

private:
    [[noreturn]] void serve() {
        for (;;) {
            int fd;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [this] { return fd_ >= 0; });
                fd = fd_;
            }
            std::string received = readUntilClosed(fd);
            std::lock_guard<std::mutex> lock(mutex_);
            received_ = std::move(received);
            fd_ = -1;
            done_ = true;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    int fd_ = -1;
    bool done_ = false;
    std::string received_;
    std::thread thread_;
};

PeerReader& peerReader() {
    static PeerReader* reader = new PeerReader;  // lives as long as the process; never joined
    return *reader;
}

// One exchange of the input with the channel: every reply the peer got, and how long it took.
struct Exchange {
    std::string replies;
    double seconds = 0;
};

Exchange exchange(const uint8_t* data, size_t size) {
    auto started = std::chrono::steady_clock::now();
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0) fail("no socket pair");
    int peer = ends[0];
    TbxControlChannelAdopt(ends[1]);

    if (size && ::send(peer, data, size, MSG_NOSIGNAL) != ssize_t(size)) fail("the request bytes did not fit");
    ::shutdown(peer, SHUT_WR);
    peerReader().Start(peer);
    for (int round = 0; round < 100 && TbxRunLoopRun(0, true) == kTbxRunLoopHandledSource; ++round) {
    }
    TbxControlChannelIdle();  // the program waits for events: wait-idle requests are answered now
    Exchange result;
    result.replies = peerReader().Finish();
    ::close(peer);
    while (TbxTakeInput(nullptr)) {
    }
    if (TbxDisplayIsOpen()) fail("a request opened the display");
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (TbxDisplayIsOpen()) fail("the display is open; scripted actions would reach it");
    reportOneWindow();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return -1;
    size_t requests = size_t(std::count(data, data + size, uint8_t('\n')));
    // The channel gives up on a peer that has not read for kPeerPatience, as it must with one that never reads. A
    // busy machine can keep the reading thread from running that long, so a short answer from an exchange that took
    // that long is tried again; the last try is judged whatever its time.
    Exchange done;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        done = exchange(data, size);
        bool whole = size_t(std::count(done.replies.begin(), done.replies.end(), '\n')) == requests &&
                     (done.replies.empty() || done.replies.back() == '\n');
        if (whole || done.seconds < kPeerPatience) break;
    }

    size_t answered = 0, start = 0;
    const std::string& replies = done.replies;
    while (start < replies.size()) {
        size_t end = replies.find('\n', start);
        if (end == std::string::npos) fail("a reply without its newline", replies.substr(start));
        nlohmann::json reply = nlohmann::json::parse(replies.substr(start, end - start), nullptr, false);
        if (reply.is_discarded() || !reply.is_object() || !reply.contains("ok") || !reply["ok"].is_boolean())
            fail("a reply that is not a JSON object with \"ok\"", replies.substr(start, end - start));
        if (!reply["ok"].get<bool>() && !reply.contains("error")) fail("a failure without \"error\"");
        ++answered;
        start = end + 1;
    }
    if (answered != requests)
        fail("requests and replies differ in number",
             std::to_string(requests) + " requests, " + std::to_string(answered) + " replies");
    return 0;
}
