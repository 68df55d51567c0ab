// The program's side of the control channel: the socket, its connections, and the built-in commands.
#include "channel_internal.h"

#include <toolbox/display.h>
#include <toolbox/errors.h>
#include <toolbox/root.h>
#include <toolbox/runloop.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

using nlohmann::json;

namespace {

// Once a connection's buffered, unanswered input passes this limit of 1 MiB, the connection is
// closed.
constexpr size_t kMaxRequestBytes = 1 << 20;

// The state of one connection: the run-loop item that watches its descriptor, and the bytes
// received but not yet split into lines.
struct Connection {
    TbxRunLoopItemID source = kTbxNoRunLoopItem;
    std::string input;
    // The peer has closed its side: the requests already received are still answered (a wait-idle when the
    // program next waits), then the connection is closed.
    bool ended = false;
};

// The channel's state, kept in one process-wide instance. Connections are keyed by descriptor.
// idleWaiters holds the descriptors whose wait-idle reply is held back until
// TbxControlChannelIdle.
struct Server {
    int listenFd = -1;
    TbxRunLoopItemID listenSource = kTbxNoRunLoopItem;
    std::string path;
    std::map<int, Connection> connections;
    std::vector<int> idleWaiters;
    // Commands the program registers. handleLine looks them up before the built-ins, so a
    // registered name takes over a built-in of the same name.
    std::map<std::string, std::function<void(const json&, json&)>> commands;
    std::function<std::vector<TbxWindowReport>()> windowReporter;
    std::function<void(void*, std::vector<TbxControlReport>&)> controlReporter;
    bool atexitRegistered = false;
    // The scripted pointer: where the last queued mouse event put it (mouse-move steps start there), whether a
    // mouse-down holds the button, and the modifiers held with it until mouse-up.
    bool pointerQueued = false;
    Point pointer{0, 0};
    bool buttonHeld = false;
    UInt16 heldModifiers = 0;
};

// A function-local static, built on first use, so every function here shares one state.
Server& server() {
    static Server s;
    return s;
}

// Removes every trace of the descriptor: its run-loop watch, its buffered input, any pending
// wait-idle, and the descriptor itself. A descriptor that is not open here is ignored, so a second
// close of the same one does nothing.
void closeConnection(int fd) {
    Server& s = server();
    auto it = s.connections.find(fd);
    if (it == s.connections.end()) return;
    TbxRunLoopRemove(it->second.source);
    s.connections.erase(it);
    std::erase(s.idleWaiters, fd);
    ::close(fd);
}

// Writes the whole line. Each time the non-blocking socket is full, it waits up to 2 s for room.
// Any other failure, or a wait that times out, closes the connection. Callers must therefore look
// the descriptor up again before using it after a reply.
void sendReply(int fd, const json& reply) {
    std::string line = reply.dump() + "\n";
    size_t done = 0;
    while (done < line.size()) {
        ssize_t n = ::send(fd, line.data() + done, line.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 2000) > 0) continue;
        }
        closeConnection(fd);
        return;
    }
}

// The shape of every refusal. handleLine adds "ok": true only to replies that lack "ok", so a
// failure keeps false.
json failure(const std::string& message) { return json{{"ok", false}, {"error", message}}; }

// Numbers may come as JSON numbers or as text; anything else is refused.
bool readInt(const json& request, const char* key, long* out, bool required = true) {
    // A missing key succeeds only when the key is optional, and then *out keeps the caller's
    // default. A present key must be a JSON integer; any other type fails.
    auto it = request.find(key);
    if (it == request.end()) return !required;
    if (it->is_number_integer()) {
        *out = it->get<long>();
        return true;
    }
    return false;
}

bool readPoint(const json& request, const char* hKey, const char* vKey, Point* out) {
    long h = 0, v = 0;
    // Both coordinates are required. They must lie inside the screen with the right and bottom
    // edges excluded; on a screen 1024 wide, x = 1024 is refused.
    if (!readInt(request, hKey, &h) || !readInt(request, vKey, &v)) return false;
    Rect screen = TbxScreenBounds();
    if (h < screen.left || h >= screen.right || v < screen.top || v >= screen.bottom) return false;
    *out = Point{short(v), short(h)};
    return true;
}

// Modifiers are optional. A missing or non-integer value leaves mods at 0, and only the low 16
// bits reach the event.
UInt16 requestModifiers(const json& request) {
    long mods = 0;
    readInt(request, "modifiers", &mods, false);
    return UInt16(mods);
}

