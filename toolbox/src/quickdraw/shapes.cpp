// Drawing shapes and lines into the current port: every shape becomes a region, clipped and filled.
#include "qd_internal.h"

#include <algorithm>
#include <cstdlib>

namespace {

bool PortSurface(GrafPtr port, Surface& s) {
    return SurfaceFromBitMap(reinterpret_cast<const BitMap*>(&port->pixMap), s);
}

void FillInPort(GrafPtr port, const Region& shape, const Pattern* pat, int mode, bool invert) {
    Surface s;
    if (!PortSurface(port, s))
        return;
    Region clip, target;
    PortDrawingClip(port, clip);
    RegionCombine(shape, clip, RegionOp::Intersect, target);
    if (target.empty())
        return;
    if (invert)
        InvertRegionPixels(s, target);
    else
        FillRegionPixels(s, target, pat, mode, port->foreColor, port->backColor);
    port->dirty = true;
}

void RectShape(const Rect* r, Region& out) {
    if (r)
        out.setRect(*r);
    else
        out.clear();
}

void DrawRect(const Rect* r, ShapeVerb verb, const Pattern* pat = nullptr) {
    Region shape;
    RectShape(r, shape);
    DrawShapeRegion(shape, verb, pat);
}

void DrawOval(const Rect* r, ShapeVerb verb, const Pattern* pat = nullptr) {
    if (!r)
        return;
    Region shape;
    RegionFromOval(*r, shape);
    DrawShapeRegion(shape, verb, pat);
}

void DrawRoundRect(const Rect* r, short ovalWidth, short ovalHeight, ShapeVerb verb, const Pattern* pat = nullptr) {
    if (!r)
        return;
    Region shape;
    RegionFromRoundRect(*r, ovalWidth, ovalHeight, shape);
    DrawShapeRegion(shape, verb, pat);
}

}  // namespace

void DrawShapeRegion(const Region& shape, ShapeVerb verb, const Pattern* fillPattern) {
    GrafPtr port = CurrentPort();
    if (!port)
        return;
    if (verb == ShapeVerb::Frame) {
        if (Region* recording = RecordingRegion()) {
            RegionCombine(*recording, shape, RegionOp::Union, *recording);
            return;
        }
    }
    switch (verb) {
    case ShapeVerb::Frame: {
        if (port->penVisibility < 0 || port->pen.pnSize.h <= 0 || port->pen.pnSize.v <= 0)
            return;
        // Only the part of the shape within a pen's size of what can be drawn matters to the outline there:
        // insetting a shape far larger than the port (a picture scaled up) would otherwise work on every row.
        Region clip, window, near, inner, outline;
        PortDrawingClip(port, clip);
        const Rect& seen = clip.bbox;
        long dh = long(port->pen.pnSize.h) + 1, dv = long(port->pen.pnSize.v) + 1;
        Rect reach{short(std::max<long>(seen.top - dv, shape.bbox.top)),
                   short(std::max<long>(seen.left - dh, shape.bbox.left)),
                   short(std::min<long>(seen.bottom + dv, shape.bbox.bottom)),
                   short(std::min<long>(seen.right + dh, shape.bbox.right))};
        if (clip.empty() || reach.top >= reach.bottom || reach.left >= reach.right)
            return;
        window.setRect(reach);
        RegionCombine(shape, window, RegionOp::Intersect, near);
        inner = near;
        RegionInset(inner, port->pen.pnSize.h, port->pen.pnSize.v);
        RegionCombine(near, inner, RegionOp::Difference, outline);
        FillInPort(port, outline, &port->pen.pnPat, port->pen.pnMode, false);
        break;
    }
    case ShapeVerb::Paint:
        if (port->penVisibility >= 0)
            FillInPort(port, shape, &port->pen.pnPat, port->pen.pnMode, false);
        break;
    case ShapeVerb::Erase: FillInPort(port, shape, &port->backPattern, patCopy, false); break;
    case ShapeVerb::Invert: FillInPort(port, shape, nullptr, patCopy, true); break;
    case ShapeVerb::Fill:
        if (fillPattern)
            FillInPort(port, shape, fillPattern, patCopy, false);
        break;
    }
}

void FrameRect(const Rect* r) { DrawRect(r, ShapeVerb::Frame); }
void PaintRect(const Rect* r) { DrawRect(r, ShapeVerb::Paint); }
void EraseRect(const Rect* r) { DrawRect(r, ShapeVerb::Erase); }
void InvertRect(const Rect* r) { DrawRect(r, ShapeVerb::Invert); }
void FillRect(const Rect* r, const Pattern* pat) { DrawRect(r, ShapeVerb::Fill, pat); }

void FrameOval(const Rect* r) { DrawOval(r, ShapeVerb::Frame); }
void PaintOval(const Rect* r) { DrawOval(r, ShapeVerb::Paint); }
void EraseOval(const Rect* r) { DrawOval(r, ShapeVerb::Erase); }
void FillOval(const Rect* r, const Pattern* pat) { DrawOval(r, ShapeVerb::Fill, pat); }

