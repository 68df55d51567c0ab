/*
 * Runs the daemon's single-threaded event loop for its clients. Each turn polls the listener, a
 * signal descriptor, every client link and any registered poll sources. Length-prefixed frames are
 * read into a session's input buffer and passed to HandleFrame, whose replies are queued in the
 * session's output buffer and drained without blocking by flush. Registry callbacks for published
 * or terminated services and for key events become notification frames for the sessions whose
 * subscriptions or watched devices fit. A closed session is only marked with fd -1 during a turn
 * and erased at its end, so Session references held by handlers stay valid.
 */
#include "server.h"

#include <toolbox/iokit.h>
#include <toolbox/root.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <ctime>
#include <iostream>

namespace {

const size_t kMaxOutput = 4 * 1024 * 1024;  // a client that reads nothing is dropped beyond this
const size_t kMaxLinks = 256;               // client links at once; more are closed as they come
const size_t kMaxLinksPerPeer = 64;         // links of one client process at once
const double kAcceptPause = 0.1;            // seconds the listener rests when not even the spare descriptor helps

// Monotonic time, so the accept pause is unaffected by changes to the wall clock.
double monotonicSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Keeps one descriptor in reserve: at the descriptor limit, shed closes it to make room to accept
// and drop a waiting connection.
int openSpare() { return open("/dev/null", O_RDONLY | O_CLOEXEC); }

// Every reply starts with the request's op plus the reply bit, then the status; callers append
// their payload after it.
IoregdWriter reply(uint16_t op, int32_t status) {
    IoregdWriter w(uint16_t(op | kIoregdReplyBit));
    w.i32(status);
    return w;
}

}  // namespace

// The owner is the uid that owns the root directory, or the daemon's own uid when stat fails; only
// that uid's clients are accepted.
Server::Server(Registry& registry) : registry_(registry) {
    struct stat st;
    owner_ = stat(TbxRootDir().c_str(), &st) == 0 ? st.st_uid : getuid();
    registry_.onServiceChange = [this](const std::shared_ptr<Service>& s, bool published) { serviceChanged(s, published); };
    registry_.onKeyEvent = [this](const Device& d, const KeyEvent& e) { keyEvent(d, e); };
}

// The callbacks are cleared first so the registry cannot call into a destroyed server; links not
// yet closed are closed here.
Server::~Server() {
    registry_.onServiceChange = nullptr;
    registry_.onKeyEvent = nullptr;
    if (spareFd_ >= 0) close(spareFd_);
    for (auto& [fd, session] : sessions_)
        if (fd >= 0) close(fd);
}

void Server::Log(const std::string& line) {
    char stamp[32];
    std::time_t now = std::time(nullptr);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
    std::cerr << stamp << " ioregd: " << line << std::endl;
}

// Sessions marked closed but not yet erased add nothing, since closeSession clears their handles
// and subscriptions.
size_t Server::ObjectCount() const {
    size_t count = 0;
    for (const auto& [fd, s] : sessions_) count += s->handles.size() + s->subscriptions.size();
    return count;
}

