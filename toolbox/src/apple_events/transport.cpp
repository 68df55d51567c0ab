// Receiving on the process's port, the queue of received events, and sending to other processes.
#include "queue.h"

#include <toolbox/root.h>
#include <toolbox/runloop.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;
using namespace tbx::ae;

namespace {

const size_t kMaxConnections = 64;          // frames being received at once, from all senders
const size_t kMaxConnectionsPerPeer = 8;    // from one sender: its further connections are closed
const double kConnectionDeadline = 10.0;    // seconds a sender has to deliver its frame
const double kSendDeadline = 10.0;          // seconds we wait for a receiver to take a frame
const SInt32 kDefaultTimeoutTicks = 60 * 60;  // kAEDefaultTimeout: one minute

// One accepted socket that carries exactly one frame. It is keyed by descriptor in
// Receiver::connections, and its run loop items are removed when it closes.
struct Connection {
    std::vector<UInt8> buffer;
    TbxRunLoopItemID source = kTbxNoRunLoopItem;
    TbxRunLoopItemID deadline = kTbxNoRunLoopItem;
    pid_t peer = 0;
    double since = 0;      // when it was accepted
    UInt64 order = 0;      // accept order: one sender's frames are handled in the order it sent them
    bool whole = false;    // the frame has arrived and waits for the sender's earlier frames
};

// Process-wide receiving state. pid records which process started receiving, so that after a fork
// EnsureReceiving sets it up again in the child.
struct Receiver {
    bool receiving = false;
    pid_t pid = 0;
    TbxRunLoopItemID listenSource = kTbxNoRunLoopItem;
    std::deque<ReceivedEvent> queue;
    int queueFd = -1;  // eventfd: readable while the queue holds events
    std::map<int, Connection> connections;
    UInt64 accepted = 0;
    std::function<void()> arrival;
    TbxRunLoopItemID arrivalTimer = kTbxNoRunLoopItem;
    // Callbacks per frame kind. handleFrame calls them only for kTbxPortCarbonEvent frames.
    std::map<UInt8, std::function<void(const UInt8*, size_t)>> handlers;
};

Receiver& receiver() {
    static Receiver r;
    return r;
}

// Keeps the eventfd readable exactly while the queue holds events. It is created lazily; if
// creation fails, queueFd stays -1 and nothing is signalled.
void signalQueue() {
    Receiver& r = receiver();
    if (r.queueFd < 0) r.queueFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    uint64_t value = 0;
    if (r.queue.empty()) {
        // A non-blocking eventfd read returns the whole counter and zeroes it, so this loop ends
        // at EAGAIN with the descriptor unreadable.
        if (r.queueFd >= 0) while (::read(r.queueFd, &value, sizeof value) > 0) {
            }
    } else if (r.queueFd >= 0) {
        // The counter is reset and then set to 1, so it stays at 1 instead of growing with each
        // enqueue. EAGAIN here only means the counter was already zero.
        if (::read(r.queueFd, &value, sizeof value) < 0 && errno != EAGAIN) return;
        value = 1;
        if (::write(r.queueFd, &value, sizeof value) < 0) return;
    }
}

// The arrival callback runs from the run loop after the current callback, once per burst of events.
void announceArrival() {
    Receiver& r = receiver();
    // While a zero-delay timer is pending, further arrivals add nothing, so several enqueues
    // within one callback lead to one call.
    if (!r.arrival || TbxRunLoopContains(r.arrivalTimer)) return;
    r.arrivalTimer = TbxRunLoopAddTimer(0, 0, [] {
        Receiver& rr = receiver();
        rr.arrivalTimer = kTbxNoRunLoopItem;
        if (rr.arrival && !rr.queue.empty()) {
            // A copy is kept because the callback may call TbxSetAppleEventArrivalCallback, which
            // replaces rr.arrival while it runs.
            auto callback = rr.arrival;  // it may replace itself
            callback();
        }
    });
}

// Removing the run loop items first means no read or deadline callback fires later for this
// descriptor. closeFd is false when the descriptor is handed over to answer a reply.
void closeConnection(int fd, bool closeFd = true) {
    Receiver& r = receiver();
    auto it = r.connections.find(fd);
    if (it == r.connections.end()) return;
    TbxRunLoopRemove(it->second.source);
    TbxRunLoopRemove(it->second.deadline);
    r.connections.erase(it);
    if (closeFd) ::close(fd);
}

// The sender of an event as the receiver knows it: its pid from the socket, its serial number from the table.
void stampSender(DescValue& event, pid_t peer) {
    // The pid attribute comes from the peer pid that the socket reported, not from the event's
    // bytes.
    DescValue pidValue;
    pidValue.type = typeKernelProcessID;
    pidValue.bytes.resize(sizeof peer);
    std::memcpy(pidValue.bytes.data(), &peer, sizeof peer);
    PutKeyed(event.attributes, keySenderPIDAttr, std::move(pidValue));
    TbxProcessEntry sender;
    if (TbxFindProcessByPID(peer, sender) == noErr) {
        DescValue from;
        from.type = typeProcessSerialNumber;
        from.bytes.resize(sizeof sender.psn);
        std::memcpy(from.bytes.data(), &sender.psn, sizeof sender.psn);
        PutKeyed(event.attributes, keyOriginalAddressAttr, std::move(from));
    } else {
        // When the process table has no entry for the peer, any original-address attribute that
        // came inside the event is removed.
        event.attributes.erase(std::remove_if(event.attributes.begin(), event.attributes.end(),
                                              [](const KeyedValue& kv) { return kv.first == keyOriginalAddressAttr; }),
                               event.attributes.end());
    }
}

// A whole frame arrived on a connection. False when it is malformed (the connection is then closed).
bool handleFrame(int fd, UInt8 kind, UInt8 flags, const UInt8* body, size_t size) {
    Receiver& r = receiver();
    if (kind == kTbxPortAppleEvent) {
        // Any flag bit besides kFrameWantsReply makes the frame malformed.
        if (flags & ~kFrameWantsReply) return false;
        ReceivedEvent received;
        if (!Unflatten(body, size, received.event) || !IsEvent(received.event.type)) return false;
        // The peer is read before closeConnection erases the entry.
        stampSender(received.event, r.connections[fd].peer);
        if (flags & kFrameWantsReply) {
            // The descriptor moves into replyFd, and SendReply closes it later.
            closeConnection(fd, false);  // the descriptor now waits for the handler's reply
            received.replyFd = fd;
        } else {
            closeConnection(fd);
        }
        Enqueue(std::move(received));
        return true;
    }
    if (kind == kTbxPortCarbonEvent && flags == 0) {
        std::vector<UInt8> copy(body, body + size);
        closeConnection(fd);
        // With no handler registered, the frame is still consumed and counts as valid.
        if (auto it = r.handlers.find(kind); it != r.handlers.end() && it->second) it->second(copy.data(), copy.size());
        return true;
    }
    return false;
}

// Handles the whole frames of a sender, oldest first, up to the first one still arriving: a sender's events reach
// the queue in the order it sent them, whatever order their connections complete in.
void deliverInOrder(pid_t peer) {
    Receiver& r = receiver();
    // Each pass takes the peer's connection with the smallest order and stops if it is still
    // arriving. For example, with orders 3, 4 and 5 where 4 and 5 are whole, nothing moves until 3
    // completes; then 3, 4 and 5 go in turn. Each handled frame's connection is closed, so the
    // loop advances.
    for (;;) {
        int oldest = -1;
        UInt64 order = 0;
        for (const auto& [fd, c] : r.connections)
            if (c.peer == peer && (oldest < 0 || c.order < order)) oldest = fd, order = c.order;
        if (oldest < 0 || !r.connections[oldest].whole) return;
        // readConnection has already checked the header and the exact length.
        std::vector<UInt8> frame = std::move(r.connections[oldest].buffer);
        UInt32 length = ReadBE32(frame.data());
        // handleFrame does not close the connection on its false paths, so it is closed here.
        if (!handleFrame(oldest, frame[4], frame[5], frame.data() + kFrameHeaderSize, length)) closeConnection(oldest);
    }
}

// A connection that ends before its frame is whole no longer holds back the sender's later frames.
void dropConnection(int fd) {
    Receiver& r = receiver();
    auto it = r.connections.find(fd);
    if (it == r.connections.end()) return;
    pid_t peer = it->second.peer;
    closeConnection(fd);
    // If the dropped connection was the peer's oldest, that peer's later whole frames can now be
    // delivered.
    deliverInOrder(peer);
}

void readConnection(int fd) {
    Receiver& r = receiver();
    auto it = r.connections.find(fd);
    if (it == r.connections.end()) return;
    UInt8 chunk[16384];
    // One chunk is read per readiness callback, and the socket is non-blocking.
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n <= 0) {  // the sender went away before its frame was whole
        dropConnection(fd);
        return;
    }
    std::vector<UInt8>& buffer = it->second.buffer;
    buffer.insert(buffer.end(), chunk, chunk + n);
    if (buffer.size() < kFrameHeaderSize) return;
    UInt32 length = ReadBE32(buffer.data());
    UInt8 kind = buffer[4], flags = buffer[5];
    // The header is checked before waiting for the body, so an oversized claimed length is refused
    // at once. Both reserved bytes must be zero.
    if (length > kMaxFrameBody || buffer[6] != 0 || buffer[7] != 0) {
        dropConnection(fd);
        return;
    }
    if (buffer.size() < kFrameHeaderSize + length) return;
    // A connection carries one frame, and extra bytes after it drop the whole connection.
    if (buffer.size() > kFrameHeaderSize + length) {  // one frame per connection
        dropConnection(fd);
        return;
    }
    (void)kind;
    (void)flags;
    // The deadline timer stays armed, so a whole frame still waiting behind the sender's earlier
    // frames is dropped once its deadline passes.
    it->second.whole = true;
    TbxRunLoopRemove(it->second.source);  // nothing more is read from it
    it->second.source = kTbxNoRunLoopItem;
    deliverInOrder(it->second.peer);
}