// Every mouse event this file queues goes through here, so server().pointer always follows the
// last queued position, which moveInSteps and mouse-up start from.
void queueMouse(TbxInputKind kind, Point where, UInt16 modifiers) {
    TbxInputEvent event;
    event.kind = kind;
    event.where = where;
    event.modifiers = modifiers;
    TbxQueueInput(event);
    server().pointer = where;
    server().pointerQueued = true;
}

// Where the next moves start: the last queued position, else the screen's centre, where the pointer starts.
Point lastPointer() {
    const Server& s = server();
    if (s.pointerQueued) return s.pointer;
    Rect screen = TbxScreenBounds();
    // Point is vertical first, so a screen with bottom 768 and right 1024 gives v = 384 and h =
    // 512.
    return Point{short(screen.bottom / 2), short(screen.right / 2)};
}

// A modifiers-only event. It presses the modifiers before a key or a release and lets them go
// again with 0.
void queueModifiers(UInt16 modifiers) {
    TbxInputEvent event;
    event.kind = TbxInputKind::Modifiers;
    event.modifiers = modifiers;
    TbxQueueInput(event);
}

// The pieces of every scripted press: the move onto the point and the press; moves in even steps from the last
// position; the release, which lets the modifiers go.
void pressAt(Point where, UInt16 modifiers) {
    // The move is queued first, so the press lands where the program last saw the pointer.
    queueMouse(TbxInputKind::MouseMove, where, modifiers);
    queueMouse(TbxInputKind::MouseDown, where, modifiers);
}

// Steps count from 1, so the start point is not queued again and the last step lands exactly on
// the target. Multiplying before dividing keeps each point on the line without accumulated
// rounding: from h 0 to 100 in 4 steps gives 25, 50, 75 and 100.
void moveInSteps(Point to, long steps, UInt16 modifiers) {
    Point from = lastPointer();
    for (long i = 1; i <= steps; ++i) {
        Point p{short(from.v + (to.v - from.v) * i / steps), short(from.h + (to.h - from.h) * i / steps)};
        queueMouse(TbxInputKind::MouseMove, p, modifiers);
    }
}

// A modifiers release is queued only when modifiers were held. Clearing the held state afterwards
// lets the next mouse-down be accepted.
void releaseAt(Point where, UInt16 modifiers) {
    queueMouse(TbxInputKind::MouseUp, where, modifiers);
    if (modifiers) queueModifiers(0);
    server().buttonHeld = false;
    server().heldModifiers = 0;
}

bool readSteps(const json& request, long* steps) {
    // When steps is absent, the caller's default stays and is not range-checked. When present, it
    // must be an integer from 1 to 10000.
    return readInt(request, "steps", steps, false) && *steps >= 1 && *steps <= 10000;
}

// Press and release at one point, with no moves in between. On success the reply stays empty and
// handleLine marks it ok.
void commandClick(const json& request, json& reply) {
    Point where;
    if (!readPoint(request, "x", "y", &where)) {
        reply = failure("click needs x and y on the screen");
        return;
    }
    UInt16 mods = requestModifiers(request);
    pressAt(where, mods);
    releaseAt(where, mods);
}

void commandDrag(const json& request, json& reply) {
    Point from, to;
    // The default when the request gives no steps: ten even moves from the first point to the
    // second.
    long steps = 10;
    if (!readPoint(request, "x1", "y1", &from) || !readPoint(request, "x2", "y2", &to) || !readSteps(request, &steps)) {
        reply = failure("drag needs x1 y1 x2 y2 on the screen and 1 to 10000 steps");
        return;
    }
    UInt16 mods = requestModifiers(request);
    pressAt(from, mods);
    moveInSteps(to, steps, mods);
    releaseAt(to, mods);
}

// A drag in parts: the button stays down between mouse-down and mouse-up, so the program can be looked at (a
// screenshot, the window list) while it tracks.
void commandMouseDown(const json& request, json& reply) {
    Point where;
    // The point is checked before the held state, so a bad point is reported even while the button
    // is down.
    if (!readPoint(request, "x", "y", &where)) {
        reply = failure("mouse-down needs x and y on the screen");
        return;
    }
    Server& s = server();
    if (s.buttonHeld) {
        reply = failure("the button is already down (mouse-up first)");
        return;
    }
    // The modifiers are stored so that later mouse-move and mouse-up requests carry them until the
    // release.
    s.heldModifiers = requestModifiers(request);
    s.buttonHeld = true;
    pressAt(where, s.heldModifiers);
}

void commandMouseMove(const json& request, json& reply) {
    Point to;
    // One step unless the request asks for more. The pointer may also move with the button up; the
    // held modifiers are then 0.
    long steps = 1;
    if (!readPoint(request, "x", "y", &to) || !readSteps(request, &steps)) {
        reply = failure("mouse-move needs x and y on the screen and 1 to 10000 steps");
        return;
    }
    moveInSteps(to, steps, server().heldModifiers);
}

