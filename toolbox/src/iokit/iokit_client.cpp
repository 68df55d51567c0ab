// The plain I/O Kit calls: handles, iterators, user-client connections and method calls, notification ports.
#include "iokit_objects.h"

#include "ioregd_socket.h"

#include <toolbox/cf_runloop.h>
#include <toolbox/root.h>

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <poll.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

mach_port_t bootstrap_port = 0;

// The process ID serves as the task port.
task_port_t mach_task_self() { return task_port_t(getpid()); }

namespace {

enum class Kind { Service, Connection, Iterator };

// An entry starts with one reference, held by whoever received its name.
struct Entry {
    explicit Entry(Kind k) : kind(k) {}
    Kind kind;
    std::shared_ptr<IoregdLink> link;  // the link the daemon's handle belongs to
    uint32_t remote = 0;               // the daemon's handle (services, connections)
    int refs = 1;
    // iterators: daemon handles not yet handed out, on link
    std::vector<uint32_t> pending;
    size_t next = 0;
    // notification iterators
    IONotificationPortRef port = nullptr;
    uint32_t notificationId = 0;
};

// The mutex is recursive because IOServiceClose calls IOObjectRelease while already holding it.
std::recursive_mutex g_mutex;
// Maps each name this process has handed out to its entry. References into the map stay valid
// across inserts, but not once that element is erased.
std::unordered_map<io_object_t, Entry> g_objects;
io_object_t g_nextName = 0x1003;
std::shared_ptr<IoregdLink> g_mainLink;

// Names step by 4 from 0x1003 and skip any still in use. A wrap below 0x1003 restarts there, so no
// name is ever 0, the value IOIteratorNext returns for "no more".
io_object_t addObject(Entry entry) {
    io_object_t name;
    do {
        name = g_nextName;
        g_nextName += 4;
        if (g_nextName < 0x1003) g_nextName = 0x1003;
    } while (g_objects.count(name));
    g_objects.emplace(name, std::move(entry));
    return name;
}

Entry* findObject(io_object_t object) {
    auto it = g_objects.find(object);
    return it == g_objects.end() ? nullptr : &it->second;
}

// The link to the running daemon of the current root, connecting (again) when there is none; nullptr when no
// daemon runs. Asked on every lookup: the check compares the root itself, not the socket path built on it.
std::shared_ptr<IoregdLink> mainLink() {
    // The link is reused only while it is alive and was made for the current root. Otherwise a new
    // connection is tried, and a failure stores null, so the next call tries again.
    if (g_mainLink && g_mainLink->alive() && g_mainLink->rootDir() == TbxRootDir().native()) return g_mainLink;
    std::string error;
    g_mainLink = IoregdLink::Connect(error);
    return g_mainLink;
}

// Releases daemon handles that nobody here names any more (one-way, sent with the link's next frame or soon after).
void releaseRemote(const std::shared_ptr<IoregdLink>& link, const std::vector<uint32_t>& handles) {
    // A dead link or an empty list sends nothing; the handles belonged to a daemon that is no
    // longer reachable.
    if (!link || !link->alive() || handles.empty()) return;
    IoregdWriter w(kIoregdOpRelease);
    w.u32(uint32_t(handles.size()));
    for (uint32_t h : handles) w.u32(h);
    link->SendLater(w.Finish());
}

// A request on a live link; the reply's status (and its reader) or kIoregdNotResponding when the link broke.
struct Exchange {
    // The reader points into body, so the Exchange must stay in place while its reader is used.
    std::vector<uint8_t> body;
    IoregdReader reader{nullptr, 0};
    int32_t status = kIOReturnNotResponding;
};

bool exchange(const std::shared_ptr<IoregdLink>& link, IoregdWriter& request, Exchange& ex) {
    // A failed call leaves the status at kIOReturnNotResponding and the reader empty.
    if (!link || !link->alive() || !link->Call(request.Finish(), ex.body)) {
        ex.status = kIOReturnNotResponding;
        return false;
    }
    ex.reader = IoregdReader(ex.body.data(), ex.body.size());
    IoregdReply head = IoregdParseReplyHead(ex.reader);
    ex.status = head.status;
    // An error reply that carries status 0 must not read as success, so it becomes
    // kIOReturnIPCError.
    if (head.op == (kIoregdOpError | kIoregdReplyBit) && ex.status == 0) ex.status = kIOReturnIPCError;
    return true;
}

// The entry of a live service or connection handle, or the status that tells why there is none.
IOReturn liveEntry(io_object_t object, Kind kind, Entry*& entry) {
    // Success is 0, so callers test the status directly in an if statement.
    entry = findObject(object);
    if (!entry || entry->kind != kind) return kIOReturnBadArgument;
    if (!entry->link || !entry->link->alive()) return kIOReturnNotResponding;
    return kIOReturnSuccess;
}

// Reads a handle list from a reply into a vector.
std::vector<uint32_t> readHandles(IoregdReader& r) {
    std::vector<uint32_t> handles;
    uint32_t count = r.u32();
    // A count above what one frame could hold is refused outright. A read that fails part way
    // clears the list, so a partial list is never returned.
    if (count > kIoregdMaxFrame / 4) return handles;
    for (uint32_t i = 0; i < count && !r.failed(); ++i) handles.push_back(r.u32());
    if (r.failed()) handles.clear();
    return handles;
}

}  // namespace