size_t connectionsOf(pid_t peer) {
    const auto& connections = receiver().connections;
    return size_t(std::count_if(connections.begin(), connections.end(),
                                [peer](const auto& entry) { return entry.second.peer == peer; }));
}

// Makes room for one more frame: the oldest connection of the sender that holds the most goes. A sender that
// opens connections and sends nothing only ever pushes out its own, never the others'.
bool shedOneConnection() {
    // Ties go to the lowest pid, because the map is sorted and max_element keeps the first
    // maximum. For example, with A holding 5 connections and B holding 2, A's earliest accepted
    // connection goes.
    Receiver& r = receiver();
    std::map<pid_t, size_t> counts;
    for (const auto& [fd, c] : r.connections) ++counts[c.peer];
    // False when nothing is tracked, so the accept loop stops instead of retrying.
    if (counts.empty()) return false;
    pid_t busiest = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                        return a.second < b.second;
                    })->first;
    int oldest = -1;
    double since = 0;
    for (const auto& [fd, c] : r.connections)
        if (c.peer == busiest && (oldest < 0 || c.since < since)) oldest = fd, since = c.since;
    // dropConnection is used rather than closeConnection, so that sender's later whole frames are
    // released.
    dropConnection(oldest);
    return true;
}

void acceptConnections() {
    Receiver& r = receiver();
    int listenFd = TbxProcessPortDescriptor();
    // Accepts until accept4 fails, taking every pending connection for one readiness of the
    // listening port.
    for (;;) {
        int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // out of descriptors: a half-sent frame gives up its place, else the waiting ones stay queued
            if ((errno == EMFILE || errno == ENFILE) && shedOneConnection()) continue;
            return;
        }
        ucred peer{};
        socklen_t length = sizeof peer;
        // Only processes of our own user may send us anything, and one sender only so many frames at once.
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::getuid() ||
            connectionsOf(peer.pid) >= kMaxConnectionsPerPeer) {
            ::close(fd);
            continue;
        }
        // At the global limit, one connection is shed before this one is added.
        if (r.connections.size() >= kMaxConnections) shedOneConnection();
        Connection& c = r.connections[fd];
        c.peer = peer.pid;
        c.since = TbxMonotonicSeconds();
        // Pre-increment makes the first order 1. Orders increase across all peers, but they are
        // compared only within one peer.
        c.order = ++r.accepted;
        c.source = TbxRunLoopAddDescriptor(fd, POLLIN, [](int ready, short) { readConnection(ready); });
        // The fd is captured by value. closeConnection removes this timer, so it never fires for a
        // reused descriptor.
        c.deadline = TbxRunLoopAddTimer(kConnectionDeadline, 0, [fd] { dropConnection(fd); });
        readConnection(fd);  // a sender's frame is often whole already: it takes no place then
    }
}