void Server::Run(int listenFd, int signalFd) {
    listenFd_ = listenFd;
    if (spareFd_ < 0) spareFd_ = openSpare();
    std::vector<pollfd> fds;  // made again each turn (links come and go), in the same storage
    std::vector<size_t> sourceStart;  // where each poll source's descriptors begin in fds
    while (!stop_) {
        fds.clear();
        // While accepting is paused the listener is polled with no events, and the timeout is the
        // rest of the pause plus 1 ms so the loop wakes after it ends; a 0.05 s pause gives a
        // timeout of 51 ms.
        double pause = acceptPausedUntil_ - monotonicSeconds();
        fds.push_back({listenFd, short(pause > 0 ? 0 : POLLIN), 0});
        fds.push_back({signalFd, POLLIN, 0});
        for (auto& [fd, s] : sessions_)
            fds.push_back({fd, short(POLLIN | (s->out.size() > s->outStart ? POLLOUT : 0)), 0});
        // Session descriptors occupy fds[2] up to sessionsEnd; each poll source's descriptors
        // follow, with their start recorded in sourceStart.
        const size_t sessionsEnd = fds.size();
        sourceStart.clear();
        for (PollSource* source : pollSources_) {
            sourceStart.push_back(fds.size());
            source->AddPollFds(fds);
        }
        if (poll(fds.data(), fds.size(), pause > 0 ? int(pause * 1000) + 1 : -1) < 0) {
            if (errno == EINTR) continue;
            Log(std::string("poll: ") + std::strerror(errno));
            break;
        }
        // fds[1] is the signal descriptor: SIGHUP rereads the kexts, and any other signal ends the
        // loop after this turn.
        if (signalFd >= 0 && (fds[1].revents & POLLIN)) {
            signalfd_siginfo info;
            if (read(signalFd, &info, sizeof info) == sizeof info) {
                if (info.ssi_signo == SIGHUP) {
                    std::string log;
                    size_t n = registry_.LoadKexts(log);
                    Log("reloaded: " + std::to_string(n) + " kext(s)" + (log.empty() ? "" : "\n" + log));
                } else {
                    Log("stopping on signal " + std::to_string(info.ssi_signo));
                    stop_ = true;
                }
            }
        }
        // A handler for one session can close another through the registry callbacks, so each
        // session's fd is checked again before reading or flushing.
        for (size_t i = 2; i < sessionsEnd; ++i) {
            auto it = sessions_.find(fds[i].fd);
            if (it == sessions_.end()) continue;
            Session& s = *it->second;
            if (s.fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) readFrom(s);
            if (s.fd >= 0 && (fds[i].revents & POLLOUT)) flush(s);
        }
        // Closed sessions are erased only here, after all handlers of the turn; freeing a slot
        // lifts the accept pause and lets the next limit be logged again.
        for (auto it = sessions_.begin(); it != sessions_.end();) {
            if (it->second->fd < 0) {
                it = sessions_.erase(it);
                acceptPausedUntil_ = 0;  // a slot is free again
                limitLogged_ = false;
            } else {
                ++it;
            }
        }
        // Each source gets its own slice of fds, which ends where the next source's slice begins
        // or at the end of fds; the bound on pollSources_.size() keeps the index inside the
        // current list.
        for (size_t i = 0; i < sourceStart.size() && i < pollSources_.size(); ++i) {
            size_t end = i + 1 < sourceStart.size() ? sourceStart[i + 1] : fds.size();
            pollSources_[i]->PollReady(fds.data() + sourceStart[i], end - sourceStart[i]);
        }
        // Accepting comes last, once closed sessions are erased, so the link limits count only
        // live sessions.
        if (fds[0].revents & POLLIN) accept();
    }
    // the last replies (a shutdown's) go out before the links close
    for (auto& [fd, s] : sessions_) {
        // The links are non-blocking, so this sends only what the socket buffers take now and
        // stops at the first failure.
        while (s->fd >= 0 && s->out.size() > s->outStart) {
            ssize_t n = ::send(s->fd, s->out.data() + s->outStart, s->out.size() - s->outStart, MSG_NOSIGNAL);
            if (n <= 0) break;
            s->outStart += size_t(n);
        }
    }
}

// A source added twice is kept once.
void Server::AddPollSource(PollSource* source) {
    if (std::find(pollSources_.begin(), pollSources_.end(), source) == pollSources_.end())
        pollSources_.push_back(source);
}

void Server::RemovePollSource(PollSource* source) {
    pollSources_.erase(std::remove(pollSources_.begin(), pollSources_.end(), source), pollSources_.end());
}

