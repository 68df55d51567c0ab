// Real processes: Apple events between them, quitting, session events, a malformed message, a second instance,
// the launch event.
#include "support.h"

#include <toolbox/apple_events.h>
#include <toolbox/carbon_events.h>
#include <toolbox/processes.h>

#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <csignal>
#include <cstring>

namespace {

using namespace proctest;

struct Desc {
    AEDesc d{typeNull, nullptr};
    ~Desc() { AEDisposeDesc(&d); }
};

// Sends class/id to an address; the reply (when waited for) lands in `reply`.
OSErr send(DescType addressType, const void* address, Size size, AEEventClass cls, AEEventID id, AESendMode mode,
           AppleEvent* reply, const char* direct = nullptr, SInt32 timeout = 5 * 60) {
    Desc target, event;
    AECreateDesc(addressType, address, size, &target.d);
    AECreateAppleEvent(cls, id, &target.d, kAutoGenerateReturnID, kAnyTransactionID, &event.d);
    if (direct) AEPutParamPtr(&event.d, keyDirectObject, typeUTF8Text, direct, Size(std::strlen(direct)));
    return AESend(&event.d, reply, mode, kAENormalPriority, timeout, nullptr, nullptr);
}

OSErr sendTo(OSType signature, AEEventClass cls, AEEventID id, AESendMode mode = kAENoReply,
             AppleEvent* reply = nullptr, const char* direct = nullptr) {
    return send(typeApplSignature, &signature, 4, cls, id, mode, reply, direct);
}

SInt32 errorNumber(const AppleEvent& reply) {
    SInt32 number = 0;
    AEGetParamPtr(&reply, keyErrorNumber, typeSInt32, nullptr, &number, 4, nullptr);
    return number;
}

bool hasLine(const fs::path& file, const std::string& line) {
    auto lines = ReadLines(file);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

struct Processes : ::testing::Test {
    TempRoot root;
    fs::path out = root.dir() / "app.txt";
};

TEST_F(Processes, EventsBySignatureAndBySerialNumberWithReplies) {
    Child app(AppArgs("Tst1", out));
    ASSERT_TRUE(WaitForLine(out, "ready"));
    ASSERT_TRUE(WaitForLine(out, "aevt oapp from=0"));  // launched without a launcher: a plain open-application

    Desc reply;
    ASSERT_EQ(sendTo('Tst1', 'test', 'echo', kAEWaitReply, &reply.d, "ping"), noErr);
    char text[16] = {};
    Size size = 0;
    EXPECT_EQ(AEGetParamPtr(&reply.d, keyDirectObject, typeUTF8Text, nullptr, text, sizeof text, &size), noErr);
    EXPECT_EQ(std::string(text, size_t(size)), "ping");
    EXPECT_EQ(errorNumber(reply.d), 0);

    TbxProcessEntry entry;
    ASSERT_EQ(TbxFindProcessBySignature('Tst1', entry), noErr);
    Desc failed, unhandled;
    EXPECT_EQ(send(typeProcessSerialNumber, &entry.psn, sizeof entry.psn, 'test', 'fail', kAEWaitReply, &failed.d),
              noErr);
    EXPECT_EQ(errorNumber(failed.d), -1234);
    EXPECT_EQ(send(typeKernelProcessID, &entry.pid, sizeof entry.pid, 'test', 'none', kAEWaitReply, &unhandled.d),
              noErr);
    EXPECT_EQ(errorNumber(unhandled.d), errAEEventNotHandled);
    EXPECT_TRUE(hasLine(out, "test fail from=0"));
}

TEST_F(Processes, NobodyToSendTo) {
    Desc reply;
    EXPECT_EQ(sendTo('None', kCoreEventClass, kAEQuitApplication), procNotFound);
    ProcessSerialNumber stale{0, 4242};
    EXPECT_EQ(send(typeProcessSerialNumber, &stale, sizeof stale, kCoreEventClass, kAEQuitApplication, kAENoReply,
                   nullptr),
              procNotFound);
    ProcessSerialNumber system{0, kSystemProcess};  // no login window runs in this root
    EXPECT_EQ(send(typeProcessSerialNumber, &system, sizeof system, kCoreEventClass, 'rsdn', 0x71, nullptr),
              procNotFound);
    EXPECT_EQ(send(typeChar, "x", 1, kCoreEventClass, kAEQuitApplication, kAENoReply, nullptr), errAEUnknownAddressType);
    EXPECT_EQ(sendTo('None', kCoreEventClass, kAEQuitApplication, kAEQueueReply, &reply.d), errAEUnknownSendMode);
}

TEST_F(Processes, QuitEventsEndTheApplication) {
    for (AEEventID id : {kAEQuitApplication, kAEQuitAll, kAEPrintDocuments}) {
        std::error_code ec;
        fs::remove(out, ec);
        Child app(AppArgs("Tst1", out));
        ASSERT_TRUE(WaitForLine(out, "ready"));
        TbxProcessEntry entry;
        ASSERT_EQ(TbxFindProcessBySignature('Tst1', entry), noErr);
        // as the uninstaller sends it: by signature, no reply, the interaction flags set
        ASSERT_EQ(sendTo('Tst1', kCoreEventClass, id, kAENoReply | kAEAlwaysInteract | kAECanSwitchLayer), noErr);
        EXPECT_EQ(app.Wait(), 0);
        auto lines = ReadLines(out);
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[lines.size() - 2], "end");
        EXPECT_EQ(lines.back(), "exit hook");
        EXPECT_FALSE(fs::exists(entry.portPath));  // it left the table on its way out
        EXPECT_EQ(TbxFindProcessBySignature('Tst1', entry), procNotFound);
    }
}

TEST_F(Processes, SessionEventsReachTheApplicationTarget) {
    Child app(AppArgs("Tst1", out));
    ASSERT_TRUE(WaitForLine(out, "ready"));
    TbxProcessEntry entry;
    ASSERT_EQ(TbxFindProcessBySignature('Tst1', entry), noErr);
    for (UInt32 kind : {kEventSystemUserSessionDeactivated, kEventSystemUserSessionActivated}) {
        EventRef event;
        CreateEvent(nullptr, kEventClassSystem, kind, 0, kEventAttributeNone, &event);
        EXPECT_EQ(TbxSendEventToProcess(&entry.psn, event), noErr);
        ReleaseEvent(event);
    }
    EXPECT_TRUE(WaitForLine(out, "nested done"));
    auto lines = ReadLines(out);
    auto at = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) - lines.begin(); };
    EXPECT_LT(at("session 11"), at("session 10"));
    EXPECT_LT(at("session 10"), at("nested done"));

    // a quit that arrives while the activation handler runs the loop ends the application loop as well
    EventRef activated;
    CreateEvent(nullptr, kEventClassSystem, kEventSystemUserSessionActivated, 0, kEventAttributeNone, &activated);
    EXPECT_EQ(TbxSendEventToProcess(&entry.psn, activated), noErr);
    ReleaseEvent(activated);
    auto activations = [&] {
        auto now = ReadLines(out);
        return std::count(now.begin(), now.end(), "session 10");
    };
    for (int i = 0; i < 500 && activations() < 2; ++i) ::usleep(10000);
    ASSERT_EQ(activations(), 2);
    EXPECT_EQ(sendTo('Tst1', kCoreEventClass, kAEQuitApplication), noErr);
    EXPECT_EQ(app.Wait(), 0);
    EXPECT_TRUE(hasLine(out, "nested quit"));
    EXPECT_TRUE(hasLine(out, "end"));
}