bool validLaunchName(const std::string& name) {
    // Limits the name to one plain entry in the launch directory: no slash, no leading dot, and
    // under 128 characters.
    return !name.empty() && name.size() < 128 && name[0] != '.' && name.find('/') == std::string::npos;
}

fs::path launchDir() { return TbxRunDir("launch"); }

// The launch event: the one a launcher prepared for us, else a plain 'oapp'.
DescValue launchEvent() {
    DescValue event;
    if (const char* name = std::getenv("TBX_LAUNCH_EVENT"); name && validLaunchName(name)) {
        fs::path path = launchDir() / name;
        std::error_code ec;
        auto size = fs::file_size(path, ec);
        // The file is held to the same size limit as a frame body.
        if (!ec && size <= kMaxFrameBody) {
            std::ifstream in(path, std::ios::binary);
            std::vector<UInt8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            fs::remove(path, ec);
            if (Unflatten(bytes.data(), bytes.size(), event) && IsEvent(event.type) &&
                EventClassOf(event) == kCoreEventClass)
                return event;
        }
    }
    ::unsetenv("TBX_LAUNCH_EVENT");  // not for our own children
    AppleEvent oapp;
    ProcessSerialNumber self{0, kCurrentProcess};
    AEAddressDesc address;
    AECreateDesc(typeProcessSerialNumber, &self, sizeof self, &address);
    AECreateAppleEvent(kCoreEventClass, kAEOpenApplication, &address, kAutoGenerateReturnID, kAnyTransactionID, &oapp);
    event = ValueOf(&oapp);
    AEDisposeDesc(&oapp);
    AEDisposeDesc(&address);
    return event;
}