kern_return_t IOMasterPort(mach_port_t, mach_port_t* masterPort) {
    if (!masterPort) return KERN_INVALID_ARGUMENT;
    *masterPort = 0x0b03;  // the daemon is reached on demand; any non-null name will do
    return KERN_SUCCESS;
}

kern_return_t IoregdMatchServices(const IoregdMatching& matching, io_iterator_t* existing) {
    if (!existing) return kIOReturnBadArgument;
    std::lock_guard lock(g_mutex);
    *existing = 0;
    // With no daemon running, the call still succeeds and returns an iterator with no link and
    // nothing pending.
    Entry iterator(Kind::Iterator);
    iterator.link = mainLink();
    if (iterator.link) {
        IoregdWriter w(kIoregdOpMatch);
        w.matching(matching);
        Exchange ex;
        bool answered = exchange(iterator.link, w, ex);
        if (!answered) {
            // the daemon this link reached has gone; a new one may run: one more try on a fresh link
            iterator.link = mainLink();
            // The request w is finished again for the second attempt on the fresh link.
            answered = iterator.link && exchange(iterator.link, w, ex);
        }
        if (!answered) {
            iterator.link = nullptr;  // no daemon: an empty registry
        } else if (ex.status != kIOReturnSuccess) {
            // An error from the daemon creates no iterator and leaves *existing at 0.
            return ex.status;
        } else {
            iterator.pending = readHandles(ex.reader);
        }
    }
    *existing = addObject(std::move(iterator));
    return KERN_SUCCESS;
}

io_object_t IOIteratorNext(io_iterator_t iterator) {
    std::lock_guard lock(g_mutex);
    Entry* it = findObject(iterator);
    if (!it || it->kind != Kind::Iterator || it->next >= it->pending.size()) return 0;
    // Each call creates a new service object holding one reference, which the caller must release.
    uint32_t remote = it->pending[it->next++];
    std::shared_ptr<IoregdLink> link = it->link;
    // After the last handle the list is emptied, so a later IOIteratorReset cannot replay it and
    // notifications start filling it from index 0.
    if (it->next == it->pending.size()) {  // all handed out: start afresh for the next notification
        it->pending.clear();
        it->next = 0;
    }
    Entry service(Kind::Service);
    service.link = link;
    service.remote = remote;
    return addObject(std::move(service));
}

Boolean IOIteratorIsValid(io_iterator_t iterator) {
    std::lock_guard lock(g_mutex);
    Entry* it = findObject(iterator);
    // An iterator with no link, as for an empty registry, counts as valid; one whose link has died
    // does not.
    return it && it->kind == Kind::Iterator && (!it->link || it->link->alive());
}