// Connects straight to a process's port, as a stranger of the same user could.
int connectRaw(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether the peer closed the connection within a few seconds.
bool closedByPeer(int fd) {
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    char c;
    return ::read(fd, &c, 1) == 0;
}

TEST_F(Processes, MalformedMessagesCloseTheConnectionAndNeverCrashTheProcess) {
    Child app(AppArgs("Tst1", out));
    ASSERT_TRUE(WaitForLine(out, "ready"));
    TbxProcessEntry entry;
    ASSERT_EQ(TbxFindProcessBySignature('Tst1', entry), noErr);

    const std::vector<std::vector<UInt8>> messages = {
        {0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0},                    // a body far beyond the limit
        {0, 0, 0, 4, 1, 0, 0x12, 0, 'j', 'u', 'n', 'k'},         // reserved bits set
        {0, 0, 0, 4, 1, 0, 0, 0, 'j', 'u', 'n', 'k'},            // an Apple event that is not one
        {0, 0, 0, 4, 9, 0, 0, 0, 'j', 'u', 'n', 'k'},            // an unknown kind
        {0, 0, 0, 12, 1, 0, 0, 0, 'l', 'i', 's', 't', 0, 0, 0, 4, 0, 0, 0, 0},  // a list, not an event
        {0, 0, 0, 12, 3, 0, 0, 0, 'm', 'a', 'c', 's', 0, 0, 0, 10, 0, 0, 0, 9},  // session event with missing params
    };
    for (size_t i = 0; i < messages.size(); ++i) {
        int fd = connectRaw(entry.portPath);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, messages[i].data(), messages[i].size()), ssize_t(messages[i].size()));
        EXPECT_TRUE(closedByPeer(fd)) << "message " << i;
        ::close(fd);
    }
    // a sender that gives up halfway
    int fd = connectRaw(entry.portPath);
    ASSERT_EQ(::write(fd, "\0\0\0\x40\x01\0\0\0aevt", 12), 12);
    ::close(fd);

    Desc reply;
    ASSERT_EQ(sendTo('Tst1', 'test', 'echo', kAEWaitReply, &reply.d, "still here"), noErr);
    EXPECT_EQ(errorNumber(reply.d), 0);
    EXPECT_FALSE(hasLine(out, "session 10"));
}