// Accepts until accept4 fails, which empties the backlog of the level-triggered listener; only
// resource errors lead to shed.
void Server::accept() {
    for (;;) {
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) shed();
            return;
        }
        ucred peer{};
        socklen_t len = sizeof peer;
        // When getsockopt fails, peer stays zero-filled, so the refusal logs uid 0 and pid 0.
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != owner_) {
            Log("refused a client of uid " + std::to_string(peer.uid) + " (pid " + std::to_string(peer.pid) +
                "): the registry serves only the root's owner");
            close(fd);
            continue;
        }
        // Counts the open links of the same client process by pid, to enforce kMaxLinksPerPeer.
        size_t ofPeer = size_t(std::count_if(sessions_.begin(), sessions_.end(),
                                             [&](const auto& entry) { return entry.second->peer == peer.pid; }));
        // Refused links are closed straight away; the log line is written once until a slot frees
        // up in Run.
        if (sessions_.size() >= kMaxLinks || ofPeer >= kMaxLinksPerPeer) {
            if (!limitLogged_)
                Log("closed a new link of pid " + std::to_string(peer.pid) + ": " +
                    (ofPeer >= kMaxLinksPerPeer ? "that client holds " + std::to_string(ofPeer) + " links"
                                                : std::to_string(sessions_.size()) + " links are open"));
            limitLogged_ = true;
            close(fd);
            continue;
        }
        auto session = std::make_unique<Session>();
        session->fd = fd;
        session->peer = peer.pid;
        // Sessions are keyed by their descriptor, which Run uses to find a session from a pollfd
        // entry.
        sessions_.emplace(fd, std::move(session));
    }
}

// At the descriptor limit a waiting connection cannot be taken, and the listener stays readable: the spare
// descriptor is given up to take the connection and close it (the client sees its link end), then taken back.
// Without a spare the listener rests a moment, or until a link closes.
void Server::shed() {
    // errno still holds the failed accept4's error, because the message is built before Log runs.
    if (!limitLogged_) Log(std::string("at the descriptor limit: closing new links (") + std::strerror(errno) + ")");
    limitLogged_ = true;
    if (spareFd_ >= 0) {
        close(spareFd_);
        spareFd_ = -1;
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) close(fd);
        spareFd_ = openSpare();
        // Returns only when both the accept and the reopening of the spare succeeded; otherwise
        // the listener rests kAcceptPause (0.1 s), so poll does not spin on a listener that stays
        // readable.
        if (fd >= 0 && spareFd_ >= 0) return;
    }
    acceptPausedUntil_ = monotonicSeconds() + kAcceptPause;
}

// Closing twice does nothing; the entry stays in the map with fd -1 until Run erases it.
void Server::closeSession(int fd) {
    auto it = sessions_.find(fd);
    if (it == sessions_.end() || it->second->fd < 0) return;
    Session& s = *it->second;
    close(s.fd);
    s.fd = -1;  // erased by the loop; the handles, connections and notifications go with it
    s.handles.clear();
    s.subscriptions.clear();
    s.in.clear();
    s.out.clear();
}

// A full 16384-byte read is followed by another, since more data may be waiting; a short read or
// EAGAIN stops reading, and end of stream or any other error closes the link.
void Server::readFrom(Session& s) {
    uint8_t buffer[16384];
    for (;;) {
        ssize_t n = recv(s.fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            s.in.insert(s.in.end(), buffer, buffer + n);
            if (n < ssize_t(sizeof buffer)) break;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) break;
        closeSession(s.fd);  // end of stream or error
        return;
    }
    // Each frame is a 4-byte length in host byte order followed by that many body bytes.
    size_t pos = 0;
    while (s.fd >= 0 && !s.closing && s.in.size() - pos >= 4) {
        uint32_t length;
        std::memcpy(&length, s.in.data() + pos, 4);
        if (length > kIoregdMaxFrame) {
            // no way to find the next frame: answer once and close
            send(s, reply(kIoregdOpError, kIOReturnMessageTooLarge).Finish());
            s.closing = true;
            break;
        }
        // An incomplete frame stays in the buffer until more bytes arrive.
        if (s.in.size() - pos - 4 < length) break;
        // Handling a frame can close this session or mark it closing, so both are checked again
        // before the next frame.
        HandleFrame(s, s.in.data() + pos + 4, length);
        pos += 4 + length;
    }
    // Drops the consumed frames from the front of the buffer and keeps any partial frame.
    if (s.fd >= 0) s.in.erase(s.in.begin(), s.in.begin() + long(std::min(pos, s.in.size())));
    if (s.fd >= 0) flush(s);
}

