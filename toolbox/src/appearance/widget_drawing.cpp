// The platform's Aqua-like drawing of the standard widgets: push buttons, check boxes, radio buttons, pop-up
// buttons, scroll bars and the alert icons.
#include <toolbox/appearance.h>

#include <algorithm>
#include <cmath>

namespace {

// Each byte is multiplied by 0x101 (0x80 becomes 0x8080). fore sets the result as the port's
// foreground colour.
RGBColor rgb(UInt32 hex) {
    return RGBColor{UInt16(((hex >> 16) & 0xFF) * 0x101), UInt16(((hex >> 8) & 0xFF) * 0x101), UInt16((hex & 0xFF) * 0x101)};
}

void fore(UInt32 hex) {
    RGBColor c = rgb(hex);
    RGBForeColor(&c);
}

// Saves the pen, both colours and the text font, size, face and mode. It then sets a 1-pixel pen
// and 13-point plain system font in srcOr, so widgets look the same whatever state the caller
// left. srcOr leaves the pixels around glyphs alone, so text lies on the gradients. The destructor
// restores everything.
struct DrawingState {
    PenState pen;
    RGBColor foreColour, backColour;
    short font, size, mode;
    Style face;
    DrawingState() {
        GrafPtr port;
        GetPort(&port);
        GetPenState(&pen);
        GetForeColor(&foreColour);
        GetBackColor(&backColour);
        font = GetPortTextFont(port);
        size = GetPortTextSize(port);
        face = GetPortTextFace(port);
        mode = GetPortTextMode(port);
        PenNormal();
        TextFont(systemFont);
        TextSize(13);
        TextFace(normal);
        TextMode(srcOr);
    }
    ~DrawingState() {
        SetPenState(&pen);
        RGBForeColor(&foreColour);
        RGBBackColor(&backColour);
        TextFont(font);
        TextSize(size);
        TextFace(face);
        TextMode(mode);
    }
};

// A vertical two-colour gradient inside a rounded rectangle.
void gradientRoundRect(const Rect& r, short radius, UInt32 top, UInt32 bottom) {
    // The round rectangle's outline is recorded as a region. The clip becomes that shape
    // intersected with the caller's clip, so the full-width rows below are cut to the rounded
    // shape and stay within the caller's clip.
    RgnHandle shape = NewRgn();
    OpenRgn();
    FrameRoundRect(&r, radius, radius);
    CloseRgn(shape);
    RgnHandle saved = NewRgn();
    GetClip(saved);
    RgnHandle clip = NewRgn();
    SectRgn(shape, saved, clip);
    SetClip(clip);
    // max(1, …) keeps the division defined for an empty rectangle. Row y gets t = (y − top) /
    // height, so in a 20-row rectangle row 10 is an even mix. The last row has t = 19/20, so the
    // bottom colour is approached but not reached.
    int height = std::max(1, r.bottom - r.top);
    for (int y = r.top; y < r.bottom; ++y) {
        double t = double(y - r.top) / height;
        // Blends the 8-bit channel chosen by the shift, rounds it and shifts it back, so the three
        // results OR together into 0xRRGGBB.
        auto mix = [t](UInt32 a, UInt32 b, int shift) {
            return UInt32(std::lround(((a >> shift) & 0xFF) * (1 - t) + ((b >> shift) & 0xFF) * t)) << shift;
        };
        fore(mix(top, bottom, 16) | mix(top, bottom, 8) | mix(top, bottom, 0));
        MoveTo(r.left, short(y));
        LineTo(short(r.right - 1), short(y));
    }
    SetClip(saved);
    DisposeRgn(clip);
    DisposeRgn(saved);
    DisposeRgn(shape);
}

// A filled triangle given by its three corners (row by row).
void paintTriangle(Point a, Point b, Point c) {
    // Fills one row at a time. Each edge spanning a row gives its x there by linear interpolation,
    // a flat edge gives both ends, and a line runs from the least x to the greatest. For corners
    // (v0,h10), (v4,h6) and (v4,h14), row 2 meets the edges at h8 and h12.
    short top = std::min({a.v, b.v, c.v}), bottom = std::max({a.v, b.v, c.v});
    Point corners[3] = {a, b, c};
    for (short y = top; y <= bottom; ++y) {
        double lo = 1e9, hi = -1e9;
        for (int i = 0; i < 3; ++i) {
            Point p = corners[i], q = corners[(i + 1) % 3];
            if ((y < std::min(p.v, q.v)) || (y > std::max(p.v, q.v))) continue;
            if (p.v == q.v) {
                lo = std::min({lo, double(p.h), double(q.h)});
                hi = std::max({hi, double(p.h), double(q.h)});
            } else {
                double x = p.h + double(y - p.v) * (q.h - p.h) / double(q.v - p.v);
                lo = std::min(lo, x);
                hi = std::max(hi, x);
            }
        }
        if (lo > hi) continue;
        MoveTo(short(std::lround(lo)), y);
        LineTo(short(std::lround(hi)), y);
    }
}

}  // namespace