void IOIteratorReset(io_iterator_t iterator) {
    std::lock_guard lock(g_mutex);
    Entry* it = findObject(iterator);
    // Notification iterators are never rewound. Others only move next back to 0, which has no
    // effect once the list has been emptied.
    if (it && it->kind == Kind::Iterator && it->notificationId == 0) it->next = 0;
}

kern_return_t IOObjectRetain(io_object_t object) {
    std::lock_guard lock(g_mutex);
    Entry* entry = findObject(object);
    if (!entry) return KERN_INVALID_ARGUMENT;
    ++entry->refs;
    return KERN_SUCCESS;
}

static void unsubscribe(Entry& iterator);

kern_return_t IOObjectRelease(io_object_t object) {
    std::lock_guard lock(g_mutex);
    Entry* entry = findObject(object);
    if (!entry) return KERN_INVALID_ARGUMENT;
    if (--entry->refs > 0) return KERN_SUCCESS;
    // The entry is moved out before erase, so its link and handles stay usable while the daemon
    // side is released.
    Entry gone = std::move(*entry);
    g_objects.erase(object);
    switch (gone.kind) {
    case Kind::Service:
        releaseRemote(gone.link, {gone.remote});
        break;
    case Kind::Connection: {
        if (gone.link && gone.link->alive()) {
            IoregdWriter w(kIoregdOpClose);
            w.u32(gone.remote);
            gone.link->SendLater(w.Finish());
        }
        break;
    }
    case Kind::Iterator:
        // Only the handles never handed out are released here; each one already returned belongs
        // to its own service object.
        releaseRemote(gone.link, std::vector<uint32_t>(gone.pending.begin() + long(gone.next), gone.pending.end()));
        // Only iterators still attached to a port have a subscription to end;
        // IONotificationPortDestroy detaches them.
        if (gone.port) unsubscribe(gone);
        break;
    }
    return KERN_SUCCESS;
}

kern_return_t IOObjectGetClass(io_object_t object, io_name_t className) {
    if (!className) return kIOReturnBadArgument;
    std::lock_guard lock(g_mutex);
    Entry* entry = findObject(object);
    if (!entry) return kIOReturnBadArgument;
    if (entry->kind == Kind::Iterator) {
        // An iterator answers without asking the daemon.
        std::strcpy(className, "IOUserIterator");
        return KERN_SUCCESS;
    }
    if (!entry->link || !entry->link->alive()) return kIOReturnNotResponding;
    IoregdWriter w(kIoregdOpGetClass);
    w.u32(entry->remote);
    Exchange ex;
    exchange(entry->link, w, ex);
    if (ex.status != kIOReturnSuccess) return ex.status;
    // The name is read with a length limit of io_name_t less one byte, so the copy below,
    // terminator included, fits className.
    std::string name = ex.reader.str(sizeof(io_name_t) - 1);
    if (ex.reader.failed()) return kIOReturnIPCError;
    std::memcpy(className, name.c_str(), name.size() + 1);
    return KERN_SUCCESS;
}

Boolean IOObjectConformsTo(io_object_t object, const io_name_t className) {
    io_name_t actual;
    if (!className || IOObjectGetClass(object, actual) != KERN_SUCCESS) return false;
    // No superclass chain is consulted. Any object whose class can be read, iterators included,
    // also conforms to "IOService".
    return std::strcmp(className, actual) == 0 || std::strcmp(className, "IOService") == 0;
}

kern_return_t IOServiceOpen(io_service_t service, task_port_t, UInt32 type, io_connect_t* connect) {
    if (!connect) return kIOReturnBadArgument;
    std::lock_guard lock(g_mutex);
    *connect = 0;
    Entry* entry;
    if (IOReturn status = liveEntry(service, Kind::Service, entry)) return status;
    IoregdWriter w(kIoregdOpOpen);
    w.u32(entry->remote).u32(type);
    Exchange ex;
    std::shared_ptr<IoregdLink> link = entry->link;
    // The new connection keeps the service's link, so it depends on the same daemon.
    exchange(link, w, ex);
    if (ex.status != kIOReturnSuccess) return ex.status;
    Entry connection(Kind::Connection);
    connection.link = link;
    connection.remote = ex.reader.u32();
    if (ex.reader.failed()) return kIOReturnIPCError;
    *connect = addObject(std::move(connection));
    return KERN_SUCCESS;
}

