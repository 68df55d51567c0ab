// The window definition: the structure's geometry (title bar, boxes, frame, shadow) and its drawing in a clean
// Aqua-like style, and the window layer of the screen.
#include "window_internal.h"

#include <toolbox/display.h>

#include <algorithm>

namespace {

// These are bar heights in pixels. boxRect and renderFrame recognise the full-size bar by
// comparing against kTitleBarHeight.
constexpr short kTitleBarHeight = 22;
constexpr short kUtilityTitleBarHeight = 16;
constexpr short kBoxSize = 12;
// The shadow reaches 4 pixels to the right of the structure and 4 pixels below it. PaintWindows
// widens each window's reach by this amount.
constexpr short kShadowOffset = 4;
constexpr short kGrowBoxSize = 15;

// Multiplying by 257 spreads 8 bits over 16: 0xFF × 257 = 0xFFFF and 0x80 × 257 = 0x8080.
RGBColor rgb(UInt8 r, UInt8 g, UInt8 b) { return RGBColor{UInt16(r * 257), UInt16(g * 257), UInt16(b * 257)}; }

short titleBarHeight(const WindowRecord* w) {
    switch (w->windowClass) {
    case kDocumentWindowClass:
    case kMovableModalWindowClass:
    case kMovableAlertWindowClass:
    case kToolbarWindowClass: return kTitleBarHeight;
    case kFloatingWindowClass:
    case kUtilityWindowClass: return kUtilityTitleBarHeight;
    // Any other class has no title bar, and therefore no boxes and a zero title-bar rectangle.
    default: return 0;
    }
}

// A title-bar box: index 0 close, 1 collapse, 2 zoom, left to right.
Rect boxRect(const WindowRecord* w, int index) {
    // Slots are positioned by index, even when earlier boxes are absent, so zoom always sits in
    // slot 2. On a 22-pixel bar the size is 12, top is structure.top + 5, and the zoom box's left
    // is structure.left + 8 + 2 × 20 = +48. On a utility bar the size is 9 and top is +3.
    short bar = titleBarHeight(w);
    if (bar == 0) return Rect{0, 0, 0, 0};
    Rect structure = StructureOf(w);
    short size = bar == kTitleBarHeight ? kBoxSize : short(kBoxSize - 3);
    short top = short(structure.top + (bar - size) / 2);
    short left = short(structure.left + 8 + index * (size + 8));
    return Rect{top, left, short(top + size), short(left + size)};
}

bool hasZoom(const WindowRecord* w) {
    // Either zoom attribute alone gives the window a zoom box.
    return (w->attributes & (kWindowHorizontalZoomAttribute | kWindowVerticalZoomAttribute)) != 0;
}

void drawBox(const Rect& box, const RGBColor& fill, bool pressed) {
    RGBColor shade = fill;
    if (pressed) {
        // Pressing darkens each channel to three fifths: 0xFFFF becomes 0x9999.
        shade.red = UInt16(shade.red * 3 / 5);
        shade.green = UInt16(shade.green * 3 / 5);
        shade.blue = UInt16(shade.blue * 3 / 5);
    }
    RGBForeColor(&shade);
    PaintOval(&box);
    RGBColor rim = rgb(0x70, 0x70, 0x70);
    RGBForeColor(&rim);
    FrameOval(&box);
}

// Draws the whole structure into a cached 32-bit offscreen port whose (0, 0) is the structure's
// top left. The port is reallocated only when the size changes, so moving a window reuses it.
void renderFrame(WindowRecord* w) {
    Rect structure = StructureOf(w);
    short width = short(structure.right - structure.left);
    short height = short(structure.bottom - structure.top);
    Rect local{0, 0, height, width};
    if (!w->framePort) {
        w->framePort = TbxNewPort(&local, 32);
    } else {
        Rect current;
        GetPortBounds(w->framePort, &current);
        if (current.right - current.left != width || current.bottom - current.top != height) {
            TbxDisposePort(w->framePort);
            w->framePort = TbxNewPort(&local, 32);
        }
    }
    // If no port could be made, nothing is drawn and frameDirty stays true; PaintWindows then
    // retries on its next paint.
    if (!w->framePort) return;
    CGrafPtr savedPort;
    GDHandle savedDevice;
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(w->framePort, nullptr);
    // The pen and the clip are reset, since the cached port keeps the state left by the previous
    // rendering.
    PenNormal();
    ClipRect(&local);
    RGBBackColor(&w->background);
    EraseRect(&local);
    short bar = titleBarHeight(w);
    bool active = w->hilited;
    // Title bar: a soft vertical gradient, lighter when active.
    for (short v = 0; v < bar; ++v) {
        int top = active ? 0xEE : 0xF4, bottom = active ? 0xC4 : 0xE4;
        // The shade falls linearly from top to bottom. For an active 22-pixel bar, v = 0 gives
        // 0xEE and v = 21 gives 0xEE − 0x2A = 0xC4. The max with 1 avoids dividing by zero for a
        // 1-pixel bar.
        int level = top - (top - bottom) * v / std::max<short>(1, short(bar - 1));
        RGBColor line = rgb(UInt8(level), UInt8(level), UInt8(level));
        RGBForeColor(&line);
        MoveTo(0, v);
        LineTo(short(width - 1), v);
    }
    if (bar > 0) {
        RGBColor separator = rgb(0x8C, 0x8C, 0x8C);
        RGBForeColor(&separator);
        // The separator overwrites the gradient's last line.
        MoveTo(0, short(bar - 1));
        LineTo(short(width - 1), short(bar - 1));
        const RGBColor colours[3] = {rgb(0xEC, 0x5F, 0x57), rgb(0xF5, 0xBE, 0x4F), rgb(0x5F, 0xC4, 0x52)};
        const RGBColor inactive = rgb(0xCC, 0xCC, 0xCC);
        const bool present[3] = {(w->attributes & kWindowCloseBoxAttribute) != 0,
                                 (w->attributes & kWindowCollapseBoxAttribute) != 0, hasZoom(w)};
        const WindowPartCode parts[3] = {inGoAway, inCollapseBox, inZoomOut};
        for (int i = 0; i < 3; ++i) {
            if (!present[i]) continue;
            Rect box = boxRect(w, i);
            // boxRect is global, so it is moved into the frame port's coordinates.
            OffsetRect(&box, short(-structure.left), short(-structure.top));
            // The zoom box shows pressed while either zoom part is tracked.
            bool pressed = w->trackedPart == parts[i] || (parts[i] == inZoomOut && w->trackedPart == inZoomIn);
            drawBox(box, active ? colours[i] : inactive, pressed);
        }
        if (!w->titleUtf8.empty()) {
            TextFont(systemFont);
            TextSize(bar == kTitleBarHeight ? 13 : 10);
            TextFace(normal);
            TextMode(srcOr);
            RGBColor ink = active ? rgb(0x20, 0x20, 0x20) : rgb(0x90, 0x90, 0x90);
            RGBForeColor(&ink);
            short textWidth = TbxMeasureUTF8(w->titleUtf8);
            // The title area starts after all three slots (8 + 3 × 20 = 68), whichever boxes
            // exist.
            short firstFree = short(8 + 3 * (kBoxSize + 8));
            // The title is centred but never starts left of 68: at width 400 and text width 100, h
            // = 150. The clip then ends 8 pixels from the right, so a long title is cut instead of
            // covering the boxes.
            short h = short(std::max<int>(firstFree, (width - textWidth) / 2));
            FontInfo info;
            GetFontInfo(&info);
            // This places the baseline so the text's ascent and descent sit centred in the bar.
            MoveTo(h, short((bar + info.ascent - info.descent) / 2));
            Rect titleClip{0, firstFree, bar, short(width - 8)};
            ClipRect(&titleClip);
            TbxDrawUTF8(w->titleUtf8);
            ClipRect(&local);
        }
    }
    // The frame around everything.
    RGBColor edge = active ? rgb(0x6E, 0x6E, 0x6E) : rgb(0xA8, 0xA8, 0xA8);
    RGBForeColor(&edge);
    FrameInsets insets = InsetsOf(w);
    // The outline is drawn only when the window has side insets.
    if (insets.left > 0) FrameRect(&local);
    // The frame port is left drawing black on white before the caller's port is restored.
    ForeColor(blackColor);
    BackColor(whiteColor);
    SetGWorld(savedPort, savedDevice);
    w->frameDirty = false;
}

}  // namespace

