// Colour icons: encoder and decoder agree, the mask becomes a region, plotting goes through the mask, and
// corrupt icons are refused.
#include "qd_test_support.h"

#include <cstdlib>

namespace {

// A 12 x 10 icon: a dark frame around colours, masked to a plus sign of the whole height and width.
struct IconSource {
    static constexpr short w = 12, h = 10;
    std::vector<uint32_t> px;
    // A 12-pixel row needs two mask bytes, so maskBits holds 2 bytes for each of the 10 rows. The
    // BitMap below points into this array, so the struct must stay where it is while mask is used.
    uint8_t maskBits[2 * h] = {};
    // Rect order is top, left, bottom, right, so {0, 0, h, w} covers the whole 12 x 10 icon with a
    // row stride of 2 bytes.
    BitMap mask{reinterpret_cast<Ptr>(maskBits), 2, Rect{0, 0, h, w}};
    // The plus is columns 4-7 at full height and rows 3-6 at full width: (0, 0) lies outside it,
    // while (5, 0) and (0, 4) lie inside.
    bool masked(int x, int y) const { return (x >= 4 && x < 8) || (y >= 3 && y < 7); }
    // Colour k < 256 of the palette; colour 0 is black.
    static uint32_t Colour(int k) { return uint32_t((k * 53) & 255) << 16 | uint32_t((k * 101) & 255) << 8 | uint32_t((k * 7) & 255); }
    // Only the top row and the left column are black. Every other pixel takes palette entry (y * w
    // + x) % colours. With w = 12 and colours = 2 that reduces to x % 2, so the icon holds only
    // black and Colour(1) = 0x356507.
    explicit IconSource(int colours) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                px.push_back(x == 0 || y == 0 ? 0x000000u : Colour((y * w + x) % colours));
                // The mask bit for (x, y) is bit 0x80 >> (x % 8) of byte y * 2 + x / 8: (5, 0)
                // sets 0x04 of byte 0, and (9, 4) sets 0x40 of byte 9.
                if (masked(x, y))
                    maskBits[y * 2 + x / 8] |= uint8_t(0x80 >> (x % 8));
            }
    }
};

TEST(CIcon, EncodeDecodeRoundTripAtEveryDepth) {
    // The palette sizes are chosen so that the expected pixel size climbs through 1, 2, 4 and 8
    // bits.
    for (int colours : {2, 4, 16, 100}) {
        IconSource src(colours);
        std::vector<uint8_t> bytes;
        ASSERT_EQ(TbxEncodeCIcon(src.px.data(), src.w, src.h, src.w, &src.mask, bytes), noErr);
        CIconHandle icon = nullptr;
        ASSERT_EQ(TbxDecodeCIcon(bytes.data(), bytes.size(), &icon), noErr) << colours;
        const CIcon& c = **icon;
        EXPECT_EQ(c.iconPMap.bounds.right, src.w);
        EXPECT_EQ(c.iconPMap.bounds.bottom, src.h);
        EXPECT_EQ(c.iconPMap.pixelSize, colours <= 2 ? 1 : colours <= 4 ? 2 : colours <= 16 ? 4 : 8) << colours;
        // The new 32-bit world becomes the current port, so the erase and the plot below land in
        // it.
        Offscreen world(src.w, src.h, 32);
        Rect all{0, 0, src.h, src.w};
        // The background is erased first, so any pixel the mask leaves out reads 0x112233, the
        // high byte of each component.
        RGBColor back{0x1111, 0x2222, 0x3333};
        RGBBackColor(&back);
        EraseRect(&all);
        RGBColor fore{0xFFFF, 0, 0};
        RGBForeColor(&fore);  // icons keep their own colours
        PlotCIcon(&all, icon);
        for (int y = 0; y < src.h; ++y)
            for (int x = 0; x < src.w; ++x) {
                // A masked pixel must come back as its exact source colour; every other pixel must
                // keep the background.
                uint32_t want = src.masked(x, y) ? src.px[size_t(y * src.w + x)] : 0x112233u;
                ASSERT_EQ(world.probe(short(x), short(y)), want) << colours << " at " << x << "," << y;
            }
        DisposeCIcon(icon);
    }
}