kern_return_t IOServiceClose(io_connect_t connect) {
    std::lock_guard lock(g_mutex);
    Entry* entry = findObject(connect);
    if (!entry || entry->kind != Kind::Connection) return kIOReturnBadArgument;
    // Closing ignores extra retains: the count is set to 1 so the single release below always
    // destroys the connection and sends the close.
    entry->refs = 1;
    return IOObjectRelease(connect);
}

kern_return_t IOConnectGetService(io_connect_t connect, io_service_t* service) {
    if (!service) return kIOReturnBadArgument;
    std::lock_guard lock(g_mutex);
    *service = 0;
    Entry* entry;
    if (IOReturn status = liveEntry(connect, Kind::Connection, entry)) return status;
    IoregdWriter w(kIoregdOpGetService);
    w.u32(entry->remote);
    Exchange ex;
    std::shared_ptr<IoregdLink> link = entry->link;
    exchange(link, w, ex);
    if (ex.status != kIOReturnSuccess) return ex.status;
    // Each call makes a new service object with one reference, even for the same daemon handle.
    Entry s(Kind::Service);
    s.link = link;
    s.remote = ex.reader.u32();
    if (ex.reader.failed()) return kIOReturnIPCError;
    *service = addObject(std::move(s));
    return KERN_SUCCESS;
}

namespace {

// One method call; outputs are written only on success.
IOReturn callMethod(io_connect_t connect, UInt32 selector, IoregdShape shape, const std::vector<uint64_t>& scalarsIn,
                    const void* structIn, uint32_t structInSize, uint32_t outWanted, std::vector<uint64_t>& scalarsOut,
                    std::vector<uint8_t>& structOut) {
    // Sizes are checked before taking the lock. The output limit depends on the shape: scalar
    // counts for scalar output, byte counts for structure output.
    if (scalarsIn.size() > kIoregdMaxScalars || structInSize > kIoregdMaxStructure ||
        (shape == kIoregdShapeScalarIScalarO && outWanted > kIoregdMaxScalars) ||
        (shape == kIoregdShapeScalarIStructureO && outWanted > kIoregdMaxStructure))
        return kIOReturnMessageTooLarge;
    std::lock_guard lock(g_mutex);
    Entry* entry;
    if (IOReturn status = liveEntry(connect, Kind::Connection, entry)) return status;
    IoregdWriter w(kIoregdOpCallMethod);
    // Request layout: connection handle, selector, shape, scalar count, the scalars, the output
    // size wanted, then the input structure bytes.
    w.u32(entry->remote).u32(selector).u8(shape).u32(uint32_t(scalarsIn.size()));
    for (uint64_t v : scalarsIn) w.u64(v);
    w.u32(outWanted).bytes(structIn, structInSize);
    Exchange ex;
    exchange(entry->link, w, ex);
    if (ex.status != kIOReturnSuccess) return ex.status;
    uint32_t count = ex.reader.u32();
    // For scalar output, a reply with more scalars than were asked for is refused. For other
    // shapes the count is not bounded against outWanted.
    if (count > outWanted && shape == kIoregdShapeScalarIScalarO) return kIOReturnIPCError;
    for (uint32_t i = 0; i < count && !ex.reader.failed(); ++i) scalarsOut.push_back(ex.reader.u64());
    // The structure bytes are read after the scalars for every shape; an empty structure is read
    // as no bytes.
    structOut = ex.reader.bytes(kIoregdMaxStructure);
    if (ex.reader.failed()) return kIOReturnIPCError;
    return kIOReturnSuccess;
}

std::vector<uint64_t> scalarInputs(va_list& args, IOItemCount count) {
    std::vector<uint64_t> in;
    // Each argument is read as an int and sign-extended, so -1 is sent as 0xFFFFFFFFFFFFFFFF.
    for (IOItemCount i = 0; i < count && i <= kIoregdMaxScalars; ++i) in.push_back(uint64_t(int64_t(va_arg(args, int))));
    return in;
}

}  // namespace

