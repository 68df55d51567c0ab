// The Region calls: handles, set operations, hit tests, recording and BitMapToRegion.
#include "qd_internal.h"

#include <memory>

namespace {

// Only one recording exists at a time. OpenRgn replaces any earlier recording, and CloseRgn
// releases it.
std::unique_ptr<Region> g_recording;  // the region OpenRgn is recording, if any

// A single shared region, emptied on every call. A null handle therefore reads as empty, and
// anything written through it is lost at the next call.
Region& EmptyRegionSink() {
    static Region sink;
    sink.clear();
    return sink;
}

}  // namespace

Region& RegionOf(RgnHandle rgn) { return rgn ? rgn->region : EmptyRegionSink(); }

Region* RecordingRegion() { return g_recording.get(); }

// std::nothrow gives null on allocation failure, and every call here treats a null handle as empty
// or does nothing.
RgnHandle NewRgn() { return new (std::nothrow) OpaqueRgnHandle; }

void DisposeRgn(RgnHandle rgn) { delete rgn; }

void CopyRgn(RgnHandle srcRgn, RgnHandle dstRgn) {
    if (srcRgn && dstRgn && srcRgn != dstRgn)
        dstRgn->region = srcRgn->region;
}

void SetEmptyRgn(RgnHandle rgn) {
    if (rgn)
        rgn->region.clear();
}

// The arguments come in left, top, right, bottom order, while Rect is stored as {top, left,
// bottom, right}.
void SetRectRgn(RgnHandle rgn, short left, short top, short right, short bottom) {
    if (rgn)
        rgn->region.setRect(Rect{top, left, bottom, right});
}

void RectRgn(RgnHandle rgn, const Rect* r) {
    if (rgn && r)
        rgn->region.setRect(*r);
}

void OffsetRgn(RgnHandle rgn, short dh, short dv) {
    if (rgn)
        RegionOffset(rgn->region, dh, dv);
}

void InsetRgn(RgnHandle rgn, short dh, short dv) {
    if (rgn)
        RegionInset(rgn->region, dh, dv);
}

// dst may be the same handle as a or b, because RegionCombine builds its result apart from its
// inputs.
static void Combine(RgnHandle a, RgnHandle b, RgnHandle dst, RegionOp op) {
    if (!a || !b || !dst)
        return;
    RegionCombine(a->region, b->region, op, dst->region);
}

void SectRgn(RgnHandle srcRgnA, RgnHandle srcRgnB, RgnHandle dstRgn) {
    Combine(srcRgnA, srcRgnB, dstRgn, RegionOp::Intersect);
}
void UnionRgn(RgnHandle srcRgnA, RgnHandle srcRgnB, RgnHandle dstRgn) {
    Combine(srcRgnA, srcRgnB, dstRgn, RegionOp::Union);
}
void DiffRgn(RgnHandle srcRgnA, RgnHandle srcRgnB, RgnHandle dstRgn) {
    Combine(srcRgnA, srcRgnB, dstRgn, RegionOp::Difference);
}
void XorRgn(RgnHandle srcRgnA, RgnHandle srcRgnB, RgnHandle dstRgn) {
    Combine(srcRgnA, srcRgnB, dstRgn, RegionOp::Xor);
}

Boolean PtInRgn(Point pt, RgnHandle rgn) { return rgn && RegionContains(rgn->region, pt.h, pt.v); }

// This tests the actual shape, not just the bounds. A rectangle sitting in a hole of the region
// gives false.
Boolean RectInRgn(const Rect* r, RgnHandle rgn) {
    if (!r || !rgn)
        return false;
    Region box, common;
    box.setRect(*r);
    RegionCombine(box, rgn->region, RegionOp::Intersect, common);
    return !common.empty();
}

