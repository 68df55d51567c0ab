// The request decoder refuses every frame it cannot take whole; what it accepts it reads back exactly. A client
// link takes frames apart however they arrive: several in one read, one in several reads.
#include "ioregd_link.h"
#include "ioregd_protocol.h"
#include "ioregd_socket.h"
#include "support/world.h"

#include <toolbox/root.h>

#include <gtest/gtest.h>

#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace {

// Finish yields a frame that starts with a 4-byte length; the decoder takes only what follows it,
// which begins with the 2-byte op.
std::vector<uint8_t> body(IoregdWriter& w) {
    const std::vector<uint8_t>& frame = w.Finish();
    return std::vector<uint8_t>(frame.begin() + 4, frame.end());
}

TEST(IoregdProtocol, CallMethodRoundTrip) {
    uint8_t table[256];
    // A reversed table, so the first and last bytes show that the structure comes back in order:
    // structure[0] is 255 and structure[255] is 0.
    for (int i = 0; i < 256; ++i) table[i] = uint8_t(255 - i);
    IoregdWriter w(kIoregdOpCallMethod);
    // Fields in order: handle 7, selector 3, shape, two count-prefixed scalars, the requested
    // output count, then the structure. `uint64_t(-1)` checks that all 64 bits survive.
    w.u32(7).u32(3).u8(kIoregdShapeScalarIStructureI).u32(2).u64(11).u64(uint64_t(-1)).u32(0).bytes(table, 256);
    std::vector<uint8_t> b = body(w);
    IoregdRequest rq;
    ASSERT_TRUE(IoregdDecodeRequest(b.data(), b.size(), rq));
    EXPECT_EQ(rq.op, kIoregdOpCallMethod);
    EXPECT_EQ(rq.handle, 7u);
    EXPECT_EQ(rq.number, 3u);
    EXPECT_EQ(rq.flag, kIoregdShapeScalarIStructureI);
    EXPECT_EQ(rq.scalars, (std::vector<uint64_t>{11, uint64_t(-1)}));
    ASSERT_EQ(rq.structure.size(), 256u);
    EXPECT_EQ(rq.structure[0], 255);
    EXPECT_EQ(rq.structure[255], 0);
}

// The product is left unset, and it must decode as absent rather than as zero.
TEST(IoregdProtocol, MatchingRoundTrip) {
    IoregdMatching m{"zanthe_TavlinQuor5", 0x7A5C, std::nullopt};
    IoregdWriter w(kIoregdOpSubscribe);
    w.u8(kIoregdNotifyTerminated).matching(m);
    std::vector<uint8_t> b = body(w);
    IoregdRequest rq;
    ASSERT_TRUE(IoregdDecodeRequest(b.data(), b.size(), rq));
    EXPECT_EQ(rq.matching.className, "zanthe_TavlinQuor5");
    EXPECT_EQ(rq.matching.vendor, 0x7A5Cu);
    EXPECT_FALSE(rq.matching.product.has_value());
}

TEST(IoregdProtocol, RefusesMalformedFrames) {
    struct Case {
        const char* what;
        std::vector<uint8_t> body;
    };
    // Builds fields with an op-0 writer and drops its first 6 bytes (the 4-byte length and the
    // 2-byte op), so that withOp can put each case's own op in front.
    auto frame = [](auto build) {
        IoregdWriter w(0);
        build(w);
        const std::vector<uint8_t>& f = w.Finish();
        return std::vector<uint8_t>(f.begin() + 6, f.end());  // fields only; the op is written by the case
    };
    // The op is copied in host byte order as two bytes.
    auto withOp = [](uint16_t op, std::vector<uint8_t> fields) {
        std::vector<uint8_t> b(2);
        std::memcpy(b.data(), &op, 2);
        b.insert(b.end(), fields.begin(), fields.end());
        return b;
    };
    // Each case stops short or says too much. A status with one extra byte, shape 9, a scalar
    // count of 1000 with no scalars, an output of 1 << 30 bytes, a 200-byte string in a short
    // frame, and 0x40000000 handles to release are all refused, as is notification kind 0.
    std::vector<Case> cases = {
        {"empty", {}},
        {"one byte", {1}},
        {"unknown operation", withOp(999, {})},
        {"truncated open", withOp(kIoregdOpOpen, frame([](IoregdWriter& w) { w.u32(1); }))},
        {"trailing bytes", withOp(kIoregdOpStatus, {0})},
        {"bad shape", withOp(kIoregdOpCallMethod, frame([](IoregdWriter& w) { w.u32(1).u32(0).u8(9).u32(0).u32(0).u32(0); }))},
        {"too many scalars", withOp(kIoregdOpCallMethod, frame([](IoregdWriter& w) { w.u32(1).u32(0).u8(1).u32(1000); }))},
        {"structure output too large",
         withOp(kIoregdOpCallMethod, frame([](IoregdWriter& w) { w.u32(1).u32(0).u8(3).u32(0).u32(1u << 30).u32(0); }))},
        {"string longer than its frame", withOp(kIoregdOpGetProperty, frame([](IoregdWriter& w) { w.u32(1).u32(200); }))},
        {"release count beyond the frame", withOp(kIoregdOpRelease, frame([](IoregdWriter& w) { w.u32(0x40000000); }))},
        {"bad notification kind", withOp(kIoregdOpSubscribe, frame([](IoregdWriter& w) { w.u8(0).matching({}); }))},
    };
    // A fresh request each time, so that no case sees fields a previous decode left behind.
    for (const Case& c : cases) {
        IoregdRequest rq;
        EXPECT_FALSE(IoregdDecodeRequest(c.body.data(), c.body.size(), rq)) << c.what;
    }
}