// A signature must be 4 bytes, a serial number sizeof(ProcessSerialNumber) and a pid
// sizeof(pid_t). A wrong size or any other address type gives errAEUnknownAddressType.
OSErr resolveAddress(const DescValue& address, TbxProcessEntry& target) {
    switch (address.type) {
    case typeApplSignature: {
        if (address.bytes.size() != 4) return errAEUnknownAddressType;
        OSType signature;
        std::memcpy(&signature, address.bytes.data(), 4);
        return TbxFindProcessBySignature(signature, target);
    }
    case typeProcessSerialNumber: {
        if (address.bytes.size() != sizeof(ProcessSerialNumber)) return errAEUnknownAddressType;
        ProcessSerialNumber psn;
        std::memcpy(&psn, address.bytes.data(), sizeof psn);
        return TbxFindProcess(psn, target);
    }
    case typeKernelProcessID: {
        if (address.bytes.size() != sizeof(pid_t)) return errAEUnknownAddressType;
        pid_t pid;
        std::memcpy(&pid, address.bytes.data(), sizeof pid);
        return TbxFindProcessByPID(pid, target);
    }
    }
    return errAEUnknownAddressType;
}

// Reads one whole frame from a blocking descriptor within `seconds` (negative: no limit).
OSErr readFrame(int fd, double seconds, UInt8& kind, std::vector<UInt8>& body) {
    std::vector<UInt8> buffer;
    double deadline = TbxMonotonicSeconds() + seconds;
    // want starts at the header size and becomes the full frame size once the header is in. Reads
    // are capped at want, so no byte beyond the frame is consumed.
    size_t want = kFrameHeaderSize;
    while (buffer.size() < want) {
        int timeoutMs = -1;
        if (seconds >= 0) {
            double left = deadline - TbxMonotonicSeconds();
            if (left <= 0) return errAETimeout;
            // The added millisecond keeps a short remainder from becoming zero. For example, 0.4
            // ms left gives a timeout of 1 ms, where poll would otherwise return at once as a
            // false timeout.
            timeoutMs = int(left * 1000) + 1;
        }
        pollfd p{fd, POLLIN, 0};
        int ready = ::poll(&p, 1, timeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) return errAETimeout;
        UInt8 chunk[16384];
        ssize_t n = ::read(fd, chunk, std::min(sizeof chunk, want - buffer.size()));
        if (n < 0 && errno == EINTR) continue;
        // End of stream or a read error means the connection closed without a full answer.
        if (n <= 0) return connectionInvalid;  // the receiver went away without answering
        buffer.insert(buffer.end(), chunk, chunk + n);
        // Reads are capped at want, so the buffer lands exactly on the header size.
        if (buffer.size() == kFrameHeaderSize) {
            UInt32 length = ReadBE32(buffer.data());
            if (length > kMaxFrameBody || buffer[6] || buffer[7]) return errAECorruptData;
            want = kFrameHeaderSize + length;
        }
    }
    kind = buffer[4];
    body.assign(buffer.begin() + kFrameHeaderSize, buffer.end());
    return noErr;
}

}  // namespace

