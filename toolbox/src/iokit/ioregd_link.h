// One client link to the registry daemon: a connected socket with request/reply calls. Frames the daemon sends on
// its own (notifications, key events) that arrive while a reply is awaited are kept for ReadEvent. The socket is
// read as much as has arrived at a time (a reply usually in one read); frames read ahead wait in the link too.
// One-way frames that only end something (closing a connection, releasing handles) may be sent later: they go out
// with the link's next frame, in one write and before it, or at the latest kIoregdLaterBound after the first of
// them, so the daemon takes every frame in the order the client made them and each such end before the next request.
#pragma once

#include "ioregd_protocol.h"

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

inline constexpr std::chrono::milliseconds kIoregdLaterBound{2};

class IoregdLink : public std::enable_shared_from_this<IoregdLink> {
public:
    // Connects to the daemon of the current root; nullptr with a message when none answers.
    static std::shared_ptr<IoregdLink> Connect(std::string& error);
    ~IoregdLink();
    IoregdLink(const IoregdLink&) = delete;
    IoregdLink& operator=(const IoregdLink&) = delete;

    int fd() const { return fd_; }
    // The root it was made for (a process that changes its root reaches another daemon).
    const std::string& rootDir() const { return rootDir_; }
    bool alive() const { return fd_ >= 0; }

    // Sends a one-way frame (after the frames kept for later, in the same write).
    bool Send(const std::vector<uint8_t>& frame);
    // Keeps a one-way frame to go out with the next frame, or within kIoregdLaterBound; false on a closed link.
    bool SendLater(const std::vector<uint8_t>& frame);
    // Sends the frames kept for later now; false when the link broke.
    bool FlushLater();
    // Whether frames wait to be sent.
    bool HasLaterFrames();
    // In a forked child, whose process has no later-sender yet: the link's next kept frame asks the child's own.
    void ForgetLaterTime();
    // Sends a request and waits for its reply body; false (and the link closed) when the link breaks or the
    // reply is not the request's.
    bool Call(const std::vector<uint8_t>& frame, std::vector<uint8_t>& reply);
    // The next event frame: a kept one first, else one read from the socket (blocking).
    bool ReadEvent(std::vector<uint8_t>& body);
    // Whether ReadEvent has a frame without reading the socket.
    bool HasKeptEvents() const;
    void Close();
    // An eventfd raised when a call leaves frames waiting in the link, so that a run loop watching the socket
    // notices them.
    void SetKeptSignal(int eventFd) { keptSignal_ = eventFd; }

private:
    explicit IoregdLink(int fd) : fd_(fd) {}
    // The next frame in the order the daemon sent it: from the bytes read ahead, else from the socket (waiting).
    bool nextFrame(std::vector<uint8_t>& body);
    void raiseKeptSignal();
    // Sends the frames kept for later followed by frame (which may be empty) in one write; sendMutex_ is held.
    bool sendAfterLater(const std::vector<uint8_t>& frame);
    int fd_;
    std::mutex sendMutex_;        // sending, the kept frames and closing: the later-sender writes from its thread
    std::vector<uint8_t> later_;  // one-way frames kept for later, whole, in order
    bool laterDue_ = false;       // the later-sender has a time for this link
    std::deque<std::vector<uint8_t>> kept_;
    std::vector<uint8_t> readAhead_;  // bytes read from the socket that no frame has taken yet
    int keptSignal_ = -1;
    std::string rootDir_;
};

// The status word of a reply body (after its 16-bit operation code), and a reader positioned after it.
struct IoregdReply {
    uint16_t op = 0;
    int32_t status = 0;
};
IoregdReply IoregdParseReplyHead(IoregdReader& reader);