kern_return_t IOConnectMethodScalarIScalarO(io_connect_t connect, UInt32 index, IOItemCount scalarInputCount,
                                            IOItemCount scalarOutputCount, ...) {
    if (scalarInputCount > kIoregdMaxScalars || scalarOutputCount > kIoregdMaxScalars) return kIOReturnBadArgument;
    va_list args;
    va_start(args, scalarOutputCount);
    std::vector<uint64_t> in = scalarInputs(args, scalarInputCount);
    std::vector<int*> outputs;
    // After the inputs come the output pointers, one int pointer per output scalar.
    for (IOItemCount i = 0; i < scalarOutputCount; ++i) outputs.push_back(va_arg(args, int*));
    va_end(args);
    std::vector<uint64_t> out;
    std::vector<uint8_t> unused;
    IOReturn status = callMethod(connect, index, kIoregdShapeScalarIScalarO, in, nullptr, 0, scalarOutputCount, out, unused);
    if (status != kIOReturnSuccess) return status;
    // Only as many outputs as both sides have are written, each cut to int; null pointers are
    // skipped.
    for (size_t i = 0; i < outputs.size() && i < out.size(); ++i)
        if (outputs[i]) *outputs[i] = int(out[i]);
    return kIOReturnSuccess;
}

kern_return_t IOConnectMethodScalarIStructureI(io_connect_t connect, UInt32 index, IOItemCount scalarInputCount,
                                               IOByteCount structureSize, ...) {
    if (scalarInputCount > kIoregdMaxScalars) return kIOReturnBadArgument;
    va_list args;
    va_start(args, structureSize);
    std::vector<uint64_t> in = scalarInputs(args, scalarInputCount);
    const void* structure = va_arg(args, const void*);
    va_end(args);
    // A null structure is allowed only when its size is 0.
    if (!structure && structureSize) return kIOReturnBadArgument;
    std::vector<uint64_t> out;
    std::vector<uint8_t> unused;
    return callMethod(connect, index, kIoregdShapeScalarIStructureI, in, structure, structureSize, 0, out, unused);
}

kern_return_t IOConnectMethodScalarIStructureO(io_connect_t connect, UInt32 index, IOItemCount scalarInputCount,
                                               IOByteCount* structureSize, ...) {
    if (scalarInputCount > kIoregdMaxScalars || !structureSize) return kIOReturnBadArgument;
    va_list args;
    va_start(args, structureSize);
    std::vector<uint64_t> in = scalarInputs(args, scalarInputCount);
    void* structure = va_arg(args, void*);
    va_end(args);
    if (!structure && *structureSize) return kIOReturnBadArgument;
    std::vector<uint64_t> unused;
    std::vector<uint8_t> out;
    // *structureSize is the capacity going in; the reply's actual size is written back after the
    // copy.
    IOReturn status = callMethod(connect, index, kIoregdShapeScalarIStructureO, in, nullptr, 0, *structureSize, unused, out);
    if (status != kIOReturnSuccess) return status;
    // A reply larger than the caller's buffer is refused rather than cut.
    if (out.size() > *structureSize) return kIOReturnIPCError;
    if (!out.empty()) std::memcpy(structure, out.data(), out.size());
    *structureSize = IOByteCount(out.size());
    return kIOReturnSuccess;
}

kern_return_t IoregdGetProperty(io_registry_entry_t entry, const std::string& key, IoregdProperty& property) {
    std::lock_guard lock(g_mutex);
    Entry* e;
    if (IOReturn status = liveEntry(entry, Kind::Service, e)) return status;
    IoregdWriter w(kIoregdOpGetProperty);
    w.u32(e->remote).str(key);
    Exchange ex;
    exchange(e->link, w, ex);
    if (ex.status != kIOReturnSuccess) return ex.status;
    // A number is read as 64 bits and a string up to one frame long; any other type leaves both
    // fields as they were.
    property.type = IoregdPropertyType(ex.reader.u8());
    if (property.type == kIoregdPropertyNumber) property.number = int64_t(ex.reader.u64());
    if (property.type == kIoregdPropertyString) property.text = ex.reader.str(kIoregdMaxFrame);
    return ex.reader.failed() ? kIOReturnIPCError : kIOReturnSuccess;
}