// 32 x 32 = 1024 generated colours go past a 256-entry palette. The encoder must still give 8-bit
// pixels, and each component must land within 26 of its source.
TEST(CIcon, MoreThan256ColoursAreReducedToTheColourCube) {
    const short w = 32, h = 32;
    std::vector<uint32_t> px;
    for (int k = 0; k < w * h; ++k)
        px.push_back(uint32_t(k * 16 % 256) << 16 | uint32_t(k / 16 * 4 % 256) << 8 | uint32_t(k % 7 * 40));
    // Every mask bit is set (4 bytes per 32-pixel row), so every pixel is plotted and compared.
    std::vector<uint8_t> maskBits(size_t(4 * h), 0xFF), bytes;
    BitMap mask{reinterpret_cast<Ptr>(maskBits.data()), 4, Rect{0, 0, h, w}};
    ASSERT_EQ(TbxEncodeCIcon(px.data(), w, h, w, &mask, bytes), noErr);
    CIconHandle icon = nullptr;
    ASSERT_EQ(TbxDecodeCIcon(bytes.data(), bytes.size(), &icon), noErr);
    EXPECT_EQ((**icon).iconPMap.pixelSize, 8);
    Offscreen world(w, h, 32);
    Rect all{0, 0, h, w};
    PlotCIcon(&all, icon);
    for (int k = 0; k < w * h; ++k) {
        uint32_t got = world.probe(short(k % w), short(k / w));
        for (int shift = 0; shift <= 16; shift += 8)
            ASSERT_LE(std::abs(int((got >> shift) & 255) - int((px[size_t(k)] >> shift) & 255)), 26) << k;
    }
    DisposeCIcon(icon);
}

TEST(CIcon, TheMaskOfTheRawResourceBecomesARegion) {
    IconSource src(4);
    std::vector<uint8_t> bytes;
    ASSERT_EQ(TbxEncodeCIcon(src.px.data(), src.w, src.h, src.w, &src.mask, bytes), noErr);
    Handle resource = nullptr;
    // The encoded bytes go into a plain handle, so the mask is read from the raw resource form
    // without decoding the icon.
    ASSERT_EQ(PtrToHand(bytes.data(), &resource, long(bytes.size())), noErr);
    BitMap mask;
    ASSERT_EQ(TbxGetCIconMaskBitMap(resource, &mask), noErr);
    RgnHandle rgn = NewRgn();
    ASSERT_EQ(BitMapToRegion(rgn, &mask), noErr);
    for (int y = 0; y < src.h; ++y)
        for (int x = 0; x < src.w; ++x)
            EXPECT_EQ(bool(PtInRgn(Point{short(y), short(x)}, rgn)), src.masked(x, y)) << x << "," << y;
    DisposeRgn(rgn);
    SetHandleSize(resource, 0x52 + 5);  // too short for its mask rows
    EXPECT_EQ(TbxGetCIconMaskBitMap(resource, &mask), pictureDataErr);
    DisposeHandle(resource);
}

TEST(CIcon, PlottedScaledIntoALargerRectangle) {
    IconSource src(2);
    std::vector<uint8_t> bytes;
    ASSERT_EQ(TbxEncodeCIcon(src.px.data(), src.w, src.h, src.w, &src.mask, bytes), noErr);
    CIconHandle icon = nullptr;
    ASSERT_EQ(TbxDecodeCIcon(bytes.data(), bytes.size(), &icon), noErr);
    Offscreen world(24, 20, 16);
    // Each icon pixel covers a 2 x 2 block, so destination (x, y) shows icon (x / 2, y / 2): (9,
    // 1) shows (4, 0) and (0, 7) shows (0, 3).
    Rect big{0, 0, 20, 24};
    PlotCIcon(&big, icon);
    EXPECT_EQ(world.probe(1, 1), kWhite);   // outside the plus: (0, 0) of the icon
    EXPECT_EQ(world.probe(9, 1), kBlack);   // top row of the frame, inside the plus
    EXPECT_EQ(world.probe(0, 7), kBlack);   // left column of the frame, inside the plus
    DisposeCIcon(icon);
}

TEST(CIcon, CorruptIconsAreRefused) {
    IconSource src(16);
    std::vector<uint8_t> good;
    ASSERT_EQ(TbxEncodeCIcon(src.px.data(), src.w, src.h, src.w, &src.mask, good), noErr);
    // The count is taken before the failing decodes, so the check after them shows that refused
    // icons leave no live handles behind.
    long before = TbxLiveHandleCount();
    // Every strictly shorter prefix, the empty one included, must be refused with pictureDataErr
    // and must leave icon null.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        std::vector<uint8_t> part(good.begin(), good.begin() + long(cut));
        CIconHandle icon = nullptr;
        EXPECT_EQ(TbxDecodeCIcon(part.data(), part.size(), &icon), pictureDataErr) << cut;
        EXPECT_EQ(icon, nullptr);
    }
    std::vector<uint8_t> bad = good;
    bad[0x21] = 3;  // pixel size 3
    CIconHandle icon = nullptr;
    EXPECT_EQ(TbxDecodeCIcon(bad.data(), bad.size(), &icon), pictureDataErr);
    EXPECT_EQ(TbxLiveHandleCount(), before);
    uint32_t one = 0;
    std::vector<uint8_t> out;
    EXPECT_EQ(TbxEncodeCIcon(&one, 1, 1, 1, &src.mask, out), paramErr);  // mask of another size
}

}  // namespace