TEST_F(Processes, SecondInstanceWithTheSameSignatureQuitsAtOnce) {
    Child first(AppArgs("PCxa", out, {"--single"}));
    ASSERT_TRUE(WaitForLine(out, "ready"));
    fs::path out2 = root.dir() / "second.txt";
    Child second(AppArgs("PCxa", out2, {"--single"}));
    EXPECT_EQ(second.Wait(), 0);
    EXPECT_EQ(ReadLines(out2), (std::vector<std::string>{"duplicate", "exit hook"}));
    Desc reply;
    ASSERT_EQ(sendTo('PCxa', 'test', 'echo', kAEWaitReply, &reply.d, "first"), noErr);
    EXPECT_EQ(errorNumber(reply.d), 0);
}

TEST_F(Processes, LaunchedApplicationGetsTheLauncherEventFirst) {
    std::vector<std::string> environment;
    ASSERT_EQ(TbxPrepareLaunchEvent({"/Users/me/One.txt", "/Users/me/Two.txt"}, environment), noErr);
    ASSERT_EQ(environment.size(), 1u);  // not registered: no launcher serial
    Child app(AppArgs("Tst1", out), environment);
    ASSERT_TRUE(WaitForLine(out, "aevt odoc", 10, true));
    auto lines = ReadLines(out);
    EXPECT_EQ(lines[1], "aevt odoc from=0 docs=2 /Users/me/One.txt /Users/me/Two.txt");
    EXPECT_FALSE(hasLine(out, "aevt oapp from=0"));
    EXPECT_TRUE(fs::is_empty(root.dir() / "private/var/run/tbx/launch"));  // taken by the application
}

TEST_F(Processes, RegisteredSenderIsKnownAndAnUnansweredWaitTimesOut) {
    Child app(AppArgs("Tst1", out));
    ASSERT_TRUE(WaitForLine(out, "ready"));
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    pid_t sender = ::fork();
    if (sender == 0) {
        // a registered process that sends, then never looks at its own queue
        TbxProcessRegistration registration;
        registration.signature = 'Sndr';
        registration.name = "Sender";
        if (TbxRegisterProcess(registration) != noErr) ::_exit(10);
        ProcessSerialNumber self;
        GetCurrentProcess(&self);
        Desc reply;
        if (sendTo('Tst1', 'test', 'echo', kAEWaitReply, &reply.d, "hi") != noErr) ::_exit(11);
        UInt32 serial = self.lowLongOfPSN;
        if (::write(pipeFds[1], &serial, 4) != 4) ::_exit(12);
        ::sleep(30);
        ::_exit(0);
    }
    UInt32 senderSerial = 0;
    ASSERT_EQ(::read(pipeFds[0], &senderSerial, 4), 4);
    EXPECT_TRUE(hasLine(out, "test echo from=" + std::to_string(senderSerial)));

    Desc reply;
    double start = TbxMonotonicSeconds();
    EXPECT_EQ(send(typeApplSignature, "rdnS", 0, 'test', 'echo', kAEWaitReply, &reply.d), errAEUnknownAddressType);
    OSType signature = 'Sndr';
    EXPECT_EQ(send(typeApplSignature, &signature, 4, 'test', 'echo', kAEWaitReply, &reply.d, nullptr, 30),
              errAETimeout);
    double took = TbxMonotonicSeconds() - start;
    EXPECT_GE(took, 0.45);
    EXPECT_LT(took, 3.0);
    ::kill(sender, SIGKILL);
    ::waitpid(sender, nullptr, 0);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}