// Counts every client handle still named, whether service, connection or iterator.
size_t IoregdClientObjectCount() {
    std::lock_guard lock(g_mutex);
    return g_objects.size();
}

// Notification ports. A port has a link of its own; its descriptor is an epoll set of that link's socket, an
// eventfd raised while notifications wait in the port's queue, and a timer that retries the daemon every second
// while the port has no link (no daemon yet, or it went away): on reconnecting, every notification is asked for
// again and the services matching then are delivered as new ones.
struct IONotificationPort {
    struct Subscription {
        IoregdNotificationKind kind;
        IoregdMatching matching;
        IOServiceMatchingCallback callback;
        void* refCon;
        io_iterator_t iterator;
        // 0 means the subscription is not registered on the current link. Dispatch and unsubscribe
        // then ignore it.
        uint32_t remoteId = 0;
    };
    std::shared_ptr<IoregdLink> link;
    int epollFd = -1;
    int eventFd = -1;
    int timerFd = -1;
    // Subscriptions are keyed by their iterator's name, which is also the iterator's
    // notificationId.
    std::map<io_iterator_t, Subscription> subscriptions;
    // Notifications read from the link wait here until dispatch moves them to their iterators.
    std::deque<std::pair<uint32_t, std::vector<uint32_t>>> queue;  // (remote id, handles) not yet dispatched
    CFRunLoopSourceRef source = nullptr;
};

namespace {

void watchLink(IONotificationPortRef port) {
    // The link is given the port's eventfd through SetKeptSignal, and its socket is added to the
    // epoll set, so the port's descriptor becomes readable when frames arrive.
    port->link->SetKeptSignal(port->eventFd);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = port->link->fd();
    epoll_ctl(port->epollFd, EPOLL_CTL_ADD, port->link->fd(), &ev);
}

void armRetry(IONotificationPortRef port, bool on) {
    itimerspec spec{};
    // On, the timer fires after one second and then every second; off, the zeroed spec disarms it.
    if (on) spec.it_value.tv_sec = spec.it_interval.tv_sec = 1;
    timerfd_settime(port->timerFd, 0, &spec, nullptr);
}

void dropLink(IONotificationPortRef port) {
    if (port->link) {
        // The socket is removed from the epoll set before the link is closed, while its descriptor
        // is still open.
        if (port->link->fd() >= 0) epoll_ctl(port->epollFd, EPOLL_CTL_DEL, port->link->fd(), nullptr);
        port->link->Close();
    }
    port->link = nullptr;
    // Old remote ids are cleared, so nothing is sent for them and their notifications are no
    // longer routed.
    for (auto& [iterator, sub] : port->subscriptions) sub.remoteId = 0;
    armRetry(port, true);
}

void raise(IONotificationPortRef port) {
    uint64_t one = 1;
    // The eventfd is non-blocking, so a write that cannot add to the counter fails harmlessly
    // instead of blocking.
    if (write(port->eventFd, &one, 8) < 0) { /* the counter is saturated: already raised */ }
}

// Asks the daemon for one notification; the handles matching now are queued for the first-match kinds.
IOReturn subscribe(IONotificationPortRef port, IONotificationPort::Subscription& sub) {
    IoregdWriter w(kIoregdOpSubscribe);
    w.u8(sub.kind).matching(sub.matching);
    Exchange ex;
    // An unanswered request drops the port's link and arms the retry timer.
    if (!exchange(port->link, w, ex)) {
        dropLink(port);
        return kIOReturnNotResponding;
    }
    if (ex.status != kIOReturnSuccess) return ex.status;
    sub.remoteId = ex.reader.u32();
    std::vector<uint32_t> now = readHandles(ex.reader);
    if (ex.reader.failed()) return kIOReturnIPCError;
    // anything kept while waiting for the reply goes to the queue
    std::vector<uint8_t> body;
    // Notify frames the link kept while it waited for the reply go to the queue, in the order
    // received; other events are discarded.
    while (port->link->HasKeptEvents() && port->link->ReadEvent(body)) {
        IoregdReader r(body.data(), body.size());
        if (r.u16() != kIoregdEvNotify) continue;
        uint32_t id = r.u32();
        port->queue.emplace_back(id, readHandles(r));
    }
    // The current matches are queued under the new remote id. The caller, or dispatch, moves them
    // to the iterator.
    if (!now.empty()) port->queue.emplace_back(sub.remoteId, std::move(now));
    if (!port->queue.empty()) raise(port);
    return kIOReturnSuccess;
}

void reconnect(IONotificationPortRef port) {
    std::string error;
    // Called only when the timer fires with no link. A failed connect leaves the timer armed.
    port->link = IoregdLink::Connect(error);
    if (!port->link) return;
    watchLink(port);
    armRetry(port, false);
    for (auto& [iterator, sub] : port->subscriptions) {
        // This stops at the first subscription that fails, and those after it keep remoteId 0.
        if (subscribe(port, sub) != kIOReturnSuccess) return;
        Entry* it = findObject(iterator);
        // Handles pending from the old link are dropped unreleased, since that daemon is gone, and
        // the iterator moves to the new link.
        if (it) it->link = port->link, it->pending.clear(), it->next = 0;
    }
}

}  // namespace

