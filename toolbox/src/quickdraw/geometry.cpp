// Rectangle and point arithmetic.
#include "qd_internal.h"

#include <algorithm>

// SetRect takes its arguments as left, top, right, bottom, but the Rect initializer lists top,
// left, bottom, right, so the arguments are reordered here.
void SetRect(Rect* r, short left, short top, short right, short bottom) {
    if (r)
        *r = Rect{top, left, bottom, right};
}

void OffsetRect(Rect* r, short dh, short dv) {
    if (!r)
        return;
    // Each sum is narrowed back to short, so a rectangle can be moved past 32767 only by wrapping.
    r->left = short(r->left + dh);
    r->right = short(r->right + dh);
    r->top = short(r->top + dv);
    r->bottom = short(r->bottom + dv);
}

void InsetRect(Rect* r, short dh, short dv) {
    if (!r)
        return;
    r->left = short(r->left + dh);
    r->right = short(r->right - dh);
    r->top = short(r->top + dv);
    r->bottom = short(r->bottom - dv);
    // An inset that crosses over collapses to the all-zero rectangle rather than keeping inverted
    // edges; for example, insetting {0,0,10,10} by 6 gives left 6 and right 4, and so becomes
    // empty.
    if (r->left >= r->right || r->top >= r->bottom)
        *r = Rect{0, 0, 0, 0};
}

Boolean SectRect(const Rect* src1, const Rect* src2, Rect* dstRect) {
    if (!src1 || !src2 || !dstRect)
        return false;
    // The intersection takes the larger top and left and the smaller bottom and right; for
    // example, (0,0,10,10) and (5,5,20,20) give (5,5,10,10).
    Rect r{std::max(src1->top, src2->top), std::max(src1->left, src2->left), std::min(src1->bottom, src2->bottom),
           std::min(src1->right, src2->right)};
    // Right and bottom are exclusive, so rectangles that only share an edge do not intersect.
    if (r.left >= r.right || r.top >= r.bottom) {
        *dstRect = Rect{0, 0, 0, 0};
        return false;
    }
    *dstRect = r;
    return true;
}

void UnionRect(const Rect* src1, const Rect* src2, Rect* dstRect) {
    if (!src1 || !src2 || !dstRect)
        return;
    // An empty input is ignored rather than widening the union, so the union of an empty rectangle
    // with r is just r.
    if (EmptyRect(src1)) {
        *dstRect = *src2;
        return;
    }
    if (EmptyRect(src2)) {
        *dstRect = *src1;
        return;
    }
    *dstRect = Rect{std::min(src1->top, src2->top), std::min(src1->left, src2->left),
                    std::max(src1->bottom, src2->bottom), std::max(src1->right, src2->right)};
}

Boolean PtInRect(Point pt, const Rect* r) {
    // Half-open test: a point on the right or bottom edge is outside.
    return r && pt.h >= r->left && pt.h < r->right && pt.v >= r->top && pt.v < r->bottom;
}

Boolean EqualRect(const Rect* rect1, const Rect* rect2) {
    return rect1 && rect2 && rect1->top == rect2->top && rect1->left == rect2->left &&
           rect1->bottom == rect2->bottom && rect1->right == rect2->right;
}

// A null rectangle counts as empty.
Boolean EmptyRect(const Rect* r) { return !r || r->left >= r->right || r->top >= r->bottom; }

void Pt2Rect(Point pt1, Point pt2, Rect* dstRect) {
    // The corners are sorted, so the points may be given in either order.
    if (dstRect)
        *dstRect = Rect{std::min(pt1.v, pt2.v), std::min(pt1.h, pt2.h), std::max(pt1.v, pt2.v),
                        std::max(pt1.h, pt2.h)};
}

void SetPt(Point* pt, short h, short v) {
    if (pt)
        *pt = Point{v, h};
}

Boolean EqualPt(Point pt1, Point pt2) { return pt1.h == pt2.h && pt1.v == pt2.v; }

void AddPt(Point src, Point* dst) {
    // Point's initializer order is v then h.
    if (dst)
        *dst = Point{short(dst->v + src.v), short(dst->h + src.h)};
}

void SubPt(Point src, Point* dst) {
    if (dst)
        *dst = Point{short(dst->v - src.v), short(dst->h - src.h)};
}

void MapPt(Point* pt, const Rect* srcRect, const Rect* dstRect) {
    if (!pt || !srcRect || !dstRect)
        return;
    long sw = srcRect->right - srcRect->left, sh = srcRect->bottom - srcRect->top;
    long dw = dstRect->right - dstRect->left, dh = dstRect->bottom - dstRect->top;
    // A degenerate source rectangle leaves the point unchanged instead of dividing by zero.
    if (sw <= 0 || sh <= 0)
        return;
    // The arithmetic is done in long so the product does not overflow short, and the division
    // truncates toward zero; for example, with source 0..100, destination 0..50 and h 30, the
    // result is 0 + 30*50/100 = 15.
    pt->h = short(dstRect->left + (long(pt->h) - srcRect->left) * dw / sw);
    pt->v = short(dstRect->top + (long(pt->v) - srcRect->top) * dh / sh);
}

void MapRect(Rect* r, const Rect* srcRect, const Rect* dstRect) {
    if (!r)
        return;
    // The two corners are mapped independently through MapPt, and the result is not reordered.
    Point tl{r->top, r->left}, br{r->bottom, r->right};
    MapPt(&tl, srcRect, dstRect);
    MapPt(&br, srcRect, dstRect);
    *r = Rect{tl.v, tl.h, br.v, br.h};
}