FrameInsets InsetsOf(const WindowRecord* w) {
    short bar = titleBarHeight(w);
    // Plain, alt-plain and overlay windows get zero insets, so their structure equals their
    // content. Titled classes get the bar on top and 1-pixel edges elsewhere; the remaining
    // classes get 1 pixel all round.
    if (w->windowClass == kPlainWindowClass || w->windowClass == kAltPlainWindowClass ||
        w->windowClass == kOverlayWindowClass)
        return FrameInsets{0, 0, 0, 0};
    if (bar > 0) return FrameInsets{bar, 1, 1, 1};
    return FrameInsets{1, 1, 1, 1};
}

Rect StructureOf(const WindowRecord* w) {
    FrameInsets i = InsetsOf(w);
    // For document content {100, 50, 300, 450}, the structure is {78, 49, 301, 451}.
    return Rect{short(w->content.top - i.top), short(w->content.left - i.left), short(w->content.bottom + i.bottom),
                short(w->content.right + i.right)};
}

bool HasTitleBar(const WindowRecord* w) { return titleBarHeight(w) > 0; }

Rect CloseBoxOf(const WindowRecord* w) {
    return (w->attributes & kWindowCloseBoxAttribute) ? boxRect(w, 0) : Rect{0, 0, 0, 0};
}
Rect CollapseBoxOf(const WindowRecord* w) {
    return (w->attributes & kWindowCollapseBoxAttribute) ? boxRect(w, 1) : Rect{0, 0, 0, 0};
}
Rect ZoomBoxOf(const WindowRecord* w) { return hasZoom(w) ? boxRect(w, 2) : Rect{0, 0, 0, 0}; }

