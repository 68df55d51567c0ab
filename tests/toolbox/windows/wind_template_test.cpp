// 'WIND' resources: the decoder on good and bad bytes, and GetNewCWindow from a compiled resource file.
#include "headless_world.h"

#include <vector>

namespace {

// Builds a 'WIND' resource image, with every word big-endian. The layout is five 16-bit words
// (top, left, bottom, right, proc), then visible and goAway, each followed by a zero byte, then
// two words of refCon, then a length-prefixed title. When position is 0 or more, a 16-bit position
// word follows at an even offset. For example, the fields before the title take 18 bytes. The
// title "Keys" brings the total to 23, which is odd, so one pad byte puts the position at offset
// 24.
std::vector<UInt8> wind(short top, short left, short bottom, short right, short proc, UInt8 visible, UInt8 goAway,
                        const std::string& title, int position = -1) {
    std::vector<UInt8> b;
    // Pushes the high byte first; the UInt8 casts keep only the low 16 bits of v.
    auto u16 = [&b](int v) {
        b.push_back(UInt8(v >> 8));
        b.push_back(UInt8(v));
    };
    u16(top), u16(left), u16(bottom), u16(right), u16(proc);
    b.push_back(visible), b.push_back(0), b.push_back(goAway), b.push_back(0);
    // The decoder must read these two words back as the single refCon 0x12345678.
    u16(0x1234), u16(0x5678);
    b.push_back(UInt8(title.size()));
    b.insert(b.end(), title.begin(), title.end());
    // The default position of -1 leaves the optional word out, which the decoder must report as
    // hasPosition false.
    if (position >= 0) {
        if (b.size() & 1) b.push_back(0);
        u16(position);
    }
    return b;
}

}  // namespace

TEST(WindTemplate, DecodesFieldsAndTheOptionalPosition) {
    TbxWindowTemplate t;
    // The Rect fields arrive as top 40, left 10, bottom 240, right 310, so the checks pick one
    // edge from each pair.
    auto bytes = wind(40, 10, 240, 310, zoomDocProc, 1, 1, "Keys", 0x280A);
    ASSERT_EQ(TbxDecodeWindowTemplate(bytes.data(), bytes.size(), &t), noErr);
    EXPECT_EQ(t.bounds.top, 40);
    EXPECT_EQ(t.bounds.right, 310);
    EXPECT_EQ(t.procID, zoomDocProc);
    EXPECT_TRUE(t.visible);
    EXPECT_TRUE(t.goAway);
    EXPECT_EQ(t.refCon, 0x12345678);
    // The decoded title is a Pascal string: a length byte followed by that many characters.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(t.title + 1), t.title[0]), "Keys");
    EXPECT_TRUE(t.hasPosition);
    EXPECT_EQ(t.position, 0x280A);
    // An odd title length: the position word starts after a pad byte.
    bytes = wind(0, 0, 10, 10, 0, 0, 0, "Odd", 0x300A);
    ASSERT_EQ(TbxDecodeWindowTemplate(bytes.data(), bytes.size(), &t), noErr);
    EXPECT_EQ(t.position, 0x300A);
    // An empty title with no position makes 19 bytes, and the decoder must still accept it.
    bytes = wind(0, 0, 10, 10, 0, 0, 0, "");
    ASSERT_EQ(TbxDecodeWindowTemplate(bytes.data(), bytes.size(), &t), noErr);
    EXPECT_FALSE(t.hasPosition);
}

TEST(WindTemplate, RefusesShortAndInconsistentBytes) {
    TbxWindowTemplate t;
    auto good = wind(40, 10, 240, 310, 0, 1, 1, "Title");
    // The good image is 24 bytes, so every prefix from 0 to 23 bytes must be refused; the streamed
    // cut names any length that slips through.
    for (size_t cut = 0; cut < good.size(); ++cut)
        EXPECT_EQ(TbxDecodeWindowTemplate(good.data(), cut, &t), errCorruptWindowDescription) << cut;
    // Top and bottom are both 40, so the rectangle has no height.
    auto empty = wind(40, 10, 40, 310, 0, 1, 1, "T");
    EXPECT_EQ(TbxDecodeWindowTemplate(empty.data(), empty.size(), &t), errCorruptWindowDescription);
    // Left 310 lies past right 10.
    auto inverted = wind(40, 310, 240, 10, 0, 1, 1, "T");
    EXPECT_EQ(TbxDecodeWindowTemplate(inverted.data(), inverted.size(), &t), errCorruptWindowDescription);
    // Null data with a nonzero length is a parameter error, not a corrupt description.
    EXPECT_EQ(TbxDecodeWindowTemplate(nullptr, 30, &t), paramErr);
}

using WindResources = HeadlessWorld;

// Runs under the headless fixture, whose TearDown disposes of these windows and closes the file
// opened here without writing.
TEST_F(WindResources, GetNewCWindowFromTheResourceFile) {
    ResFileRefNum refNum = 0;
    ASSERT_EQ(TbxOpenApplicationResFile(WINTEST_RESOURCES, &refNum), noErr);
    WindowRef w = GetNewCWindow(128, nullptr, kFirstWindowOfClass);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(IsWindowVisible(w));
    Rect content;
    GetWindowBounds(w, kWindowContentRgn, &content);
    EXPECT_EQ(content.left, 40);
    EXPECT_EQ(content.top, 60);
    WindowAttributes attributes = 0;
    GetWindowAttributes(w, &attributes);
    EXPECT_TRUE(attributes & kWindowCloseBoxAttribute);
    EXPECT_TRUE(attributes & kWindowFullZoomAttribute);
    EXPECT_TRUE(attributes & kWindowResizableAttribute);
    // A movable modal window centred on the screen by its position code, hidden as its resource says.
    WindowRef centred = GetNewCWindow(130, nullptr, kFirstWindowOfClass);
    ASSERT_NE(centred, nullptr);
    EXPECT_FALSE(IsWindowVisible(centred));
    WindowClass windowClass = 0;
    GetWindowClass(centred, &windowClass);
    EXPECT_EQ(windowClass, kMovableModalWindowClass);
    Rect structure;
    GetWindowBounds(centred, kWindowStructureRgn, &structure);
    // The test expects a screen 1024 wide. Left plus right equal to 1024 means the structure is
    // centred across it, and the vertical sum must lie within 1 of 788.
    EXPECT_EQ(structure.left + structure.right, 1024);
    EXPECT_NEAR(structure.top + structure.bottom, 768 + 20, 1);
    // Corrupt or missing: no window, and the reason.
    EXPECT_EQ(GetNewCWindow(131, nullptr, kFirstWindowOfClass), nullptr);
    EXPECT_EQ(TbxLastWindowError(), errCorruptWindowDescription);
    // For a missing ID, only a nonzero error is required, not a particular code.
    EXPECT_EQ(GetNewCWindow(999, nullptr, kFirstWindowOfClass), nullptr);
    EXPECT_NE(TbxLastWindowError(), noErr);
}
