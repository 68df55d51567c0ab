// Region arithmetic on bands of x-spans: building, combining, offsetting, insetting, mapping, hit testing.
#include "qd_internal.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>

namespace {

// Saturates to the short range, so offsets, insets and scaling near the coordinate limits clamp
// instead of wrapping: 40000 becomes 32767 and -40000 becomes -32768.
short ClampShort(long v) { return short(std::clamp<long>(v, SHRT_MIN, SHRT_MAX)); }

// Merges two sorted span lists under a boolean operation into out (x pairs).
void CombineSpans(const short* ax, size_t an, const short* bx, size_t bn, RegionOp op, std::vector<short>& out) {
    out.clear();
    size_t i = 0, j = 0;
    bool inA = false, inB = false, inside = false;
    // This sweeps both sorted boundary lists in x order. Each boundary toggles membership in its
    // own operand, and an x is emitted only where the combined result changes. Example: A {0,10}
    // and B {5,15} under Difference push 0 (inside A only) and 5 (B starts), giving {0,5}.
    while (i < an || j < bn) {
        short x;
        // On a tie the value is taken from a, but the two loops below still consume the equal x
        // from both lists.
        if (j >= bn || (i < an && ax[i] <= bx[j]))
            x = ax[i];
        else
            x = bx[j];
        // All boundaries at the same x are consumed before the operation is evaluated. So spans
        // that touch leave no boundary behind. For Union, {0,5} with {5,9} gives {0,9}.
        while (i < an && ax[i] == x) {
            inA = !inA;
            ++i;
        }
        while (j < bn && bx[j] == x) {
            inB = !inB;
            ++j;
        }
        bool now = false;
        switch (op) {
        case RegionOp::Union: now = inA || inB; break;
        case RegionOp::Intersect: now = inA && inB; break;
        case RegionOp::Difference: now = inA && !inB; break;
        case RegionOp::Xor: now = inA != inB; break;
        }
        if (now != inside) {
            out.push_back(x);
            inside = now;
        }
    }
}

}  // namespace

// An empty or inverted rectangle leaves no bands, so empty() and a zero bbox both hold for it.
void Region::setRect(const Rect& r) {
    clear();
    if (r.left >= r.right || r.top >= r.bottom)
        return;
    xs = {r.left, r.right};
    bands.push_back(RegionBand{r.top, r.bottom, 0, 2});
    bbox = r;
}

// Each band's xs are sorted and the bands run top to bottom. So a band's first and last x are its
// extremes, and the first and last bands give the vertical extent. The Rect order is {top, left,
// bottom, right}.
void Region::computeBounds() {
    if (bands.empty()) {
        bbox = Rect{0, 0, 0, 0};
        return;
    }
    short left = SHRT_MAX, right = SHRT_MIN;
    for (const RegionBand& b : bands) {
        left = std::min(left, xs[b.first]);
        right = std::max(right, xs[b.first + b.count - 1]);
    }
    bbox = Rect{bands.front().top, left, bands.back().bottom, right};
}

void RegionBuilder::addBand(short top, short bottom, const short* x, size_t count) {
    // A band with no height, or fewer than two x values, adds nothing. A trailing odd x is ignored
    // by the loop bound.
    if (count < 2 || top >= bottom)
        return;
    // Spans that touch are joined; empty ones dropped.
    size_t start = out_.xs.size();
    for (size_t k = 0; k + 1 < count; k += 2) {
        short l = x[k], r = x[k + 1];
        if (l >= r)
            continue;
        // The input is expected sorted by left edge. A span starting at or before the previous
        // right edge extends that span, so {0,5,5,9} is stored as {0,9}.
        if (out_.xs.size() > start && out_.xs.back() >= l) {
            out_.xs.back() = std::max(out_.xs.back(), r);
            continue;
        }
        out_.xs.push_back(l);
        out_.xs.push_back(r);
    }
    // n counts only the x values written for this band, which start at index start.
    uint32_t n = uint32_t(out_.xs.size() - start);
    if (n == 0)
        return;
    // A band that continues the previous one directly and has identical spans extends it, and its
    // own x values are dropped. This keeps one form per shape, which RegionIsRect and EqualRgn
    // depend on. Ten identical rows of a rectangle become one band.
    if (!out_.bands.empty()) {
        RegionBand& last = out_.bands.back();
        if (last.bottom == top && last.count == n &&
            std::equal(out_.xs.begin() + last.first, out_.xs.begin() + last.first + n, out_.xs.begin() + start)) {
            last.bottom = bottom;
            out_.xs.resize(start);
            return;
        }
    }
    out_.bands.push_back(RegionBand{top, bottom, uint32_t(start), n});
}