void TbxDrawPushButton(const Rect& r, std::string_view titleUtf8, TbxWidgetState state, bool isDefault) {
    DrawingState saver;
    // The corner size is the height capped at 20, so buttons up to 20 pixels tall get fully round
    // ends.
    short radius = short(std::min(r.bottom - r.top, 20));
    // The default ring sits 4 pixels outside r, drawn with a 3-pixel pen and corners grown by 8 to
    // follow the larger outline. Inactive default buttons get no ring.
    if (isDefault && state != TbxWidgetState::Inactive) {
        Rect ring = r;
        InsetRect(&ring, -4, -4);
        fore(0x3A6FC6);
        PenSize(3, 3);
        FrameRoundRect(&ring, short(radius + 8), short(radius + 8));
        PenNormal();
    }
    UInt32 top = 0xFFFFFF, bottom = 0xDDDDDD;
    // Pressed is tested first, so a pressed default button shows the pressed colours.
    if (state == TbxWidgetState::Pressed) top = 0x9DB8E3, bottom = 0x5C8FD6;
    else if (isDefault && state != TbxWidgetState::Inactive) top = 0xC9DEF8, bottom = 0x7EB0EE;
    else if (state == TbxWidgetState::Inactive) top = 0xF4F4F4, bottom = 0xECECEC;
    gradientRoundRect(r, radius, top, bottom);
    fore(state == TbxWidgetState::Inactive ? 0xB8B8B8 : 0x6F6F6F);
    FrameRoundRect(&r, radius, radius);
    fore(state == TbxWidgetState::Inactive ? 0x9A9A9A : 0x000000);
    TbxDrawTextInRect(r, titleUtf8, true);
}

void TbxDrawCheckBox(const Rect& r, std::string_view titleUtf8, SInt32 value, TbxWidgetState state, bool radio) {
    DrawingState saver;
    short size = 14;
    // The 14-pixel box is centred vertically at r's left. For r.top 0 and r.bottom 20, it spans
    // rows 3 to 17.
    short top = short(r.top + (r.bottom - r.top - size) / 2);
    Rect box{top, r.left, short(top + size), short(r.left + size)};
    bool on = value != 0;
    // Any nonzero value gives the "on" face, but only values 1 and 2 draw a mark. Pressed and then
    // Inactive override the face, so Inactive wins over both.
    UInt32 faceTop = on ? 0xA7C8F2 : 0xFFFFFF, faceBottom = on ? 0x5A95E0 : 0xE2E2E2;
    if (state == TbxWidgetState::Pressed) faceTop = 0x8FB2E0, faceBottom = 0x3F7BCF;
    if (state == TbxWidgetState::Inactive) faceTop = 0xF4F4F4, faceBottom = 0xEAEAEA;
    // A radio button's corner size equals the box, which makes the gradient a disc.
    gradientRoundRect(box, radio ? size : 5, faceTop, faceBottom);
    fore(state == TbxWidgetState::Inactive ? 0xBBBBBB : 0x6F6F6F);
    if (radio)
        FrameOval(&box);
    else
        FrameRoundRect(&box, 5, 5);
    UInt32 mark = state == TbxWidgetState::Inactive ? 0x9A9A9A : 0x000000;
    if (value == 1) {
        fore(mark);
        if (radio) {
            Rect dot = box;
            InsetRect(&dot, 4, 4);
            PaintOval(&dot);
        } else {
            PenSize(2, 2);
            MoveTo(short(box.left + 3), short(box.top + 6));
            LineTo(short(box.left + 5), short(box.top + 9));
            LineTo(short(box.left + 10), short(box.top + 2));
            PenNormal();
        }
    } else if (value == 2) {
        fore(mark);
        // Value 2 draws a dash two rows high, 3 pixels in from each side of the box.
        Rect dash{short(box.top + 6), short(box.left + 3), short(box.top + 8), short(box.right - 3)};
        PaintRect(&dash);
    }
    // The title starts size + 5 = 19 pixels right of r.left.
    Rect text{r.top, short(r.left + size + 5), r.bottom, r.right};
    fore(state == TbxWidgetState::Inactive ? 0x9A9A9A : 0x000000);
    TbxDrawTextInRect(text, titleUtf8, false);
}