void commandMouseUp(const json& request, json& reply) {
    // Without x and y, the button is released where the pointer last was. With both, a move to the
    // point is queued before the release. Giving only one of them is refused by readPoint.
    Point where = lastPointer();
    bool moved = request.contains("x") || request.contains("y");
    if (moved && !readPoint(request, "x", "y", &where)) {
        reply = failure("mouse-up needs x and y on the screen, or neither");
        return;
    }
    Server& s = server();
    if (!s.buttonHeld) {
        reply = failure("mouse-up needs a mouse-down first");
        return;
    }
    if (moved) queueMouse(TbxInputKind::MouseMove, where, s.heldModifiers);
    releaseAt(where, s.heldModifiers);
}

void commandKey(const json& request, json& reply) {
    auto it = request.find("key");
    UInt8 code = 0, ch = 0;
    UInt16 keyMods = 0;
    // A key name can bring its own modifiers, and these are combined with the request's. The
    // character then comes from the key code under those modifiers, whenever TbxCharForKeyCode
    // gives a nonzero one.
    if (it == request.end() || !it->is_string() || !TbxKeyFromName(it->get<std::string>(), &code, &ch, &keyMods)) {
        reply = failure("unknown key");
        return;
    }
    UInt16 mods = UInt16(requestModifiers(request) | keyMods);
    if (UInt8 mapped = TbxCharForKeyCode(code, mods)) ch = mapped;
    // The modifiers are pressed before the key-down/key-up pair and released after it, so the
    // program sees them held during the key.
    if (mods) queueModifiers(mods);
    TbxInputEvent event;
    event.modifiers = mods;
    event.keyCode = code;
    event.charCode = ch;
    event.kind = TbxInputKind::KeyDown;
    TbxQueueInput(event);
    event.kind = TbxInputKind::KeyUp;
    TbxQueueInput(event);
    if (mods) queueModifiers(0);
}

void commandScreenshot(const json& request, json& reply) {
    auto it = request.find("path");
    // The path must be a non-empty string beginning with '/'. Relative paths are refused before
    // anything is written.
    if (it == request.end() || !it->is_string() || it->get<std::string>().empty() ||
        it->get<std::string>()[0] != '/') {
        reply = failure("screenshot needs an absolute path");
        return;
    }
    OSErr err = TbxSaveScreenPng(it->get<std::string>());
    if (err != noErr) reply = failure("cannot write the screenshot (" + TbxErrorText(err) + ")");
}

void commandFocus(const json& request, json& reply) {
    auto it = request.find("in");
    // The request must give a JSON boolean; true queues a focus-in event and false a focus-out
    // event.
    if (it == request.end() || !it->is_boolean()) {
        reply = failure("focus needs \"in\": true or false");
        return;
    }
    TbxInputEvent event;
    event.kind = it->get<bool>() ? TbxInputKind::FocusIn : TbxInputKind::FocusOut;
    TbxQueueInput(event);
}

json rectJson(const Rect& r) {
    json rect = json::object();
    rect["top"] = r.top;
    rect["left"] = r.left;
    rect["bottom"] = r.bottom;
    rect["right"] = r.right;
    return rect;
}

// The report of every window with its controls. Built member by member: a braced list would copy each value once
// more, which for a window of a hundred controls is most of the request's time.
void commandWindows(const json&, json& reply) {
    // The reply always has a "windows" array, and it is empty when no window reporter is set.
    json& windows = reply["windows"] = json::array();
    Server& s = server();
    if (!s.windowReporter) return;
    for (const TbxWindowReport& w : s.windowReporter()) {
        json& window = windows.emplace_back(json::object());
        window["handle"] = w.handle;
        window["title"] = w.title;
        window["kind"] = w.kind;
        window["class"] = w.windowClass;
        window["structure"] = rectJson(w.structure);
        window["content"] = rectJson(w.content);
        window["visible"] = w.visible;
        window["hilited"] = w.hilited;
        window["sheetParent"] = w.sheetParent;
        json& controls = window["controls"] = json::array();
        for (const TbxControlReport& c : w.controls) {
            json& control = controls.emplace_back(json::object());
            control["handle"] = c.handle;
            control["parent"] = c.parent;
            control["signature"] = c.signature;
            control["id"] = c.id;
            control["kind"] = c.kind;
            control["value"] = c.value;
            control["minimum"] = c.minimum;
            control["maximum"] = c.maximum;
            control["highlight"] = c.highlight;
            control["visible"] = c.visible;
            control["active"] = c.active;
            control["title"] = c.title;
            control["bounds"] = rectJson(c.bounds);
        }
    }
}

