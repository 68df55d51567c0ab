// One client link to the registry daemon: a connected socket with request/reply calls. Frames the daemon sends on
// its own (notifications, key events) that arrive while a reply is awaited are kept for ReadEvent.
#pragma once

#include "ioregd_protocol.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

class IoregdLink {
public:
    // Connects to the daemon of the current root; nullptr with a message when none answers.
    static std::shared_ptr<IoregdLink> Connect(std::string& error);
    ~IoregdLink();
    IoregdLink(const IoregdLink&) = delete;
    IoregdLink& operator=(const IoregdLink&) = delete;

    int fd() const { return fd_; }
    // The socket it was made for (a process that changes its root reaches another daemon).
    const std::string& socketPath() const { return socketPath_; }
    bool alive() const { return fd_ >= 0; }

    // Sends a one-way frame.
    bool Send(const std::vector<uint8_t>& frame);
    // Sends a request and waits for its reply body; false (and the link closed) when the link breaks or the
    // reply is not the request's.
    bool Call(const std::vector<uint8_t>& frame, std::vector<uint8_t>& reply);
    // The next event frame: a kept one first, else one read from the socket (blocking).
    bool ReadEvent(std::vector<uint8_t>& body);
    bool HasKeptEvents() const { return !kept_.empty(); }
    void Close();
    // An eventfd raised whenever an event frame is kept, so that a waiting run loop notices it.
    void SetKeptSignal(int eventFd) { keptSignal_ = eventFd; }

private:
    explicit IoregdLink(int fd) : fd_(fd) {}
    int fd_;
    std::deque<std::vector<uint8_t>> kept_;
    int keptSignal_ = -1;
    std::string socketPath_;
};

// The status word of a reply body (after its 16-bit operation code), and a reader positioned after it.
struct IoregdReply {
    uint16_t op = 0;
    int32_t status = 0;
};
IoregdReply IoregdParseReplyHead(IoregdReader& reader);