static void unsubscribe(Entry& iterator) {
    IONotificationPortRef port = iterator.port;
    auto it = port->subscriptions.find(iterator.notificationId);
    if (it == port->subscriptions.end()) return;
    if (port->link && port->link->alive() && it->second.remoteId) {
        IoregdWriter w(kIoregdOpUnsubscribe);
        w.u32(it->second.remoteId);
        // This uses Send rather than SendLater.
        port->link->Send(w.Finish());
    }
    port->subscriptions.erase(it);
}

IONotificationPortRef IONotificationPortCreate(mach_port_t) {
    std::lock_guard lock(g_mutex);
    auto port = std::make_unique<IONotificationPort>();
    port->epollFd = epoll_create1(EPOLL_CLOEXEC);
    port->eventFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    port->timerFd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    // If any of the three descriptors cannot be made, those that were opened are closed and no
    // port is returned.
    if (port->epollFd < 0 || port->eventFd < 0 || port->timerFd < 0) {
        for (int fd : {port->epollFd, port->eventFd, port->timerFd})
            if (fd >= 0) close(fd);
        return nullptr;
    }
    // The eventfd and timer are always watched; the link socket is added only while a link exists.
    for (int fd : {port->eventFd, port->timerFd}) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = fd;
        epoll_ctl(port->epollFd, EPOLL_CTL_ADD, fd, &ev);
    }
    std::string error;
    port->link = IoregdLink::Connect(error);
    if (port->link) watchLink(port.get());
    else armRetry(port.get(), true);
    return port.release();
}

void IONotificationPortDestroy(IONotificationPortRef port) {
    if (!port) return;
    std::lock_guard lock(g_mutex);
    // iterators of this port stay valid handles but hear nothing more
    for (auto& [name, entry] : g_objects)
        if (entry.kind == Kind::Iterator && entry.port == port) entry.port = nullptr, entry.notificationId = 0;
    for (auto& [iterator, sub] : port->subscriptions)
        if (port->link && port->link->alive() && sub.remoteId) {
            IoregdWriter w(kIoregdOpUnsubscribe);
            w.u32(sub.remoteId);
            port->link->Send(w.Finish());
        }
    if (port->link) port->link->Close();
    if (port->source) {
        CFRunLoopSourceInvalidate(port->source);  // leaves every run loop before its descriptor closes
        CFRelease(port->source);
    }
    close(port->epollFd);
    close(port->eventFd);
    close(port->timerFd);
    delete port;
}

// The epoll descriptor stands for the whole port.
int IONotificationPortGetFileDescriptor(IONotificationPortRef port) { return port ? port->epollFd : -1; }