void TbxDrawPopupButton(const Rect& r, std::string_view titleUtf8, short titleWidth, std::string_view itemUtf8,
                        TbxWidgetState state) {
    DrawingState saver;
    Rect button = r;
    // With titleWidth > 0, the title takes the left titleWidth pixels and the button starts 4
    // pixels after them.
    if (titleWidth > 0) {
        Rect title{r.top, r.left, r.bottom, short(r.left + titleWidth)};
        fore(state == TbxWidgetState::Inactive ? 0x9A9A9A : 0x000000);
        TbxDrawTextInRect(title, titleUtf8, false);
        button.left = short(r.left + titleWidth + 4);
    }
    // The button is at most 22 pixels tall and centred vertically. A 30-pixel r gives a 22-pixel
    // button starting 4 rows down.
    short height = short(std::min<short>(short(button.bottom - button.top), 22));
    button.top = short(button.top + (button.bottom - button.top - height) / 2);
    button.bottom = short(button.top + height);
    UInt32 top = state == TbxWidgetState::Pressed ? 0xD0D0D0 : 0xFFFFFF;
    UInt32 bottom = state == TbxWidgetState::Pressed ? 0xB0B0B0 : 0xE0E0E0;
    gradientRoundRect(button, 8, top, bottom);
    // The 20-pixel cap is painted over the body's right end with its own gradient. One frame then
    // goes round both.
    Rect cap{button.top, short(button.right - 20), button.bottom, button.right};
    gradientRoundRect(cap, 8, state == TbxWidgetState::Inactive ? 0xDDDDDD : 0x9CC1F2,
                      state == TbxWidgetState::Inactive ? 0xC8C8C8 : 0x4E8AE0);
    fore(state == TbxWidgetState::Inactive ? 0xB8B8B8 : 0x6F6F6F);
    FrameRoundRect(&button, 8, 8);
    fore(state == TbxWidgetState::Inactive ? 0xF0F0F0 : 0xFFFFFF);
    short mid = short((cap.top + cap.bottom) / 2), cx = short((cap.left + cap.right) / 2);
    // Two triangles sit 4 pixels apart, centred on the cap: one points up to 6 rows above the
    // middle and the other mirrors it below.
    paintTriangle(Point{short(mid - 6), cx}, Point{short(mid - 2), short(cx - 4)}, Point{short(mid - 2), short(cx + 4)});
    paintTriangle(Point{short(mid + 6), cx}, Point{short(mid + 2), short(cx - 4)}, Point{short(mid + 2), short(cx + 4)});
    Rect text{button.top, short(button.left + 9), button.bottom, short(cap.left - 4)};
    fore(state == TbxWidgetState::Inactive ? 0x9A9A9A : 0x000000);
    TbxDrawTextInRect(text, itemUtf8, false);
}