// outStart marks how far the output is sent, so the vector is not shifted after each send;
// MSG_NOSIGNAL turns a broken link into an error rather than SIGPIPE.
void Server::flush(Session& s) {
    while (s.out.size() > s.outStart) {
        ssize_t n = ::send(s.fd, s.out.data() + s.outStart, s.out.size() - s.outStart, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        // Output the socket will not take now stays queued, and Run asks for POLLOUT.
        if (n < 0 && errno == EAGAIN) break;
        if (n <= 0) {
            closeSession(s.fd);
            return;
        }
        s.outStart += size_t(n);
    }
    // A drained buffer is reset; a closing session is closed only once its final error reply is
    // fully sent.
    if (s.outStart == s.out.size()) {
        s.out.clear();
        s.outStart = 0;
        if (s.closing) closeSession(s.fd);
    } else if (s.out.size() - s.outStart > kMaxOutput) {
        Log("dropped a client that reads nothing");
        closeSession(s.fd);
    }
}

// Only queues the frame; callers flush, or readFrom and Run flush later.
void Server::send(Session& s, const std::vector<uint8_t>& frame) {
    s.out.insert(s.out.end(), frame.begin(), frame.end());
}

// Numbers skip 0 and any value still in use after wrapping: with nextHandle at 0xFFFFFFFF that
// value is used and nextHandle goes back to 1. Each call makes a new handle, so one service can be
// reached through several handles.
uint32_t Server::addHandle(Session& s, const std::shared_ptr<Service>& service, bool connection) {
    uint32_t h;
    do {
        h = s.nextHandle++;
        if (s.nextHandle == 0) s.nextHandle = 1;
    } while (h == 0 || s.handles.count(h));
    s.handles[h] = Session::Handle{connection, service};
    return h;
}

// Terminated subscriptions fire on termination and all other kinds on publication; each event
// carries the subscription id, a count of 1 and a new service handle.
void Server::serviceChanged(const std::shared_ptr<Service>& service, bool published) {
    for (auto& [fd, sp] : sessions_) {
        Session& s = *sp;
        if (s.fd < 0) continue;
        for (auto& [id, sub] : s.subscriptions) {
            bool wanted = published ? sub.kind != kIoregdNotifyTerminated : sub.kind == kIoregdNotifyTerminated;
            if (!wanted || !Registry::Matches(*service, sub.matching)) continue;
            IoregdWriter w(kIoregdEvNotify);
            w.u32(id).u32(1).u32(addHandle(s, service, false));
            send(s, w.Finish());
        }
        if (s.fd >= 0) flush(s);
    }
}

// Sends one event per watching session, even when the same device id appears several times in
// watchedDevices.
void Server::keyEvent(const Device& device, const KeyEvent& event) {
    for (auto& [fd, sp] : sessions_) {
        Session& s = *sp;
        if (s.fd < 0 || std::find(s.watchedDevices.begin(), s.watchedDevices.end(), device.id) == s.watchedDevices.end())
            continue;
        IoregdWriter w(kIoregdEvKey);
        w.u32(device.id).u32(event.usage).u32(event.keyCode).u8(event.down);
        send(s, w.Finish());
        flush(s);
    }
}

void Server::HandleFrame(Session& s, const uint8_t* body, size_t size) {
    IoregdRequest rq;
    // A frame that cannot be decoded gets an error reply under kIoregdOpError, and the link stays
    // open.
    if (!IoregdDecodeRequest(body, size, rq)) {
        send(s, reply(kIoregdOpError, kIOReturnBadArgument).Finish());
        return;
    }
    // A handle is looked up only for its own kind, so a service handle cannot be used as a
    // connection handle or the other way round.
    auto handleOf = [&s](uint32_t h, bool connection) -> std::shared_ptr<Service> {
        auto it = s.handles.find(h);
        if (it == s.handles.end() || it->second.connection != connection) return nullptr;
        return it->second.service;
    };
    switch (rq.op) {
    case kIoregdOpMatch: {
        // The reply lists the number of matches and then a new service handle for each.
        auto services = registry_.Match(rq.matching);
        IoregdWriter w = reply(rq.op, kIOReturnSuccess);
        w.u32(uint32_t(services.size()));
        for (const auto& svc : services) w.u32(addHandle(s, svc, false));
        send(s, w.Finish());
        break;
    }
    // Release, Close and Unsubscribe send no reply; unknown handles and handles of the other kind
    // are ignored.
    case kIoregdOpRelease:
        for (uint32_t h : rq.handles) {
            auto it = s.handles.find(h);
            if (it != s.handles.end() && !it->second.connection) s.handles.erase(it);
        }
        break;
    case kIoregdOpClose: {
        auto it = s.handles.find(rq.handle);
        if (it != s.handles.end() && it->second.connection) s.handles.erase(it);
        break;
    }
    case kIoregdOpUnsubscribe:
        s.subscriptions.erase(rq.handle);
        break;
    case kIoregdOpOpen: {
        auto svc = handleOf(rq.handle, false);
        // A new connection handle is added only on success; it refers to the same service as the
        // service handle it came from.
        int32_t status = !svc ? kIOReturnBadArgument
                         : svc->terminated ? kIOReturnNoDevice
                         : rq.number != 0 ? kIOReturnUnsupported  // the driver's user client has type 0 only
                                          : kIOReturnSuccess;
        IoregdWriter w = reply(rq.op, status);
        if (status == kIOReturnSuccess) w.u32(addHandle(s, svc, true));
        send(s, w.Finish());
        break;
    }
    case kIoregdOpCallMethod: {
        auto svc = handleOf(rq.handle, true);
        int32_t status = !svc ? kIOReturnBadArgument : svc->terminated ? kIOReturnNoDevice : kIOReturnSuccess;
        std::vector<uint64_t> scalarsOut(kIoregdMaxScalars);
        std::vector<uint8_t> structOut;
        uint32_t scalarCount = 0, structSize = 0;
        if (status == kIOReturnSuccess) {
            // scalarCount and structSize go in as the room available for the request's shape
            // (number2, or 0 for other shapes) and come back as what the driver wrote.
            if (rq.flag == kIoregdShapeScalarIScalarO) scalarCount = rq.number2;
            if (rq.flag == kIoregdShapeScalarIStructureO) structSize = rq.number2;
            structOut.resize(structSize);
            TbxKextCall call{rq.number,
                             rq.flag,
                             rq.scalars.data(),
                             uint32_t(rq.scalars.size()),
                             scalarsOut.data(),
                             &scalarCount,
                             rq.structure.data(),
                             uint32_t(rq.structure.size()),
                             structOut.data(),
                             &structSize};
            uint32_t wantedScalars = scalarCount, wantedStruct = structSize;
            status = svc->driver.callMethod(svc->driver.self, &call);
            // A driver that reports more than the room it was given fails the call: with scalar
            // shape and number2 2, a reported count of 3 gives kIOReturnInternalError.
            if (scalarCount > wantedScalars || structSize > wantedStruct) status = kIOReturnInternalError;
        }
        IoregdWriter w = reply(rq.op, status);
        // On success the payload is the scalar count, each scalar as 64 bits, then the structure
        // bytes.
        if (status == kIOReturnSuccess) {
            w.u32(scalarCount);
            for (uint32_t i = 0; i < scalarCount; ++i) w.u64(scalarsOut[i]);
            w.bytes(structOut.data(), structSize);
        }
        send(s, w.Finish());
        break;
    }
    case kIoregdOpGetService: {
        // Turns a connection handle back into a new service handle for its service.
        auto svc = handleOf(rq.handle, true);
        IoregdWriter w = reply(rq.op, svc ? kIOReturnSuccess : kIOReturnBadArgument);
        if (svc) w.u32(addHandle(s, svc, false));
        send(s, w.Finish());
        break;
    }
    case kIoregdOpGetProperty: {
        auto svc = handleOf(rq.handle, false);
        IoregdWriter w = reply(rq.op, svc ? kIOReturnSuccess : kIOReturnBadArgument);
        if (svc) {
            const std::string& k = rq.text;
            // Vendor and product are found under either spelling of the key; the serial only when
            // it is non-empty, and any other key gets the None tag.
            if (k == "VendorID" || k == kUSBVendorID) w.u8(kIoregdPropertyNumber).u64(svc->vendor);
            else if (k == "ProductID" || k == kUSBProductID) w.u8(kIoregdPropertyNumber).u64(svc->product);
            else if (k == kIOClassKey) w.u8(kIoregdPropertyString).str(svc->ioClass);
            else if (k == kUSBSerialNumberString && !svc->serial.empty()) w.u8(kIoregdPropertyString).str(svc->serial);
            else w.u8(kIoregdPropertyNone);
        }
        send(s, w.Finish());
        break;
    }
    case kIoregdOpGetClass: {
        auto it = s.handles.find(rq.handle);
        IoregdWriter w = reply(rq.op, it != s.handles.end() ? kIOReturnSuccess : kIOReturnBadArgument);
        // Works for either kind of handle; a connection reports the service's class with
        // "UserClient" appended.
        if (it != s.handles.end()) w.str(it->second.connection ? it->second.service->ioClass + "UserClient" : it->second.service->ioClass);
        send(s, w.Finish());
        break;
    }
    case kIoregdOpSubscribe: {
        // Subscription ids count up per session from nextSubscription, with no check for ones
        // still in use.
        uint32_t id = s.nextSubscription++;
        s.subscriptions[id] = Session::Subscription{IoregdNotificationKind(rq.flag), rq.matching};
        IoregdWriter w = reply(rq.op, kIOReturnSuccess);
        w.u32(id);
        // A terminated subscription starts with an empty list; any other kind starts with handles
        // to the services that already match.
        if (rq.flag == kIoregdNotifyTerminated) {
            w.u32(0);
        } else {
            auto services = registry_.Match(rq.matching);
            w.u32(uint32_t(services.size()));
            for (const auto& svc : services) w.u32(addHandle(s, svc, false));
        }
        send(s, w.Finish());
        break;
    }
    case kIoregdOpUsbPlug: {
        // Plugging always succeeds; driverError tells why no service was published and is empty
        // when a driver matched.
        uint32_t id = registry_.Plug(rq.number, rq.number2, rq.text, rq.flag != 0);
        IoregdWriter w = reply(rq.op, kIOReturnSuccess);
        const Device* d = registry_.FindDevice(id);
        w.u32(id).str(d ? d->driverError : "");
        send(s, w.Finish());
        break;
    }
    case kIoregdOpUsbUnplug:
        // Goes through Release, so a host keyboard's owner lets it go before the device is
        // unplugged.
        send(s, reply(rq.op, registry_.Release(rq.handle) ? kIOReturnSuccess : kIOReturnNotFound).Finish());
        break;
    case kIoregdOpUsbKey: {
        Device* d = registry_.FindDevice(rq.handle);
        // a real keyboard's keys come from the keyboard alone (a client's copy of them would go round again)
        int32_t status = !d                                 ? kIOReturnNotFound
                         : d->origin == DeviceOrigin::Host ? kIOReturnExclusiveAccess
                         : rq.number > 0xFF                ? kIOReturnBadArgument
                                                           : kIOReturnSuccess;
        IoregdWriter w = reply(rq.op, status);  // the reply goes out after the event it caused
        if (status == kIOReturnSuccess) registry_.Key(rq.handle, rq.number, rq.flag != 0);
        send(s, w.Finish());
        break;
    }
    case kIoregdOpPowerSleep: {
        IoregdWriter w = reply(rq.op, kIOReturnSuccess);  // the reply goes out after the terminations
        w.u32(uint32_t(registry_.Sleep()));
        send(s, w.Finish());
        break;
    }
    case kIoregdOpPowerWake: {
        IoregdWriter w = reply(rq.op, kIOReturnSuccess);  // the reply goes out after the matching notifications
        w.u32(uint32_t(registry_.Wake(rq.flag != 0)));
        send(s, w.Finish());
        break;
    }
    case kIoregdOpUsbList: {
        IoregdWriter w = reply(rq.op, kIOReturnSuccess);
        w.u32(uint32_t(registry_.Devices().size()));
        for (const auto& [id, d] : registry_.Devices())
            w.u32(id).u32(d->vendor).u32(d->product).str(d->serial).str(d->service ? d->service->ioClass : "");
        send(s, w.Finish());
        break;
    }
    case kIoregdOpUsbTable: {
        Device* d = registry_.FindDevice(rq.handle);
        // kIOReturnNotAttached means the device has no service, or its driver offers no table
        // copy.
        int32_t status = !d ? kIOReturnNotFound
                         : !d->service || !d->service->driver.copyTable ? kIOReturnNotAttached
                                                                        : kIOReturnSuccess;
        IoregdWriter w = reply(rq.op, status);
        if (status == kIOReturnSuccess) {
            uint8_t table[256];
            // The driver fills exactly 256 bytes, which are sent as one byte block.
            d->service->driver.copyTable(d->service->driver.self, table);
            w.bytes(table, 256);
        }
        send(s, w.Finish());
        break;
    }
    case kIoregdOpUsbEvents: {
        Device* d = registry_.FindDevice(rq.handle);
        IoregdWriter w = reply(rq.op, d ? kIOReturnSuccess : kIOReturnNotFound);
        if (d) {
            // Sends the events kept so far; with the flag set, the session also gets each later
            // event, and every flagged request adds the device id again.
            w.u32(uint32_t(d->events.size()));
            for (const KeyEvent& e : d->events) w.u32(e.usage).u32(e.keyCode).u8(e.down);
            if (rq.flag) s.watchedDevices.push_back(d->id);
        }
        send(s, w.Finish());
        break;
    }
    case kIoregdOpBridgeStatus: {
        IoregdWriter w = reply(rq.op, kIOReturnSuccess);
        // With no bridge attached, a fixed JSON status says the bridge is off.
        w.str(bridgeStatus ? bridgeStatus()
                           : R"json({"enabled":false,"reason":"ioregd runs without the bridge (tbx kernel start --bridge)"})json");
        send(s, w.Finish());
        break;
    }
    case kIoregdOpStatus: {
        IoregdWriter w = reply(rq.op, kIOReturnSuccess);
        // The fields, in order: daemon pid, open handles and subscriptions, sessions, devices,
        // services and kexts.
        w.u32(uint32_t(getpid())).u32(uint32_t(ObjectCount())).u32(uint32_t(SessionCount()));
        w.u32(uint32_t(registry_.Devices().size())).u32(uint32_t(registry_.ServiceCount()));
        w.u32(uint32_t(registry_.KextCount()));
        send(s, w.Finish());
        break;
    }
    case kIoregdOpReload: {
        std::string log;
        // The reload log is written to the daemon's log and also returned to the client.
        size_t n = registry_.LoadKexts(log);
        if (!log.empty()) Log(log);
        IoregdWriter w = reply(rq.op, kIOReturnSuccess);
        w.u32(uint32_t(n)).str(log);
        send(s, w.Finish());
        break;
    }
    case kIoregdOpShutdown:
        send(s, reply(rq.op, kIOReturnSuccess).Finish());
        // The loop finishes this turn, and Run then sends the remaining replies, this one
        // included, before returning.
        stop_ = true;
        break;
    }
}