void FrameRoundRect(const Rect* r, short ovalWidth, short ovalHeight) {
    DrawRoundRect(r, ovalWidth, ovalHeight, ShapeVerb::Frame);
}
void PaintRoundRect(const Rect* r, short ovalWidth, short ovalHeight) {
    DrawRoundRect(r, ovalWidth, ovalHeight, ShapeVerb::Paint);
}
void EraseRoundRect(const Rect* r, short ovalWidth, short ovalHeight) {
    DrawRoundRect(r, ovalWidth, ovalHeight, ShapeVerb::Erase);
}
void FillRoundRect(const Rect* r, short ovalWidth, short ovalHeight, const Pattern* pat) {
    DrawRoundRect(r, ovalWidth, ovalHeight, ShapeVerb::Fill, pat);
}

void FrameRgn(RgnHandle rgn) {
    if (rgn)
        DrawShapeRegion(rgn->region, ShapeVerb::Frame, nullptr);
}
void PaintRgn(RgnHandle rgn) {
    if (rgn)
        DrawShapeRegion(rgn->region, ShapeVerb::Paint, nullptr);
}
void EraseRgn(RgnHandle rgn) {
    if (rgn)
        DrawShapeRegion(rgn->region, ShapeVerb::Erase, nullptr);
}
void InvertRgn(RgnHandle rgn) {
    if (rgn)
        DrawShapeRegion(rgn->region, ShapeVerb::Invert, nullptr);
}
void FillRgn(RgnHandle rgn, const Pattern* pat) {
    if (rgn)
        DrawShapeRegion(rgn->region, ShapeVerb::Fill, pat);
}

// A line is the pen rectangle dragged along the pixels of the line from the pen location to (h, v); the pen
// hangs below and to the right of the line.
void LineTo(short h, short v) {
    GrafPtr port = CurrentPort();
    if (!port)
        return;
    Point from = port->pen.pnLoc;
    port->pen.pnLoc = Point{v, h};
    int pw = port->pen.pnSize.h, ph = port->pen.pnSize.v;
    if (port->penVisibility < 0 || pw <= 0 || ph <= 0 || RecordingRegion())
        return;
    // The points of the line that can reach a drawable row (rows top - ph < v < bottom of the clip), top to bottom
    // (x then moves one way only). Of the points of one row only the first and the last are kept: a row's span
    // runs between such points. So a line far longer than the port, off it or along one row, costs no memory.
    Region clip;
    PortDrawingClip(port, clip);
    if (clip.empty())
        return;
    const int lowest = clip.bbox.top - ph + 1, highest = clip.bbox.bottom - 1;
    std::vector<Point> points;
    int x0 = from.h, y0 = from.v, x1 = h, y1 = v;
    int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1, err = dx + dy;
    while (true) {
        if (y0 >= lowest && y0 <= highest) {
            size_t n = points.size();
            if (n >= 2 && points[n - 1].v == y0 && points[n - 2].v == y0)
                points[n - 1].h = short(x0);
            else
                points.push_back(Point{short(y0), short(x0)});
        }
        if (x0 == x1 && y0 == y1)
            break;
        int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
    if (points.empty())
        return;
    if (points.front().v > points.back().v)
        std::reverse(points.begin(), points.end());
    // Row y is covered by the pens of the points with y - ph < point.v <= y: a run of the list whose ends give
    // the row's span. Only rows that can be drawn are walked.
    int top = std::max<int>(points.front().v, clip.bbox.top);
    int bottom = std::min<int>(points.back().v + ph, clip.bbox.bottom);
    Region shape;
    RegionBuilder builder(shape);
    size_t first = 0, last = 0;
    for (int y = top; y < bottom; ++y) {
        while (first < points.size() && points[first].v <= y - ph)
            ++first;
        while (last + 1 < points.size() && points[last + 1].v <= y)
            ++last;
        if (first >= points.size() || points[first].v > y)
            continue;
        int left = std::min(points[first].h, points[last].h), right = std::max(points[first].h, points[last].h) + pw;
        short xs[2] = {short(std::max(left, -32767)), short(std::min(right, 32767))};
        builder.addBand(short(y), short(y + 1), xs, 2);
    }
    builder.finish();
    FillInPort(port, shape, &port->pen.pnPat, port->pen.pnMode, false);
}

void Line(short dh, short dv) {
    GrafPtr port = CurrentPort();
    if (port)
        LineTo(short(port->pen.pnLoc.h + dh), short(port->pen.pnLoc.v + dv));
}

void SetCPixel(short h, short v, const RGBColor* cPix) {
    GrafPtr port = CurrentPort();
    Surface s;
    if (!port || !cPix || !PortSurface(port, s))
        return;
    Region clip;
    PortDrawingClip(port, clip);
    if (!RegionContains(clip, h, v))
        return;
    SurfaceSetRGB(s, h, v, RGB8FromColor(*cPix));
    port->dirty = true;
}

void GetCPixel(short h, short v, RGBColor* cPix) {
    GrafPtr port = CurrentPort();
    Surface s;
    if (!cPix)
        return;
    *cPix = RGBColor{0, 0, 0};
    if (!port || !PortSurface(port, s) || h < s.bounds.left || h >= s.bounds.right || v < s.bounds.top ||
        v >= s.bounds.bottom)
        return;
    uint32_t rgb = SurfaceGetRGB(s, h, v);
    auto wide = [](uint32_t c) { return UInt16((c << 8) | c); };
    *cPix = RGBColor{wide((rgb >> 16) & 255), wide((rgb >> 8) & 255), wide(rgb & 255)};
}
