// The request decoder refuses every frame it cannot take whole; what it accepts it reads back exactly.
#include "ioregd_protocol.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

std::vector<uint8_t> body(IoregdWriter& w) {
    const std::vector<uint8_t>& frame = w.Finish();
    return std::vector<uint8_t>(frame.begin() + 4, frame.end());
}

TEST(IoregdProtocol, CallMethodRoundTrip) {
    uint8_t table[256];
    for (int i = 0; i < 256; ++i) table[i] = uint8_t(255 - i);
    IoregdWriter w(kIoregdOpCallMethod);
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
    auto frame = [](auto build) {
        IoregdWriter w(0);
        build(w);
        const std::vector<uint8_t>& f = w.Finish();
        return std::vector<uint8_t>(f.begin() + 6, f.end());  // fields only; the op is written by the case
    };
    auto withOp = [](uint16_t op, std::vector<uint8_t> fields) {
        std::vector<uint8_t> b(2);
        std::memcpy(b.data(), &op, 2);
        b.insert(b.end(), fields.begin(), fields.end());
        return b;
    };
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
    for (const Case& c : cases) {
        IoregdRequest rq;
        EXPECT_FALSE(IoregdDecodeRequest(c.body.data(), c.body.size(), rq)) << c.what;
    }
}

}  // namespace
