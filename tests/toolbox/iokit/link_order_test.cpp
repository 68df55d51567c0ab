// One-way frames kept for later on a link (closing a connection, releasing handles): the daemon takes them before
// the link's next request, in the order they were made, and without a next request within a short bound.
#include "ioregd_world.h"

#include "ioregd_link.h"
#include "ioregd_protocol.h"

#include <toolbox/iokit.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using ioregd_world::kProductUs;
using ioregd_world::kVendor;
using ioregd_world::World;

class LinkOrder : public ::testing::Test {
protected:
    void SetUp() override {
        world_.InstallKext();
        world_.Start();
        world_.Plug(kVendor, kProductUs);
        std::string error;
        link_ = IoregdLink::Connect(error);
        watcher_ = IoregdLink::Connect(error);
        ASSERT_TRUE(link_ && watcher_) << error;
    }

    // A request on a link: the reply's status, and its reader after the status.
    int32_t Ask(IoregdLink& link, IoregdWriter& request, IoregdReader* rest = nullptr) {
        reply_.clear();
        if (!link.Call(request.Finish(), reply_)) return -1;
        IoregdReader r(reply_.data(), reply_.size());
        int32_t status = IoregdParseReplyHead(r).status;
        if (rest) *rest = r;
        return status;
    }
    uint32_t Keyboard() {
        IoregdWriter match(kIoregdOpMatch);
        match.matching({"zanthe_TavlinQuor5", {}, {}});
        IoregdReader r(nullptr, 0);
        EXPECT_EQ(Ask(*link_, match, &r), 0);
        EXPECT_EQ(r.u32(), 1u);
        return r.u32();
    }
    uint32_t Open(uint32_t service, int32_t* status = nullptr) {
        IoregdWriter open(kIoregdOpOpen);
        open.u32(service).u32(0);
        IoregdReader r(nullptr, 0);
        int32_t got = Ask(*link_, open, &r);
        if (status) *status = got;
        return got == 0 ? r.u32() : 0;
    }
    // The daemon's count of handles held by every link, asked on the watcher's own link.
    uint32_t Objects() {
        IoregdWriter status(kIoregdOpStatus);
        IoregdReader r(nullptr, 0);
        if (Ask(*watcher_, status, &r) != 0) return ~0u;
        r.u32();  // its pid
        return r.u32();
    }
    static std::vector<uint8_t> Close(uint32_t connection) {
        IoregdWriter w(kIoregdOpClose);
        w.u32(connection);
        return w.Finish();
    }
    static std::vector<uint8_t> Release(uint32_t handle) {
        IoregdWriter w(kIoregdOpRelease);
        w.u32(1).u32(handle);
        return w.Finish();
    }

    World world_;
    std::shared_ptr<IoregdLink> link_, watcher_;
    std::vector<uint8_t> reply_;
};

TEST_F(LinkOrder, KeptFramesAreTakenBeforeTheNextRequestInTheirOrder) {
    uint32_t service = Keyboard();
    uint32_t connection = Open(service);
    ASSERT_NE(connection, 0u);
    IoregdWriter info(kIoregdOpCallMethod);  // a call on the connection: answered while it is open
    info.u32(connection).u32(1).u8(kIoregdShapeScalarIScalarO).u32(0).u32(2).bytes(nullptr, 0);
    IoregdWriter again = info;
    ASSERT_EQ(Ask(*link_, info), 0);

    ASSERT_TRUE(link_->SendLater(Close(connection)));
    ASSERT_TRUE(link_->SendLater(Release(service)));
    EXPECT_TRUE(link_->HasLaterFrames());
    // the next request goes out after them: the connection is closed and the service released when it is taken
    EXPECT_EQ(Ask(*link_, again), kIOReturnBadArgument);
    EXPECT_FALSE(link_->HasLaterFrames());
    int32_t status = 0;
    EXPECT_EQ(Open(service, &status), 0u);
    EXPECT_EQ(status, kIOReturnBadArgument);

    // in their order: a release kept before an open of the same service would leave nothing to open, while the
    // open made first still works, and its connection's close kept after it ends that connection
    uint32_t second = Keyboard();
    uint32_t before = Objects();
    uint32_t opened = Open(second);
    ASSERT_NE(opened, 0u);
    ASSERT_TRUE(link_->SendLater(Close(opened)));
    ASSERT_TRUE(link_->SendLater(Release(second)));
    IoregdWriter status2(kIoregdOpStatus);
    ASSERT_EQ(Ask(*link_, status2), 0);  // any request of this link: the daemon has taken the frames before it
    EXPECT_EQ(Objects(), before - 1);    // the connection and the service gone; the watcher sees it at once
}

TEST_F(LinkOrder, KeptFramesGoOutWithinTheirBoundWithoutANextRequest) {
    uint32_t service = Keyboard();
    uint32_t connection = Open(service);
    ASSERT_NE(connection, 0u);
    uint32_t held = Objects();
    ASSERT_TRUE(link_->SendLater(Close(connection)));
    ASSERT_TRUE(link_->SendLater(Release(service)));
    auto start = std::chrono::steady_clock::now();
    bool taken = false;
    while (!taken && std::chrono::steady_clock::now() - start < std::chrono::seconds(2)) {
        taken = Objects() == held - 2;
        if (!taken) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_TRUE(taken) << "the daemon still holds the closed connection and the released service";
    EXPECT_FALSE(link_->HasLaterFrames());
}

TEST_F(LinkOrder, ClosingTheLinkSendsWhatWasKept) {
    uint32_t service = Keyboard();
    uint32_t held = Objects();
    ASSERT_TRUE(link_->SendLater(Release(service)));
    link_->Close();
    EXPECT_FALSE(link_->SendLater(Release(service)));  // a closed link keeps nothing
    // the link's end releases everything anyway; what is checked is that the close does not hang or fail
    EXPECT_TRUE(ioregd_world::World::WaitFor([&] { return Objects() == held - 1; }, 2));
}

// Through the I/O Kit calls: the editor's poll sequence leaves nothing behind in the daemon, and a connection
// closed just before the next lookup is gone when that lookup is answered.
TEST_F(LinkOrder, ThePollSequenceLeavesNothingBehind) {
    uint32_t base = Objects();
    for (int i = 0; i < 20; ++i) {
        io_iterator_t it = 0;
        ASSERT_EQ(IOServiceGetMatchingServices(0, IOServiceMatching("zanthe_TavlinQuor5"), &it), KERN_SUCCESS);
        io_service_t s = IOIteratorNext(it);
        IOObjectRelease(it);
        io_connect_t c = 0;
        ASSERT_EQ(IOServiceOpen(s, mach_task_self(), 0, &c), KERN_SUCCESS);
        IOServiceClose(c);
        IOObjectRelease(s);
    }
    // one more lookup: every close and release before it has been taken when it is answered
    io_iterator_t it = 0;
    ASSERT_EQ(IOServiceGetMatchingServices(0, IOServiceMatching("zanthe_TavlinQuor5"), &it), KERN_SUCCESS);
    EXPECT_EQ(Objects(), base + 1);  // only the service this lookup found, not yet handed out
    IOObjectRelease(it);
    EXPECT_TRUE(ioregd_world::World::WaitFor([&] { return Objects() == base; }, 2));
}

}  // namespace
