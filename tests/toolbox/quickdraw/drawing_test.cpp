// Ports, coordinates, colours, the pen and shape drawing, checked pixel by pixel.
#include "qd_test_support.h"

#include <algorithm>

namespace {

TEST(Ports, NewGWorldDepthsAndErrors) {
    Rect bounds{0, 0, 10, 20};
    // Depth 0 asks for the default and comes back as 32; depth 1 is also accepted.
    for (short depth : {0, 16, 32, 1}) {
        GWorldPtr world = nullptr;
        ASSERT_EQ(NewGWorld(&world, depth, &bounds, nullptr, nullptr, 0), noErr) << depth;
        PixMapHandle pm = GetGWorldPixMap(world);
        EXPECT_EQ(GetPixDepth(pm), depth == 0 ? 32 : depth);
        EXPECT_TRUE(LockPixels(pm));
        EXPECT_NE(GetPixBaseAddr(pm), nullptr);
        // A row must hold 20 pixels at the depth: at 16 bits that is 320 bits, so at least 40
        // bytes.
        EXPECT_GE(GetPixRowBytes(pm) * 8, 20 * GetPixDepth(pm));
        // A fresh world is white at every depth: 0x00FFFFFF, 0x7FFF per 16-bit pixel, clear bits.
        const uint32_t white = GetPixDepth(pm) == 32 ? 0x00FFFFFF : GetPixDepth(pm) == 16 ? 0x7FFF7FFF : 0;
        const uint32_t* words = reinterpret_cast<const uint32_t*>(GetPixBaseAddr(pm));
        // The loop walks the first 10 rows whole, padding included, as rowBytes / 4 32-bit words
        // per row.
        for (long i = 0; i < GetPixRowBytes(pm) / 4 * 10; ++i)
            ASSERT_EQ(words[i], white) << "depth " << depth << " word " << i;
        UnlockPixels(pm);
        DisposeGWorld(world);
    }
    GWorldPtr world = nullptr;
    // Depth 8 is refused with cDepthErr, and an empty rectangle (bottom equal to top) is refused
    // with paramErr.
    EXPECT_EQ(NewGWorld(&world, 8, &bounds, nullptr, nullptr, 0), cDepthErr);
    Rect empty{0, 0, 0, 10};
    EXPECT_EQ(NewGWorld(&world, 16, &empty, nullptr, nullptr, 0), paramErr);
}

TEST(Ports, SetGWorldAndDisposingTheCurrentPort) {
    CGrafPtr before;
    GDHandle device;
    GetGWorld(&before, &device);
    {
        Offscreen a(4, 4);
        CGrafPtr now;
        GetPort(&now);
        EXPECT_EQ(now, a.world());
    }
    CGrafPtr after;
    GetGWorld(&after, &device);
    EXPECT_EQ(after, before);
    Rect bounds{0, 0, 4, 4};
    GWorldPtr world;
    ASSERT_EQ(NewGWorld(&world, 16, &bounds, nullptr, nullptr, 0), noErr);
    // The world is made current and then disposed of, leaving no current port at all.
    SetGWorld(world, nullptr);
    DisposeGWorld(world);
    GetPort(&after);
    EXPECT_EQ(after, nullptr);  // drawing calls now do nothing instead of writing freed pixels
    PaintRect(&bounds);
    EXPECT_FALSE(IsValidPort(world));
}

TEST(Ports, SetOriginMovesLocalCoordinatesButNotPixels) {
    Offscreen port(20, 10, 32);
    // After SetOrigin the port's top-left is local (h 100, v 50), but the pixel storage does not
    // move. probe takes these local coordinates.
    SetOrigin(100, 50);
    Rect bounds;
    GetPortBounds(port.world(), &bounds);
    EXPECT_EQ(bounds.left, 100);
    EXPECT_EQ(bounds.top, 50);
    // Rect order is top, left, bottom, right: this is the 1 x 1 rectangle at local h 100, v 50.
    Rect first{50, 100, 51, 101};
    PaintRect(&first);
    EXPECT_EQ(port.probe(100, 50), kBlack);  // the pixel map's first pixel
    Point p{50, 100};
    // With no global origin set, the local origin is subtracted: local (100, 50) becomes global
    // (0, 0).
    LocalToGlobal(&p);
    EXPECT_EQ(p.h, 0);
    EXPECT_EQ(p.v, 0);
    // A window's port: its first pixel sits at a place on the screen.
    TbxSetPortGlobalOrigin(port.world(), Point{300, 200});
    Point q{55, 110};
    LocalToGlobal(&q);
    EXPECT_EQ(q.h, 210);
    EXPECT_EQ(q.v, 305);
    GlobalToLocal(&q);
    EXPECT_EQ(q.h, 110);
    EXPECT_EQ(q.v, 55);
}

TEST(Drawing, ClassicColoursAndRGB) {
    Offscreen port(4, 4);
    struct {
        long classic;
        uint32_t rgb;
    } colours[] = {{blackColor, 0x000000}, {whiteColor, 0xFFFFFF}, {redColor, 0xDD0806}, {greenColor, 0x008011},
                   {blueColor, 0x0000D4}, {cyanColor, 0x02ABEA}, {magentaColor, 0xF20884}, {yellowColor, 0xFCF305}};
    Rect r{0, 0, 1, 1};
    // Each classic constant is painted into the same pixel and compared with its fixed RGB value.
    for (auto c : colours) {
        ForeColor(c.classic);
        PaintRect(&r);
        EXPECT_EQ(port.probe(0, 0), c.rgb) << c.classic;
    }
    RGBColor set{0x1234, 0x5678, 0x9ABC}, got;
    RGBBackColor(&set);
    GetBackColor(&got);
    EXPECT_EQ(got.green, 0x5678);
    // The erase uses the background colour, with each 16-bit component reduced to its high byte:
    // 0x1234 becomes 0x12, 0x5678 becomes 0x56, 0x9ABC becomes 0x9A.
    EraseRect(&r);
    EXPECT_EQ(port.probe(0, 0), 0x12569Au);
}

TEST(Drawing, FrameRectUsesThePenSizeInside) {
    Offscreen port(12, 12, 16);
    Rect r{1, 1, 11, 11};
    PenSize(2, 2);
    // The 2 x 2 pen stays inside the rectangle 1-11: columns 1-2 and 9-10 and rows 1-2 and 9-10
    // turn black. Column 11 is outside because the right and bottom edges are exclusive.
    FrameRect(&r);
    EXPECT_EQ(port.probe(0, 0), kWhite);
    EXPECT_EQ(port.probe(1, 1), kBlack);
    EXPECT_EQ(port.probe(2, 5), kBlack);
    EXPECT_EQ(port.probe(3, 5), kWhite);
    EXPECT_EQ(port.probe(10, 5), kBlack);  // last column inside the rectangle
    EXPECT_EQ(port.probe(11, 5), kWhite);
    EXPECT_EQ(port.probe(5, 9), kBlack);
    EXPECT_EQ(port.probe(5, 8), kWhite);
}

TEST(Drawing, FrameRoundRectLeavesTheCornersOut) {
    Offscreen port(40, 30, 16);
    Rect r{0, 0, 30, 40};
    PenSize(2, 2);
    // The corners use 10 x 10 ovals, so the outermost corner pixels fall outside the frame while
    // (2, 2) lies on the curve.
    FrameRoundRect(&r, 10, 10);
    EXPECT_EQ(port.probe(0, 0), kWhite);    // corner cut off
    EXPECT_EQ(port.probe(39, 29), kWhite);  // corner cut off
    EXPECT_EQ(port.probe(20, 0), kBlack);   // top edge, two pixels thick
    EXPECT_EQ(port.probe(20, 1), kBlack);
    EXPECT_EQ(port.probe(20, 2), kWhite);
    EXPECT_EQ(port.probe(0, 15), kBlack);   // left edge
    EXPECT_EQ(port.probe(39, 15), kBlack);  // right edge
    EXPECT_EQ(port.probe(20, 15), kWhite);  // inside
    EXPECT_EQ(port.probe(2, 2), kBlack);    // on the rounded corner
}

// A thick outline of a shape much larger than the port: the pixels a small port sees are those of the same
// part of the shape drawn whole, at the port's edges too (the outline is worked out only near what is seen).
TEST(Drawing, AFramedShapeLargerThanThePortMatchesTheSameShapeDrawnWhole) {
    struct Case {
        const char* name;
        short penH, penV;
        void (*frame)(const Rect*);
    };
    const Case cases[] = {
        {"oval", 7, 5, [](const Rect* r) { FrameOval(r); }},
        {"round rect", 3, 9, [](const Rect* r) { FrameRoundRect(r, 180, 120); }},
        {"rectangle", 12, 12, [](const Rect* r) { FrameRect(r); }},
    };
    const Rect shape{0, 0, 400, 400};
    // Rect order is top, left, bottom, right: a 60 x 60 window over v 6-65, h 150-209.
    const Rect seen{6, 150, 66, 210};  // the top edge where it curves, and one of its corners
    for (const Case& c : cases) {
        std::vector<uint32_t> whole;
        {
            Offscreen port(400, 400, 32);
            // The whole shape is drawn into a 400 x 400 port, and the window's pixels are
            // collected row by row.
            PenSize(c.penH, c.penV);
            c.frame(&shape);
            for (short v = seen.top; v < seen.bottom; ++v)
                for (short h = seen.left; h < seen.right; ++h)
                    whole.push_back(port.probe(h, v));
        }
        // A 60 x 60 port placed at the window's corner gets the same pen and the same shape
        // coordinates, so its pixels must equal the collected ones.
        Offscreen part(60, 60, 32, seen.left, seen.top);
        PenSize(c.penH, c.penV);
        c.frame(&shape);
        EXPECT_EQ(part.pixels(), whole) << c.name;
        // This check keeps the comparison from passing with both sides all white.
        EXPECT_NE(std::count(whole.begin(), whole.end(), kBlack), 0) << c.name << ": the outline crosses the part";
    }
}

TEST(Drawing, FrameRgnFollowsTheRegionOutline) {
    Offscreen port(20, 20, 16);
    RgnHandle tall = NewRgn(), wide = NewRgn(), l = NewRgn();
    // SetRectRgn takes left, top, right, bottom. tall covers h 2-7, v 2-17; wide covers h 2-17, v
    // 12-17; their union is an L.
    SetRectRgn(tall, 2, 2, 8, 18);
    SetRectRgn(wide, 2, 12, 18, 18);
    UnionRgn(tall, wide, l);
    FrameRgn(l);
    EXPECT_EQ(port.probe(2, 2), kBlack);
    EXPECT_EQ(port.probe(7, 5), kBlack);    // right edge of the upright
    EXPECT_EQ(port.probe(5, 5), kWhite);    // inside the upright
    EXPECT_EQ(port.probe(10, 12), kBlack);  // top edge of the foot
    EXPECT_EQ(port.probe(10, 14), kWhite);  // inside the foot
    EXPECT_EQ(port.probe(17, 17), kBlack);
    EXPECT_EQ(port.probe(12, 5), kWhite);   // outside the L
    PaintRgn(l);
    EXPECT_EQ(port.probe(10, 14), kBlack);
    EraseRgn(l);
    EXPECT_EQ(port.probe(10, 14), kWhite);
    DisposeRgn(tall);
    DisposeRgn(wide);
    DisposeRgn(l);
}

TEST(Drawing, EveryCallIsClipped) {
    Offscreen port(20, 20, 32);
    Rect clip{5, 5, 10, 10}, all{0, 0, 20, 20};
    // The clip covers h 5-9, v 5-9, so (4, 5) and (10, 9) stay white.
    ClipRect(&clip);
    PaintRect(&all);
    EXPECT_EQ(port.probe(4, 5), kWhite);
    EXPECT_EQ(port.probe(5, 5), kBlack);
    EXPECT_EQ(port.probe(9, 9), kBlack);
    EXPECT_EQ(port.probe(10, 9), kWhite);
    RgnHandle saved = NewRgn(), hole = NewRgn(), ring = NewRgn();
    GetClip(saved);
    SetRectRgn(hole, 12, 12, 14, 14);
    RectRgn(ring, &all);
    // ring is the whole port minus the 2 x 2 hole at h 12-13, v 12-13.
    DiffRgn(ring, hole, ring);
    SetClip(ring);
    // Under ring the black clip square inverts back to white, the white surroundings turn black,
    // and the hole is left untouched.
    InvertRect(&all);
    EXPECT_EQ(port.probe(12, 12), kWhite);  // in the hole: untouched
    EXPECT_EQ(port.probe(5, 5), kWhite);    // inverted back
    EXPECT_EQ(port.probe(0, 0), kBlack);
    SetClip(saved);
    RgnHandle check = NewRgn();
    GetClip(check);
    // After SetClip(saved), the port's clip must read back equal to the region that was given.
    EXPECT_TRUE(EqualRgn(check, saved));
    for (RgnHandle r : {saved, hole, ring, check})
        DisposeRgn(r);
}

TEST(Drawing, PatternsAndPenModes) {
    Offscreen port(16, 8, 16);
    Rect r{0, 0, 8, 16};
    Pattern gray;
    // The gray pattern is a checkerboard: a pixel is black where x + y is even.
    FillRect(&r, GetQDGlobalsGray(&gray));
    EXPECT_EQ(port.probe(0, 0), kBlack);
    EXPECT_EQ(port.probe(1, 0), kWhite);
    EXPECT_EQ(port.probe(0, 1), kWhite);
    EXPECT_EQ(port.probe(1, 1), kBlack);
    PenMode(patXor);
    // With patXor, painting the black pen pattern inverts every pixel.
    PaintRect(&r);
    EXPECT_EQ(port.probe(0, 0), kWhite);
    EXPECT_EQ(port.probe(1, 0), kBlack);
    PenState state;
    // The saved state holds patXor. PenNormal resets the mode to patCopy, and SetPenState brings
    // patXor back.
    GetPenState(&state);
    PenNormal();
    EXPECT_EQ(GetPortPenMode(port.world()), patCopy);
    SetPenState(&state);
    EXPECT_EQ(GetPortPenMode(port.world()), patXor);
}

TEST(Drawing, LinesHangBelowRightOfThePen) {
    Offscreen port(10, 10, 32);
    MoveTo(1, 1);
    // The one-pixel pen from (1, 1) to (8, 8) covers the diagonal, both endpoints included.
    LineTo(8, 8);
    for (int k = 1; k <= 8; ++k)
        EXPECT_EQ(port.probe(short(k), short(k)), kBlack) << k;
    EXPECT_EQ(port.probe(2, 1), kWhite);
    // With a pen 3 wide and 1 tall, a zero-length line still paints columns 0-2 of row 0, and the
    // pen location does not move.
    PenSize(3, 1);
    MoveTo(0, 0);
    Line(0, 0);
    EXPECT_EQ(port.probe(2, 0), kBlack);
    EXPECT_EQ(port.probe(3, 0), kWhite);
    Point pen;
    GetPen(&pen);
    EXPECT_EQ(pen.h, 0);
}

TEST(Drawing, FlushHookReceivesThePort) {
    Offscreen port(4, 4);
    CGrafPtr flushed = nullptr;
    // The hook records which port was flushed and ignores the region argument.
    TbxSetFlushHook([&](CGrafPtr p, RgnHandle) { flushed = p; });
    Rect r{0, 0, 2, 2};
    PaintRect(&r);
    // Painting marks the buffer dirty; a flush calls the hook and clears the mark.
    EXPECT_TRUE(QDIsPortBufferDirty(port.world()));
    QDFlushPortBuffer(port.world(), nullptr);
    EXPECT_EQ(flushed, port.world());
    EXPECT_FALSE(QDIsPortBufferDirty(port.world()));
    TbxSetFlushHook(nullptr);
    QDFlushPortBuffer(port.world(), nullptr);  // no hook: nothing happens
}

TEST(Drawing, UpdateGWorldKeepsTheOverlap) {
    Offscreen port(10, 10, 32);
    Rect dot{2, 2, 3, 3};
    PaintRect(&dot);
    GWorldPtr world = port.world();
    // The world grows from 10 x 10 to 30 wide and 20 tall.
    Rect bigger{0, 0, 20, 30};
    // The call returns clipPix and leaves the world pointer unchanged, so port still refers to the
    // resized world. The old pixel survives and the new area is white.
    EXPECT_EQ(UpdateGWorld(&world, 0, &bigger, nullptr, nullptr, clipPix), GWorldFlags(clipPix));
    EXPECT_EQ(world, port.world());
    EXPECT_EQ(port.probe(2, 2), kBlack);
    EXPECT_EQ(port.probe(25, 15), kWhite);
}

}  // namespace