namespace tbx::ae {

void EnsureReceiving() {
    Receiver& r = receiver();
    // Returns only if receiving already started in this same process. When the process is not
    // registered, nothing happens, and later calls try again.
    if (r.receiving && r.pid == getpid()) return;
    if (!TbxProcessIsRegistered()) return;
    r.receiving = true;
    r.pid = getpid();
    r.listenSource = TbxRunLoopAddDescriptor(TbxProcessPortDescriptor(), POLLIN, [](int, short) { acceptConnections(); });
    // The launch event is queued once per receiving process, ahead of anything accepted from the
    // port.
    Enqueue(ReceivedEvent{launchEvent(), -1});
}

// The event is pushed first, then the descriptor is signalled, then the callback is scheduled.
void Enqueue(ReceivedEvent received) {
    receiver().queue.push_back(std::move(received));
    signalQueue();
    announceArrival();
}

std::optional<ReceivedEvent> Dequeue() {
    Receiver& r = receiver();
    if (r.queue.empty()) return std::nullopt;
    ReceivedEvent head = std::move(r.queue.front());
    r.queue.pop_front();
    // Signalling again makes the descriptor unreadable once the last event has been taken.
    signalQueue();
    return head;
}

const ReceivedEvent* QueueHead() {
    // The first peek or process call starts receiving.
    EnsureReceiving();
    Receiver& r = receiver();
    return r.queue.empty() ? nullptr : &r.queue.front();
}

// Builds the frame from the body. A 10-byte body gives 00 00 00 0A, kind, flags, 00, 00 and then
// the body: 18 bytes in all.
std::vector<UInt8> MakeFrame(UInt8 kind, UInt8 flags, const std::vector<UInt8>& body) {
    std::vector<UInt8> frame;
    frame.reserve(kFrameHeaderSize + body.size());
    AppendBE32(frame, UInt32(body.size()));
    frame.push_back(kind);
    frame.push_back(flags);
    frame.push_back(0);
    frame.push_back(0);
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

bool WriteAll(int fd, const std::vector<UInt8>& bytes, double seconds) {
    double deadline = TbxMonotonicSeconds() + seconds;
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_DONTWAIT keeps each send from blocking even on a blocking descriptor. MSG_NOSIGNAL
        // turns a closed peer into an EPIPE error instead of a SIGPIPE signal.
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return false;
        // On EAGAIN or a zero-byte send, it waits for writability until the deadline.
        double left = deadline - TbxMonotonicSeconds();
        if (left <= 0) return false;
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, int(left * 1000) + 1);
    }
    return true;
}

void SendReply(int fd, const DescValue& reply) {
    std::vector<UInt8> body;
    Flatten(reply, body);
    // The descriptor is closed even when the write fails, so the waiting sender's readFrame sees
    // end of stream.
    WriteAll(fd, MakeFrame(kTbxPortReply, 0, body), kSendDeadline);
    ::close(fd);
}

}  // namespace tbx::ae

int TbxAppleEventDescriptor() {
    EnsureReceiving();
    Receiver& r = receiver();
    // Creates the eventfd lazily so callers can poll it. The result is -1 if creation failed.
    if (r.queueFd < 0) signalQueue();
    return r.queueFd;
}

bool TbxAppleEventPending() { return QueueHead() != nullptr; }