// Links to a stand-in for the daemon: a socket listening in a temporary root, and its end of each connection.
class LinkWithStandIn : public ::testing::Test {
protected:
    // The root is set before the socket path is taken, so the listener sits under the temporary
    // root; the run directory must exist before listening.
    void SetUp() override {
        root_ = testworld::MakeTempDir("velkora-link");
        TbxSetRootDir(root_);
        std::filesystem::create_directories(TbxRunDir());
        std::string error;
        listening_ = IoregdListenAt(IoregdSocketPath(), error);
        ASSERT_GE(listening_, 0) << error;
    }
    // Closes the daemon's end and drops the link before the listener, then resets the root and
    // removes the directory, ignoring removal errors.
    void TearDown() override {
        Disconnect();
        if (listening_ >= 0) close(listening_);
        TbxSetRootDir("");
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    // The link connects first, and accept then takes that pending connection; any earlier pair is
    // dropped so that each case starts fresh.
    void Connect() {
        Disconnect();
        std::string error;
        link_ = IoregdLink::Connect(error);
        ASSERT_TRUE(link_) << error;
        daemon_ = accept(listening_, nullptr, nullptr);
        ASSERT_GE(daemon_, 0);
    }
    void Disconnect() {
        if (daemon_ >= 0) close(daemon_);
        daemon_ = -1;
        link_.reset();
    }
    // What the daemon's side writes, in one piece; ending the stream afterwards turns a lost frame into a failed
    // read rather than a wait for ever.
    void DaemonWrites(const std::vector<uint8_t>& bytes, bool last = true) {
        ASSERT_TRUE(IoregdSendAll(daemon_, bytes.data(), bytes.size()));
        if (last) shutdown(daemon_, SHUT_WR);
    }
    // A frame with one number: a reply (status 0) or an event.
    static std::vector<uint8_t> Frame(uint16_t op, uint32_t value) {
        // Only reply ops carry an i32 status (0) before the number; events carry the number alone.
        IoregdWriter w(op);
        if (op & kIoregdReplyBit) w.i32(0);
        w.u32(value);
        return w.Finish();
    }
    // The number of a reply from Frame; 0 when the body is not that.
    static uint32_t ReplyValue(const std::vector<uint8_t>& body) {
        // The value is read before the checks; it is returned only for a status reply with status
        // 0 when the reader did not fail, for example on a body too short for it.
        IoregdReader r(body.data(), body.size());
        IoregdReply head = IoregdParseReplyHead(r);
        uint32_t value = r.u32();
        return head.op == (kIoregdOpStatus | kIoregdReplyBit) && head.status == 0 && !r.failed() ? value : 0;
    }
    // The first two bytes of a body are its op.
    static uint16_t OpOf(const std::vector<uint8_t>& body) {
        IoregdReader r(body.data(), body.size());
        return r.u16();
    }

    std::filesystem::path root_;
    int listening_ = -1;
    std::shared_ptr<IoregdLink> link_;
    int daemon_ = -1;
};

// A status request has no fields beyond its op, so one frame serves every call.
const std::vector<uint8_t> kStatusRequest = IoregdWriter(kIoregdOpStatus).Finish();

// Call must return the status reply even when events arrive before or after it in the same write,
// keep those events in arrival order, and raise the kept-events signal.
TEST_F(LinkWithStandIn, EventsAroundAReplyWaitInOrderAndTheRunLoopIsTold) {
    struct Case {
        const char* what;
        std::vector<uint16_t> before, after;  // events sent before and after the reply, all in one write
    };
    const std::vector<Case> cases = {
        {"event before the reply", {kIoregdEvKey}, {}},
        {"event read with the reply", {}, {kIoregdEvNotify}},
        {"events on both sides", {kIoregdEvKey, kIoregdEvNotify}, {kIoregdEvKey}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Connect();
        // Non-blocking, so the read below returns 8 only if the link raised the signal, and fails
        // rather than waits otherwise.
        int signal = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        link_->SetKeptSignal(signal);
        std::vector<uint8_t> bytes;
        auto append = [&bytes](const std::vector<uint8_t>& frame) { bytes.insert(bytes.end(), frame.begin(), frame.end()); };
        for (uint16_t op : c.before) append(Frame(op, 1));
        // The value 42 marks the reply, while events carry 1 or 2.
        append(Frame(kIoregdOpStatus | kIoregdReplyBit, 42));
        for (uint16_t op : c.after) append(Frame(op, 2));
        DaemonWrites(bytes);

        std::vector<uint8_t> reply;
        ASSERT_TRUE(link_->Call(kStatusRequest, reply));
        EXPECT_EQ(ReplyValue(reply), 42u);
        uint64_t raised = 0;
        EXPECT_EQ(read(signal, &raised, 8), 8);  // a run loop watching the socket alone would miss them
        std::vector<uint16_t> events = c.before;
        events.insert(events.end(), c.after.begin(), c.after.end());
        // Kept events come back in order: those before the reply, then those after it.
        for (uint16_t op : events) {
            EXPECT_TRUE(link_->HasKeptEvents());
            std::vector<uint8_t> event;
            ASSERT_TRUE(link_->ReadEvent(event));
            EXPECT_EQ(OpOf(event), op);
        }
        EXPECT_FALSE(link_->HasKeptEvents());
        std::vector<uint8_t> none;
        // The daemon side ended its stream after the write, so this read fails instead of waiting.
        EXPECT_FALSE(link_->ReadEvent(none));  // nothing more was sent
        close(signal);
    }
}

// Only 3 bytes arrive at first, fewer than the length prefix itself; the rest comes 20 ms later
// from another thread. The stream stays open in between, so Call has to wait for the whole frame.
TEST_F(LinkWithStandIn, AReplyInPiecesIsWaitedForWhole) {
    Connect();
    std::vector<uint8_t> bytes = Frame(kIoregdOpStatus | kIoregdReplyBit, 42);
    DaemonWrites(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 3), false);
    std::thread rest([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        DaemonWrites(std::vector<uint8_t>(bytes.begin() + 3, bytes.end()));
    });
    std::vector<uint8_t> reply;
    bool answered = link_->Call(kStatusRequest, reply);
    // Joined before the asserts, so the thread never outlives `bytes` or the daemon's socket.
    rest.join();
    ASSERT_TRUE(answered);
    EXPECT_EQ(ReplyValue(reply), 42u);
}

TEST_F(LinkWithStandIn, AFrameTooLongOrCutShortBreaksTheLink) {
    std::vector<uint8_t> tooLong(64, 0);
    // A length one beyond kIoregdMaxFrame is refused; the zeros after it are never taken as a
    // body.
    uint32_t length = kIoregdMaxFrame + 1;
    std::memcpy(tooLong.data(), &length, 4);
    std::vector<uint8_t> cutShort = Frame(kIoregdOpStatus | kIoregdReplyBit, 42);
    // Dropping the last byte, and then ending the stream, leaves the frame incomplete for good.
    cutShort.pop_back();
    // Each case gets a new connection, since a broken link is dead; alive() must report false
    // after either failure.
    for (const auto& bytes : {tooLong, cutShort}) {
        Connect();
        DaemonWrites(bytes);
        std::vector<uint8_t> reply;
        EXPECT_FALSE(link_->Call(kStatusRequest, reply));
        EXPECT_FALSE(link_->alive());
    }
}

}  // namespace