// Runs one request line; false when the reply waits (wait-idle).
bool handleLine(int fd, const std::string& line) {
    // Parsing without exceptions: a malformed line gives a discarded value, which is answered with
    // a refusal rather than ending the program.
    json request = json::parse(line, nullptr, false);
    if (request.is_discarded() || !request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
        sendReply(fd, failure("a request is one JSON object with \"cmd\""));
        return true;
    }
    std::string cmd = request["cmd"].get<std::string>();
    // A wait-idle gets no reply here. Its descriptor is queued, and TbxControlChannelIdle answers
    // it when the program next waits.
    if (cmd == "wait-idle") {
        server().idleWaiters.push_back(fd);
        return false;
    }
    json reply = json::object();
    // Built once, on the first request that gets this far.
    static const std::map<std::string, void (*)(const json&, json&)> builtins = {
        {"click", commandClick},           {"drag", commandDrag},           {"key", commandKey},
        {"mouse-down", commandMouseDown},  {"mouse-move", commandMouseMove}, {"mouse-up", commandMouseUp},
        {"screenshot", commandScreenshot}, {"focus", commandFocus},         {"windows", commandWindows},
    };
    Server& s = server();
    if (auto it = s.commands.find(cmd); it != s.commands.end()) {
        it->second(request, reply);
    } else if (auto builtin = builtins.find(cmd); builtin != builtins.end()) {
        builtin->second(request, reply);
    } else {
        reply = failure("unknown command \"" + cmd + "\"");
    }
    // Handlers that refuse set "ok": false through failure(). Any reply without "ok" counts as a
    // success.
    if (!reply.contains("ok")) reply["ok"] = true;
    sendReply(fd, reply);
    return true;
}

bool waitsForIdle(int fd) {
    const std::vector<int>& waiters = server().idleWaiters;
    return std::find(waiters.begin(), waiters.end(), fd) != waiters.end();
}

// A connection whose peer has ended its side closes once nothing is left to answer on it.
void closeIfFinished(int fd) {
    auto it = server().connections.find(fd);
    if (it != server().connections.end() && it->second.ended && !waitsForIdle(fd)) closeConnection(fd);
}

// First drains the non-blocking socket, then runs each complete line. The connection is looked up
// again on every pass, because a reply that fails to send closes it and erases its entry.
void readConnection(int fd) {
    Server& s = server();
    char buffer[4096];
    for (;;) {
        auto it = s.connections.find(fd);
        if (it == s.connections.end()) return;
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            it->second.input.append(buffer, size_t(n));
            // The limit counts all buffered bytes, not one line, so a peer that sends faster than
            // lines are answered is also cut off.
            if (it->second.input.size() > kMaxRequestBytes) {
                closeConnection(fd);
                return;
            }
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n < 0) {  // a broken connection: nobody reads the answers
            closeConnection(fd);
            return;
        }
        // The end of the stream (a half-close after the last request): every complete request that came before
        // it is still answered; nothing more is read.
        it->second.ended = true;
        // The descriptor is no longer watched, so the run loop stops reporting the end of the
        // stream. The entry itself stays until its answers are out.
        TbxRunLoopRemove(it->second.source);
        it->second.source = kTbxNoRunLoopItem;
        break;
    }
    for (;;) {
        auto it = s.connections.find(fd);
        if (it == s.connections.end()) return;
        size_t newline = it->second.input.find('\n');
        // An unfinished last line stays in input until more bytes arrive.
        if (newline == std::string::npos) break;
        std::string line = it->second.input.substr(0, newline);
        // The line is removed from the buffer before it runs, because handleLine may close the
        // connection and invalidate it.
        it->second.input.erase(0, newline + 1);
        handleLine(fd, line);
    }
    // Closes here only if the peer has ended and no wait-idle reply is pending. Otherwise
    // TbxControlChannelIdle closes it later.
    closeIfFinished(fd);
}

bool samePeerUser(int fd) {
    ucred cred{};
    socklen_t length = sizeof cred;
    // SO_PEERCRED gives the credentials of the process that connected; only the same user id is
    // accepted.
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0 && cred.uid == ::getuid();
}

// Accepts until accept4 fails. On the non-blocking listener this includes the point where no
// connection is pending. Connections from other users are closed at once.
void acceptConnections() {
    Server& s = server();
    for (;;) {
        int fd = ::accept4(s.listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        if (!samePeerUser(fd)) {
            ::close(fd);
            continue;
        }
        TbxControlChannelAdopt(fd);
    }
}

// TbxControlChannelStop also calls this and then clears path, so the call at exit afterwards finds
// nothing to remove.
void removeSocketAtExit() {
    Server& s = server();
    if (!s.path.empty()) ::unlink(s.path.c_str());
}

}  // namespace

