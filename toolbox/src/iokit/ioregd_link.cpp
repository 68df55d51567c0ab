#include "ioregd_link.h"

#include "ioregd_socket.h"

#include <toolbox/root.h>

#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <system_error>
#include <thread>

namespace {

// The later-sender: one thread per process, started with the first frame kept for later, that sends what a link
// still keeps kIoregdLaterBound after its first kept frame. Its state is never destroyed, so that the thread can
// outlive the program's statics at exit.
struct LaterSender {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::pair<std::chrono::steady_clock::time_point, std::weak_ptr<IoregdLink>>> due;
    bool running = false;
};

LaterSender& laterSender() {
    static LaterSender* sender = [] {
        auto* made = new LaterSender;
        // A fork never happens while the thread sends; the child has no such thread (a new one starts with its own
        // first kept frame), and links it shares with its parent keep their frames for whichever uses them first.
        pthread_atfork([] { laterSender().mutex.lock(); }, [] { laterSender().mutex.unlock(); },
                       [] {
                           LaterSender& s = laterSender();
                           s.running = false;
                           for (auto& [when, weak] : s.due)
                               if (std::shared_ptr<IoregdLink> link = weak.lock()) link->ForgetLaterTime();
                           s.due.clear();
                           s.mutex.unlock();
                       });
        return made;
    }();
    return *sender;
}

void sendLaterLoop() {
    LaterSender& s = laterSender();
    std::unique_lock lock(s.mutex);
    for (;;) {
        s.wake.wait(lock, [&s] { return !s.due.empty(); });
        auto [when, weak] = s.due.front();
        if (std::chrono::steady_clock::now() < when) {
            s.wake.wait_until(lock, when);
            continue;
        }
        s.due.pop_front();
        if (std::shared_ptr<IoregdLink> link = weak.lock()) link->FlushLater();
    }
}

// False when there is no later-sender and none can be started (the caller then sends at once).
bool sendAtTheLatestIn(const std::shared_ptr<IoregdLink>& link) {
    LaterSender& s = laterSender();
    std::lock_guard lock(s.mutex);
    if (!s.running) {
        try {
            std::thread(sendLaterLoop).detach();
        } catch (const std::system_error&) {
            return false;  // no thread to be had (a process at its limit)
        }
        s.running = true;
    }
    bool idle = s.due.empty();
    s.due.emplace_back(std::chrono::steady_clock::now() + kIoregdLaterBound, link);
    // A thread already waiting for an earlier time comes to this one after it: only an idle thread is woken, so a
    // client making many short exchanges does not wake it at each of them.
    if (idle) s.wake.notify_one();
    return true;
}

}  // namespace

std::shared_ptr<IoregdLink> IoregdLink::Connect(std::string& error) {
    std::string root = TbxRootDir().native();
    int fd = IoregdConnectTo(IoregdSocketPath(), error);
    if (fd < 0) return nullptr;
    std::shared_ptr<IoregdLink> link(new IoregdLink(fd));
    link->rootDir_ = std::move(root);
    return link;
}

IoregdLink::~IoregdLink() { Close(); }

void IoregdLink::Close() {
    std::lock_guard lock(sendMutex_);
    if (fd_ >= 0) {
        sendAfterLater({});  // what was kept for later is the client's last word on this link
        close(fd_);
    }
    fd_ = -1;
    later_.clear();
    readAhead_.clear();
}

bool IoregdLink::sendAfterLater(const std::vector<uint8_t>& frame) {
    if (fd_ < 0) return false;
    bool sent;
    if (later_.empty()) {
        sent = IoregdSendAll(fd_, frame.data(), frame.size());
    } else {
        later_.insert(later_.end(), frame.begin(), frame.end());
        sent = IoregdSendAll(fd_, later_.data(), later_.size());
        later_.clear();
    }
    // A broken link is shut down here and closed by its user, whose next call fails: the later-sender's thread
    // must not close a descriptor another thread may be reading.
    if (!sent) shutdown(fd_, SHUT_RDWR);
    return sent;
}

bool IoregdLink::Send(const std::vector<uint8_t>& frame) {
    bool sent;
    {
        std::lock_guard lock(sendMutex_);
        if (fd_ < 0) return false;
        sent = sendAfterLater(frame);
    }
    if (!sent) Close();
    return sent;
}

bool IoregdLink::SendLater(const std::vector<uint8_t>& frame) {
    bool toRegister;
    {
        std::lock_guard lock(sendMutex_);
        if (fd_ < 0) return false;
        later_.insert(later_.end(), frame.begin(), frame.end());
        toRegister = !laterDue_;  // one time for the later-sender at a time: it comes at the earliest bound
        laterDue_ = true;
    }
    if (toRegister && !sendAtTheLatestIn(shared_from_this())) return FlushLater();
    return true;
}

bool IoregdLink::FlushLater() {
    std::lock_guard lock(sendMutex_);
    laterDue_ = false;
    return later_.empty() || sendAfterLater({});
}

void IoregdLink::ForgetLaterTime() {
    if (!sendMutex_.try_lock()) return;  // held by a thread the fork left behind: nothing can send on it anyway
    laterDue_ = false;
    sendMutex_.unlock();
}

bool IoregdLink::HasLaterFrames() {
    std::lock_guard lock(sendMutex_);
    return !later_.empty();
}

bool IoregdLink::Call(const std::vector<uint8_t>& frame, std::vector<uint8_t>& reply) {
    if (!Send(frame)) return false;
    uint16_t op = 0;
    std::memcpy(&op, frame.data() + 4, 2);
    bool answered = false;
    while (nextFrame(reply)) {
        uint16_t got = 0;
        std::memcpy(&got, reply.data(), 2);
        if (got & kIoregdEventBit && !(got & kIoregdReplyBit)) {
            kept_.push_back(std::move(reply));
            continue;
        }
        answered = got == (op | kIoregdReplyBit) || got == (kIoregdOpError | kIoregdReplyBit);
        if (!answered) Close();  // out of step: nothing on this link can be trusted any more
        break;
    }
    if (HasKeptEvents()) raiseKeptSignal();
    return answered;
}

bool IoregdLink::ReadEvent(std::vector<uint8_t>& body) {
    if (!kept_.empty()) {
        body = std::move(kept_.front());
        kept_.pop_front();
        return true;
    }
    return nextFrame(body);
}

bool IoregdLink::HasKeptEvents() const { return !kept_.empty() || IoregdBufferedFrameSize(readAhead_) > 0; }

bool IoregdLink::nextFrame(std::vector<uint8_t>& body) {
    if (fd_ < 0) return false;
    long size;
    while ((size = IoregdBufferedFrameSize(readAhead_)) == 0)
        if (!IoregdReceiveSome(fd_, readAhead_)) break;
    if (size < 6) {  // the link broke, the frame is too long or has no operation code
        Close();
        return false;
    }
    body.assign(readAhead_.begin() + 4, readAhead_.begin() + size);
    readAhead_.erase(readAhead_.begin(), readAhead_.begin() + size);
    return true;
}

void IoregdLink::raiseKeptSignal() {
    if (keptSignal_ < 0) return;
    uint64_t one = 1;
    if (write(keptSignal_, &one, 8) < 0) { /* already raised */ }
}

IoregdReply IoregdParseReplyHead(IoregdReader& reader) {
    IoregdReply head;
    head.op = reader.u16();
    head.status = reader.i32();
    if (reader.failed()) head.status = int32_t(0xe00002bf);  // kIOReturnIPCError
    return head;
}