namespace {

// Holds the parts of one scroll bar. Drawing and hit testing both compute them with
// scrollGeometry, so they agree.
struct ScrollGeometry {
    bool vertical;
    Rect upArrow, downArrow, track, thumb;
};

ScrollGeometry scrollGeometry(const Rect& r, SInt32 value, SInt32 min, SInt32 max, SInt32 visible) {
    ScrollGeometry g;
    // A bar at least as tall as it is wide counts as vertical. The arrow boxes are squares of the
    // bar's breadth, capped at half its length so both fit, and the track lies between them.
    g.vertical = (r.bottom - r.top) >= (r.right - r.left);
    short breadth = g.vertical ? short(r.right - r.left) : short(r.bottom - r.top);
    short arrow = std::min<short>(breadth, g.vertical ? short((r.bottom - r.top) / 2) : short((r.right - r.left) / 2));
    if (g.vertical) {
        g.upArrow = Rect{r.top, r.left, short(r.top + arrow), r.right};
        g.downArrow = Rect{short(r.bottom - arrow), r.left, r.bottom, r.right};
        g.track = Rect{g.upArrow.bottom, r.left, g.downArrow.top, r.right};
    } else {
        g.upArrow = Rect{r.top, r.left, r.bottom, short(r.left + arrow)};
        g.downArrow = Rect{r.top, short(r.right - arrow), r.bottom, r.right};
        g.track = Rect{r.top, g.upArrow.right, r.bottom, g.downArrow.left};
    }
    int length = g.vertical ? g.track.bottom - g.track.top : g.track.right - g.track.left;
    SInt32 range = max - min;
    g.thumb = Rect{0, 0, 0, 0};
    // An all-zero thumb is returned when max ≤ min or the track is shorter than one breadth.
    // Callers detect it by its zero height.
    if (range <= 0 || length < breadth) return g;
    // The thumb's length is visible / (range + visible) of the track, clamped between one breadth
    // and the whole track; with visible ≤ 0 it is one breadth. Example: a bar 15 wide and 200 tall
    // has a 170-pixel track. With min 0, max 100 and visible 100, the thumb is 85 pixels, and
    // value 50 places it at rows 57 to 142.
    int thumbLength = visible > 0 ? int(double(length) * visible / double(range + visible)) : breadth;
    thumbLength = std::clamp(thumbLength, int(breadth), length);
    int offset = int(double(length - thumbLength) * double(std::clamp(value, min, max) - min) / double(range));
    if (g.vertical)
        g.thumb = Rect{short(g.track.top + offset), r.left, short(g.track.top + offset + thumbLength), r.right};
    else
        g.thumb = Rect{r.top, short(g.track.left + offset), r.bottom, short(g.track.left + offset + thumbLength)};
    return g;
}

// Half-open test: the right and bottom edges lie outside, as in QuickDraw rectangles.
bool inside(Point p, const Rect& r) { return p.h >= r.left && p.h < r.right && p.v >= r.top && p.v < r.bottom; }

}  // namespace

void TbxDrawScrollBar(const Rect& r, SInt32 value, SInt32 min, SInt32 max, SInt32 visible, short pressedPart,
                      bool active) {
    DrawingState saver;
    ScrollGeometry g = scrollGeometry(r, value, min, max, visible);
    fore(0xE8E8E8);
    PaintRect(&r);
    fore(0xB0B0B0);
    FrameRect(&r);
    auto arrowBox = [&](const Rect& box, bool up, bool pressed) {
        fore(pressed ? 0xA8A8A8 : 0xF2F2F2);
        Rect inner = box;
        InsetRect(&inner, 1, 1);
        PaintRect(&inner);
        fore(0xB0B0B0);
        FrameRect(&box);
        fore(active && max > min ? 0x303030 : 0xA0A0A0);
        short cx = short((box.left + box.right) / 2), cy = short((box.top + box.bottom) / 2);
        if (g.vertical) {
            if (up) paintTriangle(Point{short(cy - 3), cx}, Point{short(cy + 2), short(cx - 4)}, Point{short(cy + 2), short(cx + 4)});
            else paintTriangle(Point{short(cy + 3), cx}, Point{short(cy - 2), short(cx - 4)}, Point{short(cy - 2), short(cx + 4)});
        } else {
            if (up) paintTriangle(Point{cy, short(cx - 3)}, Point{short(cy - 4), short(cx + 2)}, Point{short(cy + 4), short(cx + 2)});
            else paintTriangle(Point{cy, short(cx + 3)}, Point{short(cy - 4), short(cx - 2)}, Point{short(cy + 4), short(cx - 2)});
        }
    };
    // 20 and 21 are the codes TbxScrollBarPart returns for the arrow boxes, so a pressed part
    // shows on the matching box.
    arrowBox(g.upArrow, true, pressedPart == 20);
    arrowBox(g.downArrow, false, pressedPart == 21);
    // A thumb is drawn only for an active bar with a non-empty thumb. It is inset 2 pixels with a
    // corner size equal to its breadth, and part 129 darkens it.
    if (active && g.thumb.bottom > g.thumb.top) {
        Rect thumb = g.thumb;
        InsetRect(&thumb, 2, 2);
        short radius = short(g.vertical ? thumb.right - thumb.left : thumb.bottom - thumb.top);
        gradientRoundRect(thumb, radius, pressedPart == 129 ? 0x5C8FD6 : 0x9CC1F2, pressedPart == 129 ? 0x2F62B8 : 0x4E8AE0);
        fore(0x3F6FB8);
        FrameRoundRect(&thumb, radius, radius);
    }
}