// out may be the same object as a or b (RegionInset passes r as both). The shortcuts check for
// this, and the band walk builds into a local region that is moved into out only at the end.
void RegionCombine(const Region& a, const Region& b, RegionOp op, Region& out) {
    // Shortcuts for empty operands.
    if (a.empty() || b.empty()) {
        // With an empty operand: Intersect gives empty. An empty a gives empty for Difference and
        // b for Union or Xor. An empty b gives a for every remaining operation.
        const Region* keep = nullptr;
        if (op == RegionOp::Intersect)
            keep = nullptr;
        else if (a.empty())
            keep = (op == RegionOp::Difference) ? nullptr : &b;
        else
            keep = &a;
        if (!keep) {
            out.clear();
        } else if (keep != &out) {
            out = *keep;
        }
        return;
    }
    // Intersection of disjoint boxes is empty.
    if (op == RegionOp::Intersect &&
        (a.bbox.right <= b.bbox.left || b.bbox.right <= a.bbox.left || a.bbox.bottom <= b.bbox.top ||
         b.bbox.bottom <= a.bbox.top)) {
        // Bounding boxes that do not overlap cannot share a pixel.
        out.clear();
        return;
    }
    // Intersections with a rectangle, the common case of clipping, need no band walk.
    if (op == RegionOp::Intersect) {
        auto covers = [](const Rect& outer, const Rect& inner) {
            return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
                   outer.bottom >= inner.bottom;
        };
        // Both operands are single rectangles. The boxes overlap (checked above), so the result is
        // the non-empty rectangle where they meet.
        bool aRect = RegionIsRect(a), bRect = RegionIsRect(b);
        if (aRect && bRect) {
            Rect both{std::max(a.bbox.top, b.bbox.top), std::max(a.bbox.left, b.bbox.left),
                      std::min(a.bbox.bottom, b.bbox.bottom), std::min(a.bbox.right, b.bbox.right)};
            out.setRect(both);
            return;
        }
        // A rectangle that covers b's box leaves b unchanged under intersection.
        if (aRect && covers(a.bbox, b.bbox)) {
            if (&out != &b)
                out = b;
            return;
        }
        if (bRect && covers(b.bbox, a.bbox)) {
            if (&out != &a)
                out = a;
            return;
        }
    }
    // The band edges of both operands, sorted and deduplicated, cut the plane into slabs in which
    // neither operand changes. Bands a [0,10) and b [5,20) give ys {0,5,10,20}, which is three
    // slabs.
    std::vector<short> ys;
    ys.reserve((a.bands.size() + b.bands.size()) * 2);
    for (const RegionBand& band : a.bands) {
        ys.push_back(band.top);
        ys.push_back(band.bottom);
    }
    for (const RegionBand& band : b.bands) {
        ys.push_back(band.top);
        ys.push_back(band.bottom);
    }
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());

    Region result;
    RegionBuilder builder(result);
    std::vector<short> spans;
    size_t ia = 0, ib = 0;
    for (size_t k = 0; k + 1 < ys.size(); ++k) {
        short y0 = ys[k], y1 = ys[k + 1];
        // Every band edge is in ys, so a band either covers a whole slab or none of it. A band
        // found here whose top is still below y0 means y0 lies in a gap, and the operand
        // contributes no spans.
        while (ia < a.bands.size() && a.bands[ia].bottom <= y0)
            ++ia;
        while (ib < b.bands.size() && b.bands[ib].bottom <= y0)
            ++ib;
        const short* ax = nullptr;
        size_t an = 0;
        if (ia < a.bands.size() && a.bands[ia].top <= y0) {
            ax = a.xs.data() + a.bands[ia].first;
            an = a.bands[ia].count;
        }
        const short* bx = nullptr;
        size_t bn = 0;
        if (ib < b.bands.size() && b.bands[ib].top <= y0) {
            bx = b.xs.data() + b.bands[ib].first;
            bn = b.bands[ib].count;
        }
        // Slabs covered by neither operand are skipped, which leaves a vertical gap in the result.
        if (an == 0 && bn == 0)
            continue;
        CombineSpans(ax, an, bx, bn, op, spans);
        // The builder drops slabs whose combined spans are empty and merges consecutive slabs with
        // equal spans back into one band.
        builder.addBand(y0, y1, spans.data(), spans.size());
    }
    builder.finish();
    out = std::move(result);
}