CFRunLoopSourceRef IONotificationPortGetRunLoopSource(IONotificationPortRef port) {
    if (!port) return nullptr;
    std::lock_guard lock(g_mutex);
    if (!port->source)
        port->source = TbxRunLoopSourceCreateWithDescriptor(port->epollFd, [port] { IONotificationPortDispatch(port); });
    return port->source;
}

kern_return_t IoregdAddNotification(IONotificationPortRef port, IoregdNotificationKind kind,
                                    const IoregdMatching& matching, IOServiceMatchingCallback callback, void* refCon,
                                    io_iterator_t* notification) {
    if (!port || !notification) return kIOReturnBadArgument;
    std::lock_guard lock(g_mutex);
    *notification = 0;
    Entry iterator(Kind::Iterator);
    iterator.port = port;
    iterator.link = port->link;
    // The iterator is registered before subscribing, so its name can serve as the subscription
    // key.
    io_iterator_t name = addObject(std::move(iterator));
    IONotificationPort::Subscription sub{kind, matching, callback, refCon, name};
    if (port->link) {
        // A daemon that does not respond is tolerated: the subscription is kept with remoteId 0
        // and renewed on reconnect. Any other failure removes the iterator.
        if (IOReturn status = subscribe(port, sub); status != kIOReturnSuccess && status != kIOReturnNotResponding) {
            g_objects.erase(name);
            return status;
        }
    }
    findObject(name)->notificationId = name;
    port->subscriptions.emplace(name, sub);
    // handles matching now are handed out by the first IOIteratorNext calls: move them from the queue
    for (auto q = port->queue.begin(); q != port->queue.end();) {
        if (sub.remoteId && q->first == sub.remoteId) {
            Entry* it = findObject(name);
            it->pending.insert(it->pending.end(), q->second.begin(), q->second.end());
            q = port->queue.erase(q);
        } else {
            ++q;
        }
    }
    *notification = name;
    return KERN_SUCCESS;
}

void IONotificationPortDispatch(IONotificationPortRef port) {
    if (!port) return;
    std::vector<std::pair<IOServiceMatchingCallback, std::pair<void*, io_iterator_t>>> calls;
    {
        std::lock_guard lock(g_mutex);
        uint64_t counter;
        // The eventfd is drained completely before frames are read.
        while (read(port->eventFd, &counter, 8) == 8) {}
        // A timer tick counts only while there is no link; then a reconnect is tried.
        if (read(port->timerFd, &counter, 8) == 8 && !port->link) reconnect(port);
        // read every frame that has arrived
        while (port->link && port->link->alive()) {
            pollfd p{port->link->fd(), POLLIN, 0};
            // poll with a zero timeout never blocks: the loop ends as soon as no kept event or
            // socket data is waiting.
            if (!port->link->HasKeptEvents() && poll(&p, 1, 0) <= 0) break;
            std::vector<uint8_t> body;
            // A read failure drops the link and arms the retry timer.
            if (!port->link->ReadEvent(body)) {
                dropLink(port);
                break;
            }
            IoregdReader r(body.data(), body.size());
            if (r.u16() != kIoregdEvNotify) continue;
            uint32_t id = r.u32();
            port->queue.emplace_back(id, readHandles(r));
        }
        if (port->link && !port->link->alive()) dropLink(port);
        while (!port->queue.empty()) {
            auto [remoteId, handles] = std::move(port->queue.front());
            port->queue.pop_front();
            // The handles go to the first subscription with this remote id. If its iterator no
            // longer exists, they are released instead.
            for (auto& [iterator, sub] : port->subscriptions) {
                if (sub.remoteId != remoteId) continue;
                Entry* it = findObject(iterator);
                if (!it) break;
                it->pending.insert(it->pending.end(), handles.begin(), handles.end());
                calls.push_back({sub.callback, {sub.refCon, iterator}});
                handles.clear();
                break;
            }
            // Handles claimed above were cleared, so only unclaimed ones are released here.
            releaseRemote(port->link, handles);  // for a notification released meanwhile
        }
    }
    // Callbacks run after the lock is released, once every queued notification has reached its
    // iterator.
    for (auto& [callback, args] : calls)
        if (callback) callback(args.first, args.second);
}