short TbxScrollBarPart(const Rect& r, Point pt, SInt32 value, SInt32 min, SInt32 max, SInt32 visible) {
    // Parts are tested in order: outside r gives 0, then the arrow boxes give 20 and 21. With a
    // thumb, the thumb gives 129 and the track before or after it gives 22 or 23; without a thumb,
    // the track gives 0.
    if (!inside(pt, r)) return 0;
    ScrollGeometry g = scrollGeometry(r, value, min, max, visible);
    if (inside(pt, g.upArrow)) return 20;
    if (inside(pt, g.downArrow)) return 21;
    if (g.thumb.bottom <= g.thumb.top) return 0;
    if (inside(pt, g.thumb)) return 129;
    bool before = g.vertical ? pt.v < g.thumb.top : pt.h < g.thumb.left;
    return before ? 22 : 23;
}

SInt32 TbxScrollBarValueAt(const Rect& r, Point pt, SInt32 min, SInt32 max, SInt32 visible, short grabOffset) {
    // Only the thumb's length is needed, so the geometry uses value = min. pos is where the
    // thumb's leading edge would lie, with grabOffset being the pointer's distance into the thumb.
    // With the 170-pixel track and 85-pixel thumb above, pt.v 100 and grabOffset 10 give pos 75
    // and value 88.
    ScrollGeometry g = scrollGeometry(r, min, min, max, visible);
    int length = g.vertical ? g.track.bottom - g.track.top : g.track.right - g.track.left;
    int thumbLength = g.vertical ? g.thumb.bottom - g.thumb.top : g.thumb.right - g.thumb.left;
    int span = length - thumbLength;
    if (span <= 0 || max <= min) return min;
    int pos = (g.vertical ? pt.v - g.track.top : pt.h - g.track.left) - grabOffset;
    double share = std::clamp(double(pos) / span, 0.0, 1.0);
    return min + SInt32(std::lround(share * (max - min)));
}

void TbxDrawAlertIcon(const Rect& r, short alertType) {
    DrawingState saver;
    // The icon is a 32-pixel square at r's top left, whatever r's size. Other alertType values
    // draw nothing.
    Rect box{r.top, r.left, short(r.top + 32), short(r.left + 32)};
    short cx = short(box.left + 16);
    if (alertType == 0) {
        // A stop sign: a red octagon with a white rim and a white bar.
        auto octagon = [&](short inset, UInt32 colour) {
            fore(colour);
            short top = short(box.top + inset), bottom = short(box.bottom - inset), left = short(box.left + inset),
                  right = short(box.right - inset);
            // Each corner is cut by 29% of the height. At inset 0 the cut is 9, so row 0 loses 9
            // pixels at each end and row 9 loses none; the bottom rows mirror the top.
            short cut = short((bottom - top) * 0.29);
            for (short y = top; y < bottom; ++y) {
                short d = 0;
                if (y - top < cut) d = short(cut - (y - top));
                if (bottom - 1 - y < cut) d = short(cut - (bottom - 1 - y));
                MoveTo(short(left + d), y);
                LineTo(short(right - 1 - d), y);
            }
        };
        // The layers leave a 1-pixel dark rim and a 2-pixel white band around the red octagon.
        octagon(0, 0x8E1A12);
        octagon(1, 0xFFFFFF);
        octagon(3, 0xD6281C);
        fore(0xFFFFFF);
        Rect bar{short(box.top + 13), short(box.left + 7), short(box.top + 19), short(box.right - 7)};
        PaintRect(&bar);
    } else if (alertType == 1) {
        // A note: a blue disc with a white "i".
        fore(0x2A63C8);
        PaintOval(&box);
        fore(0xFFFFFF);
        Rect dot{short(box.top + 6), short(cx - 2), short(box.top + 11), short(cx + 3)};
        PaintOval(&dot);
        Rect stem{short(box.top + 13), short(cx - 2), short(box.top + 26), short(cx + 3)};
        PaintRect(&stem);
    } else if (alertType == 2) {
        // A caution triangle: yellow with a dark rim and a black "!".
        fore(0x6B5300);
        // The yellow triangle is drawn 3 pixels inside the dark one, which leaves the rim visible.
        paintTriangle(Point{box.top, cx}, Point{short(box.bottom - 1), box.left}, Point{short(box.bottom - 1), short(box.right - 1)});
        fore(0xF8CF1C);
        paintTriangle(Point{short(box.top + 3), cx}, Point{short(box.bottom - 3), short(box.left + 3)},
                      Point{short(box.bottom - 3), short(box.right - 4)});
        fore(0x000000);
        Rect stem{short(box.top + 10), short(cx - 2), short(box.top + 22), short(cx + 2)};
        PaintRect(&stem);
        Rect dot{short(box.top + 24), short(cx - 2), short(box.top + 28), short(cx + 2)};
        PaintRect(&dot);
    }
}