void TbxControlChannelAdopt(int fd) {
    Connection& c = server().connections[fd];
    // The callback receives the ready descriptor, so one lambda serves every connection.
    c.source = TbxRunLoopAddDescriptor(fd, POLLIN, [](int ready, short) { readConnection(ready); });
}

std::string TbxControlChannelPath(pid_t pid) {
    // One socket per process, named after its pid, in the gui folder of the run directory, which
    // is also what clients compute.
    return (TbxRunDir("gui") / (std::to_string(pid) + ".sock")).string();
}

bool TbxControlChannelStart() {
    Server& s = server();
    // Calling start again while already listening does nothing and reports success.
    if (s.listenFd >= 0) return true;
    std::string path = TbxControlChannelPath(::getpid());
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::filesystem::create_directories(folder, ec);
    ::chmod(folder.c_str(), 0700);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        std::fprintf(stderr, "tbx: control channel path too long: %s\n", path.c_str());
        return false;
    }
    // The socket is bound under a name of its own and renamed into place once it listens: a client that finds
    // the channel's path can connect at once (between bind and listen it would be refused). The rename also
    // replaces a socket left by an earlier process with our pid.
    const std::string bindPath = path + ".new";
    if (bindPath.size() >= sizeof address.sun_path) {
        std::fprintf(stderr, "tbx: control channel path too long: %s\n", bindPath.c_str());
        return false;
    }
    std::memcpy(address.sun_path, bindPath.c_str(), bindPath.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ::unlink(bindPath.c_str());  // left by an earlier process with our pid that ended before its rename
    // A umask of 0077 makes bind create the socket file readable and writable by its owner only.
    // The old mask is restored right after.
    mode_t oldMask = ::umask(0077);
    int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::umask(oldMask);
    // If bind, listen or rename fails, the temporary name is removed and the socket closed. The
    // message shows errno from the call that failed.
    if (bound != 0 || ::listen(fd, SOMAXCONN) != 0 || ::rename(bindPath.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "tbx: cannot open the control channel %s: %s\n", path.c_str(), std::strerror(errno));
        ::unlink(bindPath.c_str());
        ::close(fd);
        return false;
    }
    s.listenFd = fd;
    s.path = path;
    s.listenSource = TbxRunLoopAddDescriptor(fd, POLLIN, [](int, short) { acceptConnections(); });
    // Registered at most once per process, even across repeated stops and starts.
    if (!s.atexitRegistered) {
        s.atexitRegistered = true;
        std::atexit(removeSocketAtExit);
    }
    return true;
}

void TbxControlChannelStop() {
    Server& s = server();
    std::vector<int> open;
    // The descriptors are copied out first, because closeConnection erases from the map being
    // walked.
    for (const auto& [fd, c] : s.connections) open.push_back(fd);
    for (int fd : open) closeConnection(fd);
    if (s.listenFd >= 0) {
        TbxRunLoopRemove(s.listenSource);
        ::close(s.listenFd);
        s.listenFd = -1;
        removeSocketAtExit();
        s.path.clear();
    }
}

void TbxControlChannelIdle() {
    Server& s = server();
    if (s.idleWaiters.empty()) return;
    std::vector<int> waiters;
    // The list is swapped out first, because a failed reply calls closeConnection, which erases
    // from idleWaiters while it would be iterated.
    waiters.swap(s.idleWaiters);
    for (int fd : waiters)
        if (server().connections.count(fd)) sendReply(fd, json{{"ok", true}});  // not closed by a failed reply
    // A second pass closes the connections whose peer had ended and that now have nothing left to
    // answer.
    for (int fd : waiters) closeIfFinished(fd);
}

void TbxSetWindowReporter(std::function<std::vector<TbxWindowReport>()> reporter) {
    server().windowReporter = std::move(reporter);
}

void TbxSetControlReporter(std::function<void(void*, std::vector<TbxControlReport>&)> reporter) {
    server().controlReporter = std::move(reporter);
}

void TbxReportControls(void* window, std::vector<TbxControlReport>& controls) {
    // Does nothing when no control reporter is set, leaving controls as the caller passed it.
    if (server().controlReporter) server().controlReporter(window, controls);
}

void TbxRegisterControlCommand(const std::string& name, std::function<void(const json&, json&)> handler) {
    // Registering a name again replaces the earlier handler.
    server().commands[name] = std::move(handler);
}