void RegionOffset(Region& r, int dh, int dv) {
    if (r.empty())
        return;
    for (RegionBand& b : r.bands) {
        b.top = ClampShort(long(b.top) + dv);
        b.bottom = ClampShort(long(b.bottom) + dv);
    }
    for (short& x : r.xs)
        x = ClampShort(long(x) + dh);
    // Clamping at the coordinate limits may flatten bands or spans: rebuild in that (rare) case.
    bool degenerate = false;
    for (const RegionBand& b : r.bands)
        degenerate = degenerate || b.top >= b.bottom;
    for (size_t k = 0; k + 1 < r.xs.size(); k += 2)
        degenerate = degenerate || r.xs[k] >= r.xs[k + 1];
    if (degenerate) {
        // The copy is needed because the builder's constructor clears r before the bands are added
        // again.
        Region copy = r;
        RegionBuilder builder(r);
        for (const RegionBand& b : copy.bands)
            builder.addBand(b.top, b.bottom, copy.xs.data() + b.first, b.count);
        builder.finish();
        return;
    }
    r.computeBounds();
}

void RegionInset(Region& r, int dh, int dv) {
    if (r.empty() || (dh == 0 && dv == 0))
        return;
    // Positive dh narrows each span from both sides, and a span whose edges meet or cross
    // disappears. Negative dh widens spans, and the builder joins those that now overlap. Spans
    // {0,4,6,10} with dh -2 become {-2,6,4,12}, which join to {-2,12}.
    if (dh != 0) {
        Region copy = r;
        RegionBuilder builder(r);
        std::vector<short> spans;
        for (const RegionBand& b : copy.bands) {
            spans.clear();
            for (uint32_t k = 0; k + 1 < b.count; k += 2) {
                long l = long(copy.xs[b.first + k]) + dh, right = long(copy.xs[b.first + k + 1]) - dh;
                if (l < right) {
                    spans.push_back(ClampShort(l));
                    spans.push_back(ClampShort(right));
                }
            }
            builder.addBand(b.top, b.bottom, spans.data(), spans.size());  // touching spans are joined
        }
        builder.finish();
    }
    if (dv != 0) {
        // Vertical erosion (dv > 0) or growth (dv < 0) by |dv| rows: the region combined with itself shifted
        // up and down. Reach a, then a + b with b <= 2a + 1, so |dv| rows take about log2(|dv|) steps.
        RegionOp op = dv > 0 ? RegionOp::Intersect : RegionOp::Union;
        int goal = dv > 0 ? dv : -dv;
        // Eroding by goal rows from the top and the bottom removes the whole region when 2·goal
        // reaches the box height. For example, height 10 with dv 5 gives empty.
        if (dv > 0 && 2 * goal >= r.bbox.bottom - r.bbox.top) {
            r.clear();
            return;
        }
        int reach = 0;
        Region up, down;
        while (reach < goal && !r.empty()) {
            // After reach a, the region already reflects every shift from -a to a. Combining with
            // shifts of ±step, where step ≤ 2a+1, leaves no gap. For goal 10 the steps are 1, 3
            // and 6.
            int step = std::min(goal - reach, 2 * reach + 1);
            up = r;
            RegionOffset(up, 0, -step);
            down = r;
            RegionOffset(down, 0, step);
            // r is both input and output here, which RegionCombine allows.
            RegionCombine(r, up, op, r);
            RegionCombine(r, down, op, r);
            reach += step;
        }
    }
}

bool RegionContains(const Region& r, int h, int v) {
    if (r.empty() || h < r.bbox.left || h >= r.bbox.right || v < r.bbox.top || v >= r.bbox.bottom)
        return false;
    // This finds the first band whose exclusive bottom is below v. If that band starts under v, v
    // falls in a gap between bands.
    auto it = std::upper_bound(r.bands.begin(), r.bands.end(), v,
                               [](int y, const RegionBand& b) { return y < b.bottom; });
    if (it == r.bands.end() || it->top > v)
        return false;
    // The spans are sorted, so reaching a span's left edge before h means h lies left of it
    // (outside). Otherwise h is inside if it is before the exclusive right edge.
    for (uint32_t k = 0; k + 1 < it->count; k += 2) {
        if (h < r.xs[it->first + k])
            return false;
        if (h < r.xs[it->first + k + 1])
            return true;
    }
    return false;
}

// This holds only because the builder merges equal bands. A rectangle built row by row still ends
// up as one band with one span.
bool RegionIsRect(const Region& r) { return r.bands.size() == 1 && r.bands[0].count == 2; }