TEST_F(Processes, SendersHoldingHalfFramesDoNotStarveTheOthers) {
    Child app(AppArgs("Tst1", out));
    ASSERT_TRUE(WaitForLine(out, "ready"));
    TbxProcessEntry entry;
    ASSERT_EQ(TbxFindProcessBySignature('Tst1', entry), noErr);
    // two careless senders each open many connections and send only the start of a frame, then hold them
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    std::vector<pid_t> hogs;
    for (int h = 0; h < 2; ++h) {
        pid_t hog = ::fork();
        if (hog == 0) {
            // the application closes the connections beyond its share at any moment: a write to one of those
            // fails, it must not end the hog
            ::signal(SIGPIPE, SIG_IGN);
            int opened = 0;
            for (int i = 0; i < 60; ++i) {
                int fd = connectRaw(entry.portPath);
                if (fd < 0) continue;
                ++opened;
                (void)!::send(fd, "\0\0\0\x40\x01", 5, MSG_NOSIGNAL);
            }
            if (::write(pipeFds[1], &opened, sizeof opened) != sizeof opened) ::_exit(1);
            ::sleep(30);
            ::_exit(0);
        }
        hogs.push_back(hog);
    }
    ::close(pipeFds[1]);  // a hog that ends early ends the read below instead of leaving it waiting
    for (size_t h = 0; h < hogs.size(); ++h) {
        int opened = 0;
        ASSERT_EQ(::read(pipeFds[0], &opened, sizeof opened), ssize_t(sizeof opened));
        EXPECT_EQ(opened, 60);
    }
    // a burst of events from another sender, each answered at once
    double start = TbxMonotonicSeconds();
    for (int i = 0; i < 40; ++i) {
        Desc reply;
        ASSERT_EQ(sendTo('Tst1', 'test', 'echo', kAEWaitReply, &reply.d, "through"), noErr) << "event " << i;
        EXPECT_EQ(errorNumber(reply.d), 0);
    }
    EXPECT_LT(TbxMonotonicSeconds() - start, 5.0);
    for (pid_t hog : hogs) {
        ::kill(hog, SIGKILL);
        ::waitpid(hog, nullptr, 0);
    }
    ::close(pipeFds[0]);
}

// One sender's events are handled in the order it sent them, even when a later connection's frame is whole before
// an earlier one's: the session deactivation sent first, in two pieces, still comes before the activation.
TEST_F(Processes, OneSendersEventsArriveInTheOrderItSentThem) {
    Child app(AppArgs("Tst1", out));
    ASSERT_TRUE(WaitForLine(out, "ready"));
    TbxProcessEntry entry;
    ASSERT_EQ(TbxFindProcessBySignature('Tst1', entry), noErr);
    auto sessionFrame = [](UInt8 kind) {
        return std::vector<UInt8>{0, 0, 0, 12, 3, 0, 0, 0, 'm', 'a', 'c', 's', 0, 0, 0, kind, 0, 0, 0, 0};
    };
    std::vector<UInt8> first = sessionFrame(UInt8(kEventSystemUserSessionDeactivated));
    std::vector<UInt8> second = sessionFrame(UInt8(kEventSystemUserSessionActivated));
    int early = connectRaw(entry.portPath);
    ASSERT_GE(early, 0);
    ASSERT_EQ(::write(early, first.data(), 10), 10);  // the header and the start of the body
    int late = connectRaw(entry.portPath);
    ASSERT_GE(late, 0);
    ASSERT_EQ(::write(late, second.data(), second.size()), ssize_t(second.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(hasLine(out, "session 10")) << "the later event waits for the earlier one";
    ASSERT_EQ(::write(early, first.data() + 10, first.size() - 10), ssize_t(first.size() - 10));
    EXPECT_TRUE(WaitForLine(out, "nested done"));
    auto lines = ReadLines(out);
    auto at = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) - lines.begin(); };
    EXPECT_LT(at("session 11"), at("session 10"));
    ::close(early);
    ::close(late);
}

}  // namespace
