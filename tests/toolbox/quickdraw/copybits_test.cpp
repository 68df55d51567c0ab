// CopyBits: colourisation, mask regions, scaling, depth changes and clipping.
#include "qd_test_support.h"

namespace {

// A 16-bit source: column 0 white, column 1 black, column 2 mid grey, column 3 pure red.
void PaintSource() {
    // The columns are painted into whichever port is current, so each caller creates the source
    // Offscreen just before calling this.
    RGBColor colours[4] = {{0xFFFF, 0xFFFF, 0xFFFF}, {0, 0, 0}, {0x8000, 0x8000, 0x8000}, {0xFFFF, 0, 0}};
    for (short k = 0; k < 4; ++k) {
        // Rect order is top, left, bottom, right: {0, k, 4, k + 1} is column k, four rows tall.
        Rect column{0, k, 4, short(k + 1)};
        RGBForeColor(&colours[k]);
        PaintRect(&column);
    }
    // The foreground is left black, so a caller that sets no colours of its own copies without
    // colourising.
    ForeColor(blackColor);
}

TEST(CopyBits, ColourisesWhiteToBackgroundAndBlackToForeground) {
    struct Case {
        short srcDepth, dstDepth;
    } cases[] = {{16, 16}, {16, 32}, {32, 32}, {32, 16}};
    for (Case c : cases) {
        Offscreen src(4, 4, c.srcDepth);
        PaintSource();
        // dst is created after src, so dst is the current port and the colours set next are the
        // ones CopyBits reads.
        Offscreen dst(4, 4, c.dstDepth);
        // Expected results: white takes the background C2 EE FF and black takes the foreground 00
        // 7F FF. Mid grey lands halfway in each component: red (0x00 + 0xC2) / 2 ≈ 0x61, green
        // (0x7F + 0xEE) / 2 ≈ 0xB6. Pure red mixes per component: its full red takes the
        // background's C2, and its zero green and blue take the foreground's 7F and FF.
        RGBColor azure{0x0000, 0x7FFF, 0xFFFF}, blue{0xC28E, 0xEE13, 0xFFFF};
        RGBForeColor(&azure);
        RGBBackColor(&blue);
        Rect r{0, 0, 4, 4};
        CopyBits(src.bits(), dst.bits(), &r, &r, srcCopy, nullptr);
        SCOPED_TRACE(testing::Message() << c.srcDepth << " -> " << c.dstDepth);
        // 16-bit pixels keep 5 bits per component.
        uint32_t tolerance = (c.srcDepth == 16 || c.dstDepth == 16) ? 8 : 1;
        // near compares red, green and blue one byte at a time, each within the tolerance.
        auto near = [&](uint32_t got, uint32_t want) {
            for (int shift = 0; shift <= 16; shift += 8) {
                int d = int((got >> shift) & 255) - int((want >> shift) & 255);
                if (d < -int(tolerance) || d > int(tolerance))
                    return false;
            }
            return true;
        };
        EXPECT_PRED2(near, dst.probe(0, 0), 0xC2EEFFu);  // white -> background
        EXPECT_PRED2(near, dst.probe(1, 0), 0x007FFFu);  // black -> foreground
        EXPECT_PRED2(near, dst.probe(2, 0), 0x61B6FFu);  // grey -> halfway
        EXPECT_PRED2(near, dst.probe(3, 0), 0xC27FFFu);  // red: each component on its own
    }
}

TEST(CopyBits, NoColourisationWithBlackOnWhite) {
    Offscreen src(4, 4, 32);
    PaintSource();
    Offscreen dst(4, 4, 32);
    Rect r{0, 0, 4, 4};
    // With the default black foreground and white background the copy must match the source pixel
    // for pixel.
    CopyBits(src.bits(), dst.bits(), &r, &r, srcCopy, nullptr);
    EXPECT_EQ(dst.pixels(), src.pixels());
    // A grey foreground (an inactive key): black turns grey, white stays white.
    RGBColor grey{0x7FFF, 0x7FFF, 0x7FFF};
    RGBForeColor(&grey);
    CopyBits(src.bits(), dst.bits(), &r, &r, srcCopy, nullptr);
    EXPECT_EQ(dst.probe(0, 1), kWhite);
    EXPECT_EQ(dst.probe(1, 1), 0x7F7F7Fu);
}

TEST(CopyBits, MaskRegionAndPortClipLimitTheCopy) {
    Offscreen src(20, 20, 16);
    Rect all{0, 0, 20, 20};
    // The source is painted black all over, so every pixel the copy lets through reads black.
    PaintRect(&all);
    Offscreen dst(20, 20, 16);
    RgnHandle mask = NewRgn();
    // The round rectangle framed between OpenRgn and CloseRgn becomes the mask region, and only
    // pixels inside it are copied.
    OpenRgn();
    FrameRoundRect(&all, 10, 10);
    CloseRgn(mask);
    CopyBits(src.bits(), dst.bits(), &all, &all, srcCopy, mask);
    EXPECT_EQ(dst.probe(0, 0), kWhite);  // outside the rounded corner
    EXPECT_EQ(dst.probe(10, 10), kBlack);
    EXPECT_EQ(dst.probe(0, 10), kBlack);
    // EraseRect and ClipRect act on the current port, which is dst because it was created last.
    EraseRect(&all);
    Rect clip{0, 0, 5, 20};
    // The clip covers rows 0-4 only, so row 4 is copied and row 5 stays white.
    ClipRect(&clip);
    CopyBits(src.bits(), dst.bits(), &all, &all, srcCopy, nullptr);
    EXPECT_EQ(dst.probe(10, 4), kBlack);
    EXPECT_EQ(dst.probe(10, 5), kWhite);
    DisposeRgn(mask);
}

TEST(CopyBits, TheCurrentPortsClipDoesNotApplyToAnotherDestination) {
    Offscreen src(8, 8, 32);
    Rect all{0, 0, 8, 8};
    PaintRect(&all);
    Offscreen other(8, 8, 32);
    Offscreen current(8, 8, 32);
    Rect tiny{0, 0, 1, 1};
    // The clip is set on the current port, not on other, so the copy still fills every pixel of
    // other down to the corner (7, 7).
    ClipRect(&tiny);
    CopyBits(src.bits(), other.bits(), &all, &all, srcCopy, nullptr);
    EXPECT_EQ(other.probe(7, 7), kBlack);
}

TEST(CopyBits, ScalesByNearestPixel) {
    Offscreen src(2, 2, 32);
    Rect one{0, 0, 1, 1};
    PaintRect(&one);  // top-left black
    Offscreen dst(4, 4, 32);
    Rect s{0, 0, 2, 2}, d{0, 0, 4, 4};
    // Nearest-pixel scaling by 2 turns each source pixel into a 2 x 2 block, so black covers 0-1
    // on both axes.
    CopyBits(src.bits(), dst.bits(), &s, &d, srcCopy, nullptr);
    EXPECT_EQ(dst.probe(0, 0), kBlack);
    EXPECT_EQ(dst.probe(1, 1), kBlack);
    EXPECT_EQ(dst.probe(2, 1), kWhite);
    EXPECT_EQ(dst.probe(1, 2), kWhite);
    Rect corner{0, 0, 1, 1};
    // The current port is switched back to src, so the erase and paint act on it before it becomes
    // the destination.
    SetGWorld(src.world(), nullptr);
    EraseRect(&s);
    PaintRect(&corner);
    CopyBits(dst.bits(), src.bits(), &d, &s, srcCopy, nullptr);  // 4x4 -> 2x2: one pixel of each 2x2 block
    EXPECT_EQ(src.probe(0, 0), kBlack);
    EXPECT_EQ(src.probe(1, 0), kWhite);
    EXPECT_EQ(src.probe(1, 1), kWhite);
}

TEST(CopyBits, OneBitSourcesAndTheirModes) {
    uint8_t bits[2] = {0xA0, 0x00};  // row 0: pixels 0 and 2 set
    BitMap map{reinterpret_cast<Ptr>(bits), 2, Rect{0, 0, 1, 4}};
    Offscreen dst(4, 1, 32);
    RGBColor red{0xFFFF, 0, 0}, yellow{0xFFFF, 0xFFFF, 0};
    Rect r{0, 0, 1, 4};
    RGBForeColor(&red);
    RGBBackColor(&yellow);
    // In a 1-bit source a set bit takes the foreground and a clear bit the background: pixel 0
    // becomes red and pixel 1 yellow.
    CopyBits(&map, dst.bits(), &r, &r, srcCopy, nullptr);
    EXPECT_EQ(dst.probe(0, 0), 0xFF0000u);
    EXPECT_EQ(dst.probe(1, 0), 0xFFFF00u);
    ForeColor(blackColor);
    BackColor(whiteColor);
    Rect all{0, 0, 1, 4};
    EraseRect(&all);
    Pattern gray;
    FillRect(&all, GetQDGlobalsGray(&gray));  // pixels 0 and 2 black
    // srcXor inverts the destination only under set bits. The black pixels 0 and 2 turn white, and
    // pixel 1, under a clear bit, stays white.
    CopyBits(&map, dst.bits(), &r, &r, srcXor, nullptr);
    EXPECT_EQ(dst.probe(0, 0), kWhite);
    EXPECT_EQ(dst.probe(1, 0), kWhite);
    // srcOr paints set bits with the black foreground and leaves the rest alone: pixel 2 turns
    // black and pixel 3 stays white.
    CopyBits(&map, dst.bits(), &r, &r, srcOr, nullptr);
    EXPECT_EQ(dst.probe(2, 0), kBlack);
    EXPECT_EQ(dst.probe(3, 0), kWhite);
    // Into a one-bit destination and back.
    uint8_t out[2] = {0, 0};
    BitMap target{reinterpret_cast<Ptr>(out), 2, Rect{0, 0, 1, 4}};
    // After the or, pixels 0 and 2 are black and 1 and 3 are white. Black becomes a set bit in the
    // 1-bit map, giving 0xA0.
    CopyBits(dst.bits(), &target, &r, &r, srcCopy, nullptr);
    EXPECT_EQ(out[0], 0xA0);
}

TEST(CopyBits, CopyMaskCopiesUnderSetBitsOnly) {
    Offscreen src(4, 1, 32);
    Rect all{0, 0, 1, 4};
    PaintRect(&all);
    uint8_t maskBits[2] = {0x50, 0};  // pixels 1 and 3
    BitMap mask{reinterpret_cast<Ptr>(maskBits), 2, Rect{0, 0, 1, 4}};
    Offscreen dst(4, 1, 32);
    // The source, mask and destination rectangles are the same. Pixels under clear mask bits keep
    // the destination's white.
    CopyMask(src.bits(), &mask, dst.bits(), &all, &all, &all);
    EXPECT_EQ(dst.probe(0, 0), kWhite);
    EXPECT_EQ(dst.probe(1, 0), kBlack);
    EXPECT_EQ(dst.probe(2, 0), kWhite);
    EXPECT_EQ(dst.probe(3, 0), kBlack);
}

TEST(CopyBits, BadArgumentsAreRefused) {
    Offscreen dst(4, 4, 32);
    Rect r{0, 0, 4, 4};
    BitMap none{nullptr, 2, r};
    // A bitmap with no base address is refused with paramErr.
    CopyBits(&none, dst.bits(), &r, &r, srcCopy, nullptr);
    EXPECT_EQ(QDError(), paramErr);
    // Copying a world onto itself is accepted, and the next good call sets QDError back to noErr.
    CopyBits(dst.bits(), dst.bits(), &r, &r, srcCopy, nullptr);
    EXPECT_EQ(QDError(), noErr);
}

}  // namespace
