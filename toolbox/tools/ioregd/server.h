// The daemon's socket server: client links (sessions) with their object handles, notifications and key-event
// watchers, served from one thread with poll().
#pragma once

#include "registry.h"

#include <poll.h>
#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct Session {
    int fd = -1;
    pid_t peer = 0;  // the client process, from the socket
    std::vector<uint8_t> in;
    std::vector<uint8_t> out;
    size_t outStart = 0;
    bool closing = false;  // close once the output is written

    struct Handle {
        bool connection = false;
        std::shared_ptr<Service> service;
    };
    std::unordered_map<uint32_t, Handle> handles;
    uint32_t nextHandle = 1;

    struct Subscription {
        IoregdNotificationKind kind;
        IoregdMatching matching;
    };
    std::unordered_map<uint32_t, Subscription> subscriptions;
    uint32_t nextSubscription = 1;
    std::vector<uint32_t> watchedDevices;  // key events followed
};

// Descriptors served by the daemon's one poll() beside the client links (the keyboard bridge's devices, its udev
// monitor and virtual keyboards): each turn the source names what it waits for, then hears what happened.
class PollSource {
public:
    virtual ~PollSource() = default;
    // Appends the descriptors to wait for, with their events.
    virtual void AddPollFds(std::vector<pollfd>& fds) = 0;
    // The results of this turn for the descriptors it appended, in the same order (count as many).
    virtual void PollReady(const pollfd* fds, size_t count) = 0;
};

class Server {
public:
    explicit Server(Registry& registry);
    ~Server();

    // Serves on the listening socket until Shutdown or a stop signal; signalFd (a signalfd) delivers SIGTERM,
    // SIGINT (stop) and SIGHUP (reload kexts).
    void Run(int listenFd, int signalFd);
    // Objects held for clients: handles, connections and notifications of every session.
    size_t ObjectCount() const;
    size_t SessionCount() const { return sessions_.size(); }

    // Handles one request body for a session, appending the reply to its output (the fuzzer's entry as well).
    void HandleFrame(Session& session, const uint8_t* body, size_t size);

    void Log(const std::string& line);

    // The keyboard bridge's status as a JSON object, when the daemon runs with it (kIoregdOpBridgeStatus).
    std::function<std::string()> bridgeStatus;

    // Adds a source to the poll loop (not owned; it must outlive Run or be removed first).
    void AddPollSource(PollSource* source);
    void RemovePollSource(PollSource* source);

private:
    void accept();
    void shed();
    void readFrom(Session& session);
    void flush(Session& session);
    void send(Session& session, const std::vector<uint8_t>& frame);
    void closeSession(int fd);
    uint32_t addHandle(Session& session, const std::shared_ptr<Service>& service, bool connection);
    void serviceChanged(const std::shared_ptr<Service>& service, bool published);
    void keyEvent(const Device& device, const KeyEvent& event);

    Registry& registry_;
    uid_t owner_;
    std::unordered_map<int, std::unique_ptr<Session>> sessions_;
    bool stop_ = false;
    int listenFd_ = -1;
    // A descriptor held in reserve: given up for a moment at the descriptor limit to take a waiting connection and
    // close it, so that the listening socket does not stay readable and the loop never spins.
    int spareFd_ = -1;
    double acceptPausedUntil_ = 0;  // monotonic seconds; the listener is not polled before (the last resort)
    bool limitLogged_ = false;      // one log line per episode at a limit
    std::vector<PollSource*> pollSources_;
};
