// Regions: set operations, insetting, hit tests and regions made from one-bit bitmaps.
#include "qd_test_support.h"

#include <functional>

namespace {

// Owns a region for the scope and disposes of it on exit. The conversion operator lets an owner be
// passed wherever a RgnHandle is taken.
struct RgnOwner {
    RgnHandle h = NewRgn();
    ~RgnOwner() { DisposeRgn(h); }
    operator RgnHandle() const { return h; }
};

// Arguments run left, top, right, bottom, as SetRectRgn takes them, unlike a Rect literal's {top,
// left, bottom, right}.
RgnOwner RectRegion(short left, short top, short right, short bottom) {
    RgnOwner r;
    SetRectRgn(r, left, top, right, bottom);
    return r;
}

TEST(Regions, SetOperationsOfOverlappingRectangles) {
    // A = (0,0)-(10,10), B = (5,5)-(15,15); probe one point in each of the four areas.
    struct Case {
        const char* name;
        void (*op)(RgnHandle, RgnHandle, RgnHandle);
        bool onlyA, both, onlyB, neither;
        Rect bounds;
    };
    // Each case gives the expected membership for the four probe points and the expected bounding
    // box of the result.
    const Case cases[] = {
        {"union", UnionRgn, true, true, true, false, {0, 0, 15, 15}},
        {"sect", SectRgn, false, true, false, false, {5, 5, 10, 10}},
        {"diff", DiffRgn, true, false, false, false, {0, 0, 10, 10}},
        {"xor", XorRgn, true, false, true, false, {0, 0, 15, 15}},
    };
    for (const Case& c : cases) {
        RgnOwner a = RectRegion(0, 0, 10, 10), b = RectRegion(5, 5, 15, 15), out;
        c.op(a, b, out);
        // Point is {v, h}. So {12, 2} lies below A (v 0..9) and left of B (h 5..14), which puts it
        // in neither rectangle.
        EXPECT_EQ(bool(PtInRgn(Point{2, 2}, out)), c.onlyA) << c.name;
        EXPECT_EQ(bool(PtInRgn(Point{7, 7}, out)), c.both) << c.name;
        EXPECT_EQ(bool(PtInRgn(Point{12, 12}, out)), c.onlyB) << c.name;
        EXPECT_EQ(bool(PtInRgn(Point{12, 2}, out)), c.neither) << c.name;
        Rect bounds;
        GetRegionBounds(out, &bounds);
        EXPECT_TRUE(EqualRect(&bounds, &c.bounds)) << c.name;
        // The destination may be one of the sources.
        c.op(a, b, a);
        EXPECT_TRUE(EqualRgn(a, out)) << c.name;
    }
}

TEST(Regions, DifferenceAndUnionRestoreTheOriginal) {
    RgnOwner a = RectRegion(0, 0, 20, 20), hole = RectRegion(5, 5, 8, 8), ring, back;
    // Cutting a 3 by 3 hole out of a 20 by 20 square leaves a non-rectangular ring. Adding the
    // hole back must give a rectangular region equal to the original.
    DiffRgn(a, hole, ring);
    EXPECT_FALSE(PtInRgn(Point{6, 6}, ring));
    EXPECT_FALSE(IsRegionRectangular(ring));
    UnionRgn(ring, hole, back);
    EXPECT_TRUE(EqualRgn(back, a));
    EXPECT_TRUE(IsRegionRectangular(back));
    SectRgn(ring, hole, back);
    EXPECT_TRUE(EmptyRgn(back));
}

TEST(Regions, OffsetInsetAndEdges) {
    RgnOwner r = RectRegion(10, 20, 30, 40);
    // dh 5, dv -5: left 10→15, right 30→35, top 20→15, bottom 40→35.
    OffsetRgn(r, 5, -5);
    Rect bounds, expected{15, 15, 35, 35};
    GetRegionBounds(r, &bounds);
    EXPECT_TRUE(EqualRect(&bounds, &expected));
    EXPECT_TRUE(PtInRgn(Point{15, 15}, r));   // top-left pixel is inside
    EXPECT_FALSE(PtInRgn(Point{35, 34}, r));  // bottom edge is outside
    EXPECT_FALSE(PtInRgn(Point{34, 35}, r));  // right edge is outside
    // dh 2, dv 3 shrink each side: left 15→17, right 35→33, top 15→18, bottom 35→32. That matches
    // inset {18, 17, 32, 33}.
    InsetRgn(r, 2, 3);
    Rect inset{18, 17, 32, 33};
    GetRegionBounds(r, &bounds);
    EXPECT_TRUE(EqualRect(&bounds, &inset));
    // A width of 16 inset by 20 on both sides goes negative, so the region becomes empty rather
    // than inverted.
    InsetRgn(r, 20, 0);
    EXPECT_TRUE(EmptyRgn(r));
}

TEST(Regions, InsetOfAnLShapeErodesEveryEdge) {
    RgnOwner tall = RectRegion(0, 0, 4, 12), wide = RectRegion(0, 8, 12, 12), l;
    UnionRgn(tall, wide, l);
    // Bar h 0..3, v 0..11 becomes h 1..2, v 1..10. Foot v 8..11, h 0..11 becomes v 9..10, h 1..10.
    // So {7, 5} falls between them, and v 11 and v 8 fall outside the foot.
    InsetRgn(l, 1, 1);
    EXPECT_TRUE(PtInRgn(Point{1, 1}, l));
    EXPECT_FALSE(PtInRgn(Point{0, 0}, l));
    EXPECT_TRUE(PtInRgn(Point{9, 10}, l));    // inside the foot
    EXPECT_FALSE(PtInRgn(Point{7, 5}, l));    // the inner corner moved in by one
    EXPECT_FALSE(PtInRgn(Point{11, 10}, l));  // right edge of the foot
    EXPECT_FALSE(PtInRgn(Point{8, 10}, l));   // the top of the foot moved down
}

TEST(Regions, BitMapToRegionFollowsEverySetBit) {
    // 11 x 5 bitmap (two bytes per row, the width not a multiple of 8) at bounds (20, 10).
    const char* rows[] = {
        "XXXX.......",
        "X..X....XXX",
        "X..X....X.X",
        "XXXX....XXX",
        "..........X",
    };
    // Bits are packed most significant first, two bytes per row. x/8 picks the byte and 0x80 >> (x
    // % 8) the bit; for example x 9 sets 0x40 in byte 1 of its row.
    uint8_t bits[5 * 2] = {};
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 11; ++x)
            if (rows[y][x] == 'X')
                bits[y * 2 + x / 8] |= uint8_t(0x80 >> (x % 8));
    // rowBytes is 2 and bounds are top 10, left 20, bottom 15, right 31. So bit (x, y) is the
    // point v 10+y, h 20+x that the loop below probes.
    BitMap map{reinterpret_cast<Ptr>(bits), 2, Rect{10, 20, 15, 31}};
    RgnOwner r;
    ASSERT_EQ(BitMapToRegion(r, &map), noErr);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 11; ++x)
            EXPECT_EQ(bool(PtInRgn(Point{short(10 + y), short(20 + x)}, r)), rows[y][x] == 'X') << x << "," << y;
    // Set bits reach column 0 and column 10, and row 0 and row 4. The region's bounds therefore
    // equal the whole map.
    Rect bounds, expected{10, 20, 15, 31};
    GetRegionBounds(r, &bounds);
    EXPECT_TRUE(EqualRect(&bounds, &expected));
}

