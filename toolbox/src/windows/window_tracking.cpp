// Mouse tracking of the Window Manager: dragging by the title bar, the close and zoom boxes, the grow box.
// Each loop takes the mouse one input step at a time (WaitMouseUp), so scripted drags are followed move by move
// and the display and the control channel stay served.
#include "window_internal.h"

#include <toolbox/display.h>

#include <algorithm>

namespace {

// Right and bottom are exclusive. Example: with bounds right 640, h is held at most 639.
Point clampTo(Point p, const Rect& bounds) {
    p.h = std::clamp<short>(p.h, bounds.left, short(bounds.right - 1));
    p.v = std::clamp<short>(p.v, bounds.top, short(bounds.bottom - 1));
    return p;
}

// The part is assumed to start pressed, because callers check the point first. The frame is
// redrawn only when the mouse crosses the box edge. The result is whether the button was released
// inside the box.
Boolean trackBox(WindowRecord* w, const Rect& box, WindowPartCode part) {
    Point mouse;
    bool inside = true;
    w->trackedPart = part;
    InvalFrame(w);
    while (WaitMouseUp()) {
        GetGlobalMouse(&mouse);
        bool now = PointIn(mouse, box);
        if (now != inside) {
            inside = now;
            w->trackedPart = inside ? part : 0;
            InvalFrame(w);
        }
    }
    // The final position is read after release, so a last move that arrives with the release still
    // counts.
    GetGlobalMouse(&mouse);
    inside = PointIn(mouse, box);
    w->trackedPart = 0;
    InvalFrame(w);
    return inside;
}

}  // namespace

void DragWindow(WindowRef window, Point startPt, const Rect* boundsRect) {
    WindowRecord* w = RecordOf(window);
    if (!w) return;
    // An inactive window is selected first unless the command key is held.
    if (!IsWindowActive(window) && !(GetCurrentKeyModifiers() & cmdKey)) SelectWindow(window);
    Rect bounds = boundsRect && !RectIsEmpty(*boundsRect) ? *boundsRect : TbxScreenAvailableBounds();
    // Point is {v, h}. The window keeps the content's offset from the start point. Example:
    // content left 100, start h 120 and mouse h 150 give a new left of 130.
    Point origin{w->content.top, w->content.left};
    startPt = clampTo(startPt, bounds);
    auto follow = [&](Point mouse) {
        mouse = clampTo(mouse, bounds);
        short h = short(origin.h + mouse.h - startPt.h);
        short v = short(origin.v + mouse.v - startPt.v);
        // MoveWindow is called only when the position actually changes.
        if (h != w->content.left || v != w->content.top) MoveWindow(window, h, v, false);
    };
    Point mouse;
    while (WaitMouseUp()) {
        GetGlobalMouse(&mouse);
        follow(mouse);
        TbxUpdateScreen();
    }
    GetGlobalMouse(&mouse);
    follow(mouse);
}

Boolean TrackGoAway(WindowRef window, Point thePt) {
    WindowRecord* w = RecordOf(window);
    if (!w) return false;
    Rect box = CloseBoxOf(w);
    if (RectIsEmpty(box) || !PointIn(thePt, box)) return false;
    return trackBox(w, box, inGoAway);
}

Boolean TrackBox(WindowRef window, Point thePt, WindowPartCode partCode) {
    WindowRecord* w = RecordOf(window);
    if (!w) return false;
    Rect box = partCode == inCollapseBox ? CollapseBoxOf(w) : ZoomBoxOf(w);
    if (RectIsEmpty(box) || !PointIn(thePt, box)) return false;
    return trackBox(w, box, partCode);
}

// bBox carries the minimum size in its top and left and the maximum in its bottom and right.
// Without it, the limits are 64 to 4096. No feedback is drawn while tracking.
long GrowWindow(WindowRef window, Point startPt, const Rect* bBox) {
    WindowRecord* w = RecordOf(window);
    if (!w) return 0;
    short minWidth = 64, minHeight = 64, maxWidth = 4096, maxHeight = 4096;
    if (bBox) {
        minWidth = bBox->left;
        minHeight = bBox->top;
        maxWidth = bBox->right;
        maxHeight = bBox->bottom;
    }
    short width0 = short(w->content.right - w->content.left), height0 = short(w->content.bottom - w->content.top);
    Point mouse = startPt;
    while (WaitMouseUp()) GetGlobalMouse(&mouse);
    GetGlobalMouse(&mouse);
    short width = std::clamp<short>(short(width0 + mouse.h - startPt.h), minWidth, maxWidth);
    short height = std::clamp<short>(short(height0 + mouse.v - startPt.v), minHeight, maxHeight);
    // The result is 0 when the size is unchanged. Otherwise the height is in the high 16 bits and
    // the width in the low ones. Example: 300 wide and 200 tall gives (200 << 16) | 300.
    if (width == width0 && height == height0) return 0;
    return (long(height) << 16) | width;
}