void RegionMap(Region& r, const Rect& from, const Rect& to) {
    long fw = long(from.right) - from.left, fh = long(from.bottom) - from.top;
    long tw = long(to.right) - to.left, th = long(to.bottom) - to.top;
    if (r.empty() || fw <= 0 || fh <= 0 || tw <= 0 || th <= 0)
        return;
    // Equal sizes need no scaling, only a shift of the origin.
    if (fw == tw && fh == th) {
        RegionOffset(r, to.left - from.left, to.top - from.top);
        return;
    }
    // Integer scaling truncates toward zero. From a width of 10 to a width of 20, the point
    // from.left+3 maps to to.left+6.
    auto mapX = [&](short x) { return ClampShort(to.left + (long(x) - from.left) * tw / fw); };
    auto mapY = [&](short y) { return ClampShort(to.top + (long(y) - from.top) * th / fh); };
    Region copy = r;
    RegionBuilder builder(r);
    std::vector<short> spans;
    for (const RegionBand& b : copy.bands) {
        spans.clear();
        for (uint32_t k = 0; k < b.count; ++k)
            spans.push_back(mapX(copy.xs[b.first + k]));
        // Shrinking can collapse bands or spans to nothing, and the builder drops those. Spans
        // that meet after scaling are joined, and equal neighbouring rows are merged.
        builder.addBand(mapY(b.top), mapY(b.bottom), spans.data(), spans.size());
    }
    builder.finish();
}

// An oval is a round rect whose corner oval is as wide and as tall as the rectangle itself.
void RegionFromOval(const Rect& r, Region& out) { RegionFromRoundRect(r, r.right - r.left, r.bottom - r.top, out); }

void RegionFromRoundRect(const Rect& r, int ovalWidth, int ovalHeight, Region& out) {
    out.clear();
    int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0)
        return;
    ovalWidth = std::clamp(ovalWidth, 0, w);
    ovalHeight = std::clamp(ovalHeight, 0, h);
    // The corner sizes are limited to the rectangle. A corner under two pixels in either direction
    // leaves a plain rectangle.
    if (ovalWidth < 2 || ovalHeight < 2) {
        out.setRect(r);
        return;
    }
    double a = ovalWidth / 2.0, b = ovalHeight / 2.0;
    RegionBuilder builder(out);
    // Each pixel row is sampled at its centre, and its inset comes from the ellipse with semi-axes
    // a and b. For r {0,0,10,10} with a 10×10 corner, row 0 has dy 4.5 and inset about 2.82,
    // giving span [3,7). Row 4 has an inset of about 0.03, giving [0,10).
    for (int y = r.top; y < r.bottom; ++y) {
        double yc = y + 0.5, dy = 0;
        if (yc < r.top + b)
            dy = r.top + b - yc;
        else if (yc > r.bottom - b)
            dy = yc - (r.bottom - b);
        double t = dy / b;
        double inset = a - a * std::sqrt(std::max(0.0, 1.0 - t * t));
        short xs[2] = {short(r.left + std::lround(inset)), short(r.right - std::lround(inset))};
        builder.addBand(short(y), short(y + 1), xs, 2);
    }
    builder.finish();
}

bool RegionFromClassicBytes(const uint8_t* data, size_t size, Region& out) {
    // The words are big-endian signed 16-bit values. Every read below is checked against rgnSize
    // first, and rgnSize is at most size.
    auto word = [&](size_t at) { return short((data[at] << 8) | data[at + 1]); };
    out.clear();
    if (size < 10)
        return false;
    size_t rgnSize = uint16_t(word(0));
    if (rgnSize < 10 || rgnSize > size)
        return false;
    Rect box{word(2), word(4), word(6), word(8)};
    // A record of exactly 10 bytes holds only the size and the box, which stands for a rectangle.
    // Longer records take their bounds from the decoded bands, not from the stored box.
    if (rgnSize == 10) {
        out.setRect(box);
        return true;
    }
    // Inversion points: per line y, the x positions where the line differs from the line above; 0x7FFF ends
    // a line's list and, in place of a y, the region.
    std::vector<short> current, line, next;
    RegionBuilder builder(out);
    size_t at = 10;
    bool havePrev = false;
    short prevY = 0;
    while (true) {
        if (at + 2 > rgnSize)
            return false;
        short y = word(at);
        at += 2;
        if (y == 0x7FFF)
            break;
        // The y values must rise strictly, and the x values within a line must rise strictly. An
        // odd number of points on a line is rejected.
        if (havePrev && y <= prevY)
            return false;
        line.clear();
        while (true) {
            if (at + 2 > rgnSize)
                return false;
            short x = word(at);
            at += 2;
            if (x == 0x7FFF)
                break;
            if (!line.empty() && x <= line.back())
                return false;
            line.push_back(x);
        }
        if (line.size() % 2)
            return false;
        if (havePrev)
            builder.addBand(prevY, y, current.data(), current.size());
        // The new line's points: those in exactly one of the two lists.
        next.clear();
        std::set_symmetric_difference(current.begin(), current.end(), line.begin(), line.end(),
                                      std::back_inserter(next));
        current.swap(next);
        prevY = y;
        havePrev = true;
    }
    if (!current.empty())
        return false;  // a region must close every span again
    builder.finish();
    return true;
}