Rect GrowBoxOf(const WindowRecord* w) {
    if (!(w->attributes & kWindowResizableAttribute)) return Rect{0, 0, 0, 0};
    // The grow box is a 15-pixel square inside the content's bottom-right corner, in global
    // coordinates, and is present only when the window is resizable.
    return Rect{short(w->content.bottom - kGrowBoxSize), short(w->content.right - kGrowBoxSize), w->content.bottom,
                w->content.right};
}

Rect TitleBarOf(const WindowRecord* w) {
    short bar = titleBarHeight(w);
    if (bar == 0) return Rect{0, 0, 0, 0};
    Rect structure = StructureOf(w);
    // The title bar spans the full structure width at the top, in global coordinates.
    return Rect{structure.top, structure.left, short(structure.top + bar), structure.right};
}

void InvalFrame(WindowRecord* w) {
    w->frameDirty = true;
    // The frame is always marked for rendering, but screen area is invalidated only while the
    // window is visible, since hidden windows are skipped when painting.
    if (w->visible) TbxInvalScreenRect(StructureOf(w));
}

void DisposeFrame(WindowRecord* w) {
    if (w->framePort) TbxDisposePort(w->framePort);
    // Nulling the pointer makes a second call do nothing and makes renderFrame allocate a new
    // port.
    w->framePort = nullptr;
}

void PaintWindows(GWorldPtr screen, const Rect& clip) {
    auto& list = WindowList();
    // The list runs front to back, so walking it in reverse paints back windows first and front
    // windows over them.
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        WindowRecord* w = *it;
        if (!w->visible) continue;
        Rect structure = StructureOf(w);
        Rect reach = structure;
        reach.right = short(reach.right + kShadowOffset);
        reach.bottom = short(reach.bottom + kShadowOffset);
        Rect touched;
        // A window whose structure plus shadow misses the clip is skipped entirely.
        if (!SectRect(&reach, &clip, &touched)) continue;
        if (w->shadow) {
            // The shadow is two strips that leave the top-right and bottom-left corners unshaded.
            // For structure {0, 0, 100, 200}: right is {4, 200, 104, 204} (including the
            // bottom-right corner) and below is {100, 4, 104, 200}.
            Rect right{short(structure.top + kShadowOffset), structure.right, short(structure.bottom + kShadowOffset),
                       short(structure.right + kShadowOffset)};
            Rect below{structure.bottom, short(structure.left + kShadowOffset), short(structure.bottom + kShadowOffset),
                       structure.right};
            Rect part;
            if (SectRect(&right, &clip, &part)) TbxShadeScreenRect(screen, part, 28);
            if (SectRect(&below, &clip, &part)) TbxShadeScreenRect(screen, part, 28);
        }
        // A frameless window, whose structure equals its content, skips the frame.
        if (!EqualRect(&structure, &w->content)) {
            if (w->frameDirty || !w->framePort) renderFrame(w);
            if (w->framePort) {
                // Only the frame around the content: top, bottom, left and right bands.
                const Rect bands[4] = {
                    Rect{structure.top, structure.left, w->content.top, structure.right},
                    Rect{w->content.bottom, structure.left, structure.bottom, structure.right},
                    Rect{w->content.top, structure.left, w->content.bottom, w->content.left},
                    Rect{w->content.top, w->content.right, w->content.bottom, structure.right},
                };
                for (const Rect& band : bands) {
                    Rect part;
                    if (SectRect(&band, &clip, &part))
                        TbxBlitPortToScreen(screen, w->framePort, Point{structure.top, structure.left}, part);
                }
            }
        }
        Rect contentPart;
        // The port's local (0, 0) is the content's top left, so the content origin is used here.
        if (SectRect(&w->content, &clip, &contentPart))
            TbxBlitPortToScreen(screen, w->port, Point{w->content.top, w->content.left}, contentPart);
    }
}

void TbxWindowFrameInsets(WindowRef window, short* top, short* left, short* bottom, short* right) {
    WindowRecord* w = RecordOf(window);
    // An unknown window yields zero insets, and null output pointers are skipped.
    FrameInsets i = w ? InsetsOf(w) : FrameInsets{0, 0, 0, 0};
    if (top) *top = i.top;
    if (left) *left = i.left;
    if (bottom) *bottom = i.bottom;
    if (right) *right = i.right;
}