// The band form is canonical, so equal shapes have equal arrays. Two empty regions compare equal,
// but a null handle never does.
Boolean EqualRgn(RgnHandle rgnA, RgnHandle rgnB) {
    if (!rgnA || !rgnB)
        return false;
    const Region &a = rgnA->region, &b = rgnB->region;
    if (a.bands.size() != b.bands.size() || a.xs != b.xs)
        return false;
    for (size_t k = 0; k < a.bands.size(); ++k)
        if (a.bands[k].top != b.bands[k].top || a.bands[k].bottom != b.bands[k].bottom ||
            a.bands[k].count != b.bands[k].count)
            return false;
    return true;
}

Boolean EmptyRgn(RgnHandle rgn) { return !rgn || rgn->region.empty(); }

Boolean IsRegionRectangular(RgnHandle rgn) { return rgn && RegionIsRect(rgn->region); }

Rect* GetRegionBounds(RgnHandle rgn, Rect* bounds) {
    if (bounds)
        *bounds = rgn ? rgn->region.bbox : Rect{0, 0, 0, 0};
    return bounds;
}

void MapRgn(RgnHandle rgn, const Rect* srcRect, const Rect* dstRect) {
    if (rgn && srcRect && dstRect)
        RegionMap(rgn->region, *srcRect, *dstRect);
}

void OpenRgn() { g_recording = std::make_unique<Region>(); }

// Without a preceding OpenRgn this does nothing. With a null dstRgn the recorded region is
// discarded.
void CloseRgn(RgnHandle dstRgn) {
    if (!g_recording)
        return;
    if (dstRgn)
        dstRgn->region = std::move(*g_recording);
    g_recording.reset();
}

// Rectangles are visited band by band from the top, left to right within a band. A shape whose
// rows differ yields one rectangle per span per band.
void TbxForEachRegionRect(RgnHandle rgn, const std::function<void(const Rect&)>& visit) {
    if (!rgn)
        return;
    const Region& r = rgn->region;
    for (const RegionBand& b : r.bands)
        for (uint32_t k = 0; k + 1 < b.count; k += 2)
            visit(Rect{b.top, r.xs[b.first + k], b.bottom, r.xs[b.first + k + 1]});
}

OSErr BitMapToRegion(RgnHandle region, const BitMap* bMap) {
    if (!region || !bMap) {
        SetQDError(paramErr);
        return paramErr;
    }
    Surface s;
    if (!SurfaceFromBitMap(bMap, s)) {
        SetQDError(paramErr);
        return paramErr;
    }
    // Only 1-bit images are accepted. A set bit is inside the region, and the most significant bit
    // of each byte is the leftmost pixel.
    if (s.depth != 1) {
        SetQDError(pixmapTooDeepErr);
        return pixmapTooDeepErr;
    }
    Region result;
    RegionBuilder builder(result);
    std::vector<short> spans;
    int width = s.bounds.right - s.bounds.left;
    for (int row = 0; row < s.bounds.bottom - s.bounds.top; ++row) {
        const uint8_t* bits = s.base + long(row) * s.rowBytes;
        spans.clear();
        bool inside = false;
        for (int col = 0; col < width; ++col) {
            uint8_t byte = bits[col >> 3];
            // A whole byte that matches the current state (0xFF while inside, 0x00 while outside)
            // holds no boundary and is skipped. The col += 7 plus the loop's increment lands on
            // the next byte. Partial last bytes are always tested bit by bit.
            if ((col & 7) == 0 && col + 8 <= width && byte == (inside ? 0xFF : 0x00)) {  // whole bytes
                col += 7;
                continue;
            }
            bool set = (byte >> (7 - (col & 7))) & 1;
            if (set != inside) {
                spans.push_back(short(s.bounds.left + col));
                inside = set;
            }
        }
        // A span still open at the row's end is closed at the right edge of the bounds.
        if (inside)
            spans.push_back(s.bounds.right);
        short y = short(s.bounds.top + row);
        builder.addBand(y, short(y + 1), spans.data(), spans.size());
    }
    builder.finish();
    // The handle's region is replaced only on success. The error returns above leave it as it was.
    region->region = std::move(result);
    SetQDError(noErr);
    return noErr;
}