bool TbxPeekAppleEvent(EventRecord* event) {
    const ReceivedEvent* head = QueueHead();
    if (!head || !event) return false;
    AEEventID id = EventIDOf(head->event);
    event->what = kHighLevelEvent;
    event->message = EventClassOf(head->event);
    // The event id is packed into where: the high 16 bits go in v and the low 16 bits in h. For
    // example, 0x12345678 gives v 0x1234 and h 0x5678.
    event->where.v = short(id >> 16);
    event->where.h = short(id & 0xFFFF);
    // The time is in sixtieths of a second of the monotonic clock.
    event->when = UInt32(TbxMonotonicSeconds() * 60);
    event->modifiers = 0;
    return true;
}

bool TbxNextAppleEvent(AppleEvent* event) {
    if (!event || !QueueHead()) return false;
    std::optional<ReceivedEvent> received = Dequeue();
    // The event is taken without being dispatched.
    if (received->replyFd >= 0) {  // nobody will answer through this call: tell the sender at once
        DescValue reply;
        reply.type = typeAppleEvent;
        SInt32 err = errAEEventNotHandled;
        DescValue number;
        number.type = typeSInt32;
        number.bytes.resize(4);
        std::memcpy(number.bytes.data(), &err, 4);
        PutKeyed(reply.items, keyErrorNumber, std::move(number));
        SendReply(received->replyFd, reply);
    }
    MakeDesc(std::move(received->event), event);
    return true;
}

void TbxSetAppleEventArrivalCallback(std::function<void()> callback) {
    EnsureReceiving();
    receiver().arrival = std::move(callback);
    // Events queued before the callback was set get their announcement now.
    if (receiver().arrival && !receiver().queue.empty()) announceArrival();
}

void TbxSetPortMessageHandler(TbxPortMessageKind kind, std::function<void(const UInt8* body, size_t size)> handler) {
    receiver().handlers[kind] = std::move(handler);
    EnsureReceiving();
}

OSErr TbxSendPortMessage(const ProcessSerialNumber& psn, TbxPortMessageKind kind, const std::vector<UInt8>& body) {
    // Apple events and replies have their own paths and are refused here.
    if (kind == kTbxPortAppleEvent || kind == kTbxPortReply || body.size() > kMaxFrameBody) return paramErr;
    TbxProcessEntry target;
    if (OSErr err = TbxFindProcess(psn, target); err != noErr) return err;
    int fd;
    if (OSErr err = TbxConnectProcessPort(target, fd); err != noErr) return err;
    // One frame per connection, closed straight after, as the receiver requires.
    bool ok = WriteAll(fd, MakeFrame(kind, 0, body), kSendDeadline);
    ::close(fd);
    return ok ? OSErr(noErr) : OSErr(connectionInvalid);
}

