// Drawing the keyboard: an aluminium-grey case, a dark plate, and light caps with a bevelled skirt, a flat top
// surface for the labels and a soft shadow.
#include "keyboard_picture.h"

#include "labels.h"

#include <algorithm>
#include <cmath>

namespace kbdgen {
namespace {

constexpr float kCapRadius = 5;
constexpr float kTopRadius = 4;

// The label surface is the upper rectangle inset by kTopInsetSide, kTopInsetTop and
// kTopInsetBottom, so an upper part of {0,0,34,34} gives a surface from (3,2) to (31,29); the
// lower part of an L-shaped key also starts at the upper part's top, so the union has no seam
// between the rows.
Shape TopSurface(const Key& key) {
    const PixelRect& u = key.upper;
    Shape top = RoundRect(float(u.left + kTopInsetSide), float(u.top + kTopInsetTop), float(u.right - kTopInsetSide),
                          float(u.bottom - kTopInsetBottom), kTopRadius);
    if (key.rows == 2) {
        const PixelRect& l = key.lower;
        top = Union(top, RoundRect(float(l.left + kTopInsetSide), float(u.top + kTopInsetTop),
                                   float(l.right - kTopInsetSide), float(l.bottom - kTopInsetBottom), kTopRadius));
    }
    return top;
}

// The ring is at most zero only where the shape's value lies between -1 and 0, so it covers a band
// about one pixel wide just inside the outline.
Shape Ring(Shape s) {
    return [s](float x, float y) { return std::fabs(s(x, y) + 0.5f) - 0.5f; };
}

// Each fill paints over the earlier ones, so this order sets what shows: shadow, skirt gradient,
// outline, rim, top surface, highlight, homing bar and, on a plain key, the legend.
void DrawCap(Canvas& canvas, const Key& key) {
    const PixelRect& b = key.bounds;
    Shape cap = KeyShape(key);
    // The shadow is shifted 1.5 px down and drawn within a rectangle 3 px wider on each side and 4
    // px lower than the key, so its spread is not cut off at the key's edges.
    PixelRect around{b.top - 3, b.left - 3, b.bottom + 4, b.right + 3};
    canvas.Fill(Offset(cap, 0, 1.5f), Color{0, 0, 0}, 0.55f, 2.5f, around);
    float top = float(b.top), height = float(b.height());
    canvas.Fill(
        cap,
        [&](int, int y) {
            // t runs from 0 at the key's top to 1 at its bottom, sampled at pixel centres; the
            // power 1.6 keeps the upper skirt light and darkens mostly near the bottom (halfway, t
            // = 0.5 gives a mix of about 0.33).
            float t = std::clamp((float(y) + 0.5f - top) / height, 0.0f, 1.0f);
            return Mix(Color{236, 236, 233}, Color{170, 171, 169}, std::pow(t, 1.6f));
        },
        1, 1, b);
    canvas.Fill(Ring(cap), Color{96, 97, 99}, 0.55f, 1, b);
    Shape surface = TopSurface(key);
    canvas.Fill(Grow(surface, 0.6f), Color{214, 214, 210}, 1, 1, b);  // a fine rim where the top meets the skirt
    canvas.Fill(surface, kCapTop, 1, 1, b);
    // The highlight along the top edge of the surface, above where the label goes.
    int highlightRow = key.upper.top + kTopInsetTop;
    // The clip rectangle is the single pixel row at the surface's top, shortened by 3 more pixels
    // at each end, so only that row of the surface is lightened.
    canvas.Fill(surface, Color{255, 255, 255}, 0.9f, 1,
                {highlightRow, key.upper.left + kTopInsetSide + 3, highlightRow + 1,
                 key.upper.right - kTopInsetSide - 3});
    if (key.homing) {
        // The homing bar is 10 px wide, centred on the upper part, and sits 2 px above the bottom
        // edge of the top surface.
        int y = key.upper.bottom - kTopInsetBottom - 2, centre = (key.upper.left + key.upper.right) / 2;
        canvas.Fill(RoundRect(float(centre - 5), float(y), float(centre + 5), float(y + 1.5f), 0.7f),
                    Color{120, 121, 122}, 0.8f);
    }
    if (key.plain) {
        TextMask legend = RenderText(key.legend, 0, 11, false);
        // The legend is centred by its ink in the kLabelSize square at keytop, as DrawLabel
        // centres labels; odd leftovers go to the right and bottom, so an ink width of 15 starts
        // (24 - 15 + 1) / 2 = 5 px in.
        int inkWidth = legend.inkRight - legend.inkLeft, inkHeight = legend.inkBottom - legend.inkTop;
        canvas.Draw(legend, key.keytop.left + (kLabelSize - inkWidth + 1) / 2,
                    key.keytop.top + (kLabelSize - inkHeight + 1) / 2, kLegendInk, true);
    }
}

}  // namespace

// DrawCap and MakeKeyMask both build on this shape, so the drawn cap and its mask have the same
// outline.
Shape KeyShape(const Key& key) {
    const PixelRect& u = key.upper;
    Shape cap = RoundRect(float(u.left), float(u.top), float(u.right), float(u.bottom), kCapRadius);
    if (key.rows == 2) {
        // The lower part runs up through the upper row, so the inner corner is the only sharp one.
        const PixelRect& l = key.lower;
        cap = Union(cap, RoundRect(float(l.left), float(u.top), float(l.right), float(l.bottom), kCapRadius));
    }
    return cap;
}

Canvas DrawKeyboardPicture(const Keyboard& keyboard) {
    const int w = keyboard.paneWidth, h = keyboard.paneHeight;
    Canvas canvas(w, h, kWindowBackground);
    // The body is inset by half a pixel so that its anti-aliased edge stays inside the canvas.
    Shape body = RoundRect(0.5f, 0.5f, float(w) - 0.5f, float(h) - 0.5f, 12);
    canvas.Fill(body, [&](int, int y) {
        float t = float(y) / float(h);
        return Mix(Color{214, 216, 220}, Color{182, 185, 190}, t);
    });
    canvas.Fill(Ring(body), Color{120, 122, 128}, 0.8f);
    // Shrinking the body by a pixel puts the light ring just inside the dark outline, and the clip
    // limits it to the upper half of the case.
    canvas.Fill(Ring(Grow(body, -1)), Color{250, 250, 252}, 0.5f, 1, {1, 1, h / 2, w - 1});
    // The plate the keys stand on, slightly recessed.
    float plateTop = float(kCaseTop) - 5, plateBottom = float(h - kCaseMargin) + 5;
    Shape plate = RoundRect(float(kCaseMargin) - 5, plateTop, float(w - kCaseMargin) + 5, plateBottom, 7);
    canvas.Fill(Grow(plate, 1), Color{245, 246, 248}, 0.7f);
    canvas.Fill(plate, [&](int, int y) {
        float t = (float(y) - plateTop) / (plateBottom - plateTop);
        return Mix(Color{58, 60, 65}, Color{84, 87, 93}, t);
    });
    // The name plate on the case.
    TextMask brand = RenderText(keyboard.name, 0, 11, true);
    // A light copy drawn one pixel lower shows beneath the dark name drawn over it.
    canvas.Draw(brand, kCaseMargin + 2, kCaseTop - 12, Color{255, 255, 255}, false, 0.6f);
    canvas.Draw(brand, kCaseMargin + 2, kCaseTop - 13, Color{70, 72, 78}, false);
    TextMask variant = RenderText(keyboard.variant, 0, 10, false);
    // The variant is right-aligned by subtracting its advance from the right margin.
    canvas.Draw(variant, w - kCaseMargin - 2 - variant.advance, kCaseTop - 13, Color{96, 98, 104}, false);
    // A power light beside the name plate.
    float ledX = float(kCaseMargin + 2 + brand.advance + 10), ledY = float(kCaseTop - 17);
    canvas.Fill(RoundRect(ledX, ledY, ledX + 5, ledY + 5, 2.5f), Color{60, 200, 110});
    canvas.Fill(RoundRect(ledX + 1, ledY + 1, ledX + 3, ledY + 2.5f, 1), Color{220, 255, 230}, 0.7f);
    for (auto& key : keyboard.keys) DrawCap(canvas, key);
    return canvas;
}

KeyMask MakeKeyMask(const Key& key) {
    KeyMask mask;
    const PixelRect& b = key.bounds;
    mask.width = b.width(), mask.height = b.height();
    // The width is rounded up to whole 16-bit words and counted in bytes: a width of 34 gives (34
    // + 15) / 16 = 3 words, so 6 bytes per row.
    mask.rowBytes = ((mask.width + 15) / 16) * 2;  // even, as QuickDraw bitmaps are
    mask.bits.assign(size_t(mask.rowBytes) * size_t(mask.height), 0);
    Shape cap = KeyShape(key);
    // Each pixel is tested at its centre in pane coordinates; pixel x sets bit x % 8, counted from
    // the most significant bit, of byte x / 8, the same addressing that KeyMask::at reads.
    for (int y = 0; y < mask.height; ++y)
        for (int x = 0; x < mask.width; ++x)
            if (cap(float(b.left + x) + 0.5f, float(b.top + y) + 0.5f) <= 0.0f)
                mask.bits[size_t(y) * size_t(mask.rowBytes) + size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
    return mask;
}

}  // namespace kbdgen