TEST(Regions, BitMapToRegionRefusesDeepPixelMapsAndNoPixels) {
    // The port bitmap of a 16-bit world is a pixel map, which the call refuses with
    // pixmapTooDeepErr.
    Offscreen deep(4, 4, 16);
    RgnOwner r;
    EXPECT_EQ(BitMapToRegion(r, deep.bits()), pixmapTooDeepErr);
    // A map with a null baseAddr has no pixels to read, and the call answers paramErr.
    BitMap empty{nullptr, 2, Rect{0, 0, 4, 4}};
    EXPECT_EQ(BitMapToRegion(r, &empty), paramErr);
}

TEST(Regions, RecordedOutlinesBecomeTheRegion) {
    Offscreen port(40, 40);
    RgnOwner r;
    // Between OpenRgn and CloseRgn, framing calls add outlines to the region being recorded
    // instead of drawing. CloseRgn stores the result in r.
    OpenRgn();
    Rect a{0, 0, 10, 10}, b{20, 20, 30, 30};
    FrameRect(&a);
    FrameOval(&b);
    CloseRgn(r);
    // {5, 5} is inside the framed rectangle and {25, 25} inside the oval. The oval's bounding
    // corner {20, 20} lies outside its curve.
    EXPECT_TRUE(PtInRgn(Point{5, 5}, r));
    EXPECT_TRUE(PtInRgn(Point{25, 25}, r));
    EXPECT_FALSE(PtInRgn(Point{20, 20}, r));  // the oval's corner
    EXPECT_EQ(port.probe(0, 0), kWhite);      // nothing was drawn while recording
}

}  // namespace