OSErr AESend(const AppleEvent* theAppleEvent, AppleEvent* reply, AESendMode sendMode, AESendPriority sendPriority,
             SInt32 timeOutInTicks, AEIdleUPP idleProc, AEFilterUPP filterProc) {
    // The reply is initialized before any check.
    if (reply) AEInitializeDesc(reply);
    if (!theAppleEvent || !theAppleEvent->dataHandle || !IsEvent(theAppleEvent->dataHandle->value.type))
        return errAENotAppleEvent;
    // The reply mode is the low two bits of sendMode.
    const int replyMode = sendMode & 3;
    if (replyMode != kAENoReply && replyMode != kAEWaitReply) return errAEUnknownSendMode;
    if (replyMode == kAEWaitReply && !reply) return paramErr;
    const DescValue& event = theAppleEvent->dataHandle->value;
    const DescValue* address = FindKeyed(event.attributes, keyAddressAttr);
    if (!address) return errAEUnknownAddressType;
    TbxProcessEntry target;
    if (OSErr err = resolveAddress(*address, target); err != noErr) return err;

    // With no reply wanted, the event is stamped and queued like a received one. When waiting, it
    // is dispatched synchronously into a fresh kAEAnswer reply. Handler errors then go only into
    // the reply's keyErrorNumber, and AESend returns noErr.
    if (target.pid == getpid()) {  // to ourselves: no transport
        if (replyMode == kAENoReply) {
            DescValue copy = event;
            stampSender(copy, getpid());
            Enqueue(ReceivedEvent{std::move(copy), -1});
            return noErr;
        }
        AEAddressDesc none{typeNull, nullptr};
        AECreateAppleEvent(kCoreEventClass, kAEAnswer, &none, kAutoGenerateReturnID, kAnyTransactionID, reply);
        TbxDispatchAppleEvent(theAppleEvent, reply);
        return noErr;
    }

    int fd;
    if (OSErr err = TbxConnectProcessPort(target, fd); err != noErr) return err;
    std::vector<UInt8> body;
    Flatten(event, body);
    // The same body limit the receiver enforces is checked before anything is written.
    if (body.size() > kMaxFrameBody) {
        ::close(fd);
        return errAECorruptData;
    }
    UInt8 flags = replyMode == kAEWaitReply ? kFrameWantsReply : 0;
    if (!WriteAll(fd, MakeFrame(kTbxPortAppleEvent, flags, body), kSendDeadline)) {
        ::close(fd);
        return connectionInvalid;
    }
    if (replyMode == kAENoReply) {
        ::close(fd);
        return noErr;
    }
    // kNoTimeOut means no limit. The default or any other negative value gives 3600/60 = 60
    // seconds. Otherwise it is ticks/60, so 300 ticks is 5 seconds.
    double seconds = timeOutInTicks == kNoTimeOut ? -1.0
                     : timeOutInTicks == kAEDefaultTimeout || timeOutInTicks < 0 ? kDefaultTimeoutTicks / 60.0
                                                                                  : timeOutInTicks / 60.0;
    UInt8 kind = 0;
    std::vector<UInt8> answer;
    OSErr err = readFrame(fd, seconds, kind, answer);
    ::close(fd);
    if (err != noErr) return err;
    DescValue replyValue;
    // Only a reply frame that unflattens to an event is accepted.
    if (kind != kTbxPortReply || !Unflatten(answer.data(), answer.size(), replyValue) || !IsEvent(replyValue.type))
        return errAEReplyNotValid;
    MakeDesc(std::move(replyValue), reply);
    return noErr;
}

// Writes the launch event for a child into the launch directory and returns the environment
// variables that name it.
OSErr TbxPrepareLaunchEvent(const std::vector<std::string>& documents, std::vector<std::string>& environment) {
    environment.clear();
    ProcessSerialNumber self{0, kCurrentProcess};
    AEAddressDesc address;
    AECreateDesc(typeProcessSerialNumber, &self, sizeof self, &address);
    AppleEvent event;
    OSErr err = AECreateAppleEvent(kCoreEventClass, documents.empty() ? kAEOpenApplication : kAEOpenDocuments,
                                   &address, kAutoGenerateReturnID, kAnyTransactionID, &event);
    AEDisposeDesc(&address);
    if (err != noErr) return err;
    if (!documents.empty()) {
        AEDescList list;
        AECreateList(nullptr, 0, false, &list);
        // Each path goes into the direct-object list as UTF-8 text.
        for (const auto& path : documents) AEPutPtr(&list, 0, typeUTF8Text, path.data(), Size(path.size()));
        AEPutParamDesc(&event, keyDirectObject, &list);
        AEDisposeDesc(&list);
    }
    std::vector<UInt8> body;
    TbxFlattenDesc(&event, body);
    AEDisposeDesc(&event);

    static unsigned counter = 0;
    std::ostringstream name;
    // The pid, counter and microseconds together keep names distinct across launchers and repeated
    // calls.
    name << getpid() << "-" << ++counter << "-" << UInt64(TbxMonotonicSeconds() * 1e6) << ".aevt";
    fs::path path = launchDir() / name.str();
    fs::path temp = path;
    temp += ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(body.data()), std::streamsize(body.size()));
        if (!out.flush()) return ioErr;
    }
    std::error_code ec;
    fs::rename(temp, path, ec);
    if (ec) {
        fs::remove(temp, ec);
        return ioErr;
    }
    // Only the file name is passed; launchEvent looks for it in the launch directory.
    environment.push_back("TBX_LAUNCH_EVENT=" + name.str());
    ProcessSerialNumber launcher;
    if (GetCurrentProcess(&launcher) == noErr) environment.push_back("TBX_LAUNCHER=" + std::to_string(launcher.lowLongOfPSN));
    return noErr;
}
