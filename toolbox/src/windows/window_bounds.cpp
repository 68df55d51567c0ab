// Where windows are and how big: moving, sizing, bounds of each region, zooming, constraining to the screen.
#include "window_internal.h"

#include <toolbox/display.h>

#include <algorithm>

namespace {

// The structure is the content grown by the frame insets, and contentForStructure is its inverse.
Rect structureFor(const WindowRecord* w, const Rect& content) {
    FrameInsets i = InsetsOf(w);
    return Rect{short(content.top - i.top), short(content.left - i.left), short(content.bottom + i.bottom),
                short(content.right + i.right)};
}

Rect contentForStructure(const WindowRecord* w, const Rect& structure) {
    FrameInsets i = InsetsOf(w);
    return Rect{short(structure.top + i.top), short(structure.left + i.left), short(structure.bottom - i.bottom),
                short(structure.right - i.right)};
}

// Places [start, end) within [low, high): the smallest move that fits it, or its start at `low` when it is too
// long (only when `regardless`).
short fitOffset(short start, short end, short low, short high, bool regardless) {
    // Placing [900,1100) in [0,1024) gives -76. A span of 1200 does not fit, so it gives low minus
    // start only with `regardless`, and 0 otherwise.
    if (end - start > high - low) return regardless ? short(low - start) : 0;
    if (start < low) return short(low - start);
    if (end > high) return short(high - end);
    return 0;
}

}  // namespace

// Sets the window's content rectangle in global coordinates. When the size changes, the port is
// resized first, and a failure there returns with nothing changed. Port bounds, visible region and
// update region are then fitted to the new size before the content and origin are stored.
void SetContentRect(WindowRecord* w, const Rect& content, bool updateNewArea) {
    short oldWidth = short(w->content.right - w->content.left), oldHeight = short(w->content.bottom - w->content.top);
    short width = short(content.right - content.left), height = short(content.bottom - content.top);
    Rect grownRight{0, 0, 0, 0}, grownBottom{0, 0, 0, 0};
    if (width != oldWidth || height != oldHeight) {
        if (TbxResizePort(w->port, width, height) != noErr) return;
        Rect portRect;
        GetPortBounds(w->port, &portRect);
        portRect.right = short(portRect.left + width);
        portRect.bottom = short(portRect.top + height);
        SetPortBounds(w->port, &portRect);
        RgnHandle visible = NewRgn();
        RectRgn(visible, &portRect);
        SetPortVisibleRegion(w->port, visible);
        DisposeRgn(visible);
        // Newly exposed strips are in port-local coordinates. Widening from 300 to 400 gives a
        // strip from x 300 to 400 over the full height.
        if (width > oldWidth) grownRight = Rect{portRect.top, short(portRect.left + oldWidth), portRect.bottom, portRect.right};
        if (height > oldHeight) grownBottom = Rect{short(portRect.top + oldHeight), portRect.left, portRect.bottom, portRect.right};
        // Pending updates outside the new size are dropped by intersecting the update region with
        // the new port rectangle.
        Rect keep{0, 0, height, width};
        RgnHandle bounds = NewRgn();
        RectRgn(bounds, &keep);
        SectRgn(w->updateRgn, bounds, w->updateRgn);
        DisposeRgn(bounds);
        w->frameDirty = true;
        (void)updateNewArea;
    }
    w->content = content;
    TbxSetPortGlobalOrigin(w->port, Point{content.top, content.left});
    // The new area shows the background (and the controls there) until the program draws it; erased once the
    // window has its new place, so what the erase hooks draw there sees the window as it now is.
    if (!RectIsEmpty(grownRight)) EraseContent(w, grownRight);
    if (!RectIsEmpty(grownBottom)) EraseContent(w, grownBottom);
    // An attached sheet is re-centered horizontally, with its frame top at the parent's content
    // top. The recursive call moves that sheet's own sheet as well.
    if (w->sheet) {
        WindowRecord* sheet = w->sheet;
        short sheetWidth = short(sheet->content.right - sheet->content.left);
        short sheetHeight = short(sheet->content.bottom - sheet->content.top);
        short left = short(content.left + (width - sheetWidth) / 2);
        short top = short(content.top + InsetsOf(sheet).top);
        SetContentRect(sheet, Rect{top, left, short(top + sheetHeight), short(left + sheetWidth)}, true);
    }
}

void MoveWindow(WindowRef window, short hGlobal, short vGlobal, Boolean front) {
    WindowRecord* w = RecordOf(window);
    if (!w) return;
    // The size is kept, and (hGlobal, vGlobal) becomes the content's top-left corner.
    short width = short(w->content.right - w->content.left), height = short(w->content.bottom - w->content.top);
    ChangeWindows([&] {
        SetContentRect(w, Rect{vGlobal, hGlobal, short(vGlobal + height), short(hGlobal + width)}, true);
    });
    if (front) SelectWindow(window);
}

void SizeWindow(WindowRef window, short width, short height, Boolean fUpdate) {
    WindowRecord* w = RecordOf(window);
    // Zero or negative sizes are ignored. The top-left corner stays put, so the window grows or
    // shrinks to the right and down.
    if (!w || width <= 0 || height <= 0) return;
    Rect content{w->content.top, w->content.left, short(w->content.top + height), short(w->content.left + width)};
    // When fUpdate is false, the window itself is passed as ChangeWindows' second argument;
    // otherwise nullptr is passed.
    ChangeWindows([&] { SetContentRect(w, content, fUpdate); }, fUpdate ? nullptr : w);
}

OSStatus GetWindowBounds(WindowRef window, WindowRegionCode regionCode, Rect* globalBounds) {
    WindowRecord* w = RecordOf(window);
    if (!w) return errInvalidWindowRef;
    if (!globalBounds) return paramErr;
    switch (regionCode) {
    case kWindowStructureRgn: *globalBounds = StructureOf(w); return noErr;
    case kWindowContentRgn:
    case kWindowGlobalPortRgn: *globalBounds = w->content; return noErr;
    case kWindowTitleBarRgn:
    case kWindowDragRgn: *globalBounds = TitleBarOf(w); return noErr;
    case kWindowCloseBoxRgn: *globalBounds = CloseBoxOf(w); return noErr;
    case kWindowZoomBoxRgn: *globalBounds = ZoomBoxOf(w); return noErr;
    case kWindowCollapseBoxRgn: *globalBounds = CollapseBoxOf(w); return noErr;
    case kWindowGrowRgn: *globalBounds = GrowBoxOf(w); return noErr;
    case kWindowOpaqueRgn: *globalBounds = StructureOf(w); return noErr;
    // The update region is kept relative to the content's top-left, hence the offset into global
    // coordinates; an empty one is returned unshifted.
    case kWindowUpdateRgn: {
        Rect r;
        GetRegionBounds(w->updateRgn, &r);
        if (!RectIsEmpty(r)) OffsetRect(&r, w->content.left, w->content.top);
        *globalBounds = r;
        return noErr;
    }
    default: return errWindowRegionCodeInvalid;
    }
}

OSStatus GetWindowRegion(WindowRef window, WindowRegionCode inRegionCode, RgnHandle ioWinRgn) {
    if (!ioWinRgn) return paramErr;
    WindowRecord* w = RecordOf(window);
    if (!w) return errInvalidWindowRef;
    if (inRegionCode == kWindowUpdateRgn) {
        CopyRgn(w->updateRgn, ioWinRgn);
        OffsetRgn(ioWinRgn, w->content.left, w->content.top);
        return noErr;
    }
    Rect r;
    OSStatus err = GetWindowBounds(window, inRegionCode, &r);
    if (err != noErr) return err;
    // Close, zoom and collapse boxes are oval, so their region is the oval framed in the box's
    // rectangle. A box with an empty rectangle gives an empty region.
    if (inRegionCode == kWindowCloseBoxRgn || inRegionCode == kWindowZoomBoxRgn || inRegionCode == kWindowCollapseBoxRgn) {
        SetEmptyRgn(ioWinRgn);
        if (!RectIsEmpty(r)) {
            OpenRgn();
            FrameOval(&r);
            CloseRgn(ioWinRgn);
        }
        return noErr;
    }
    RectRgn(ioWinRgn, &r);
    return noErr;
}

OSStatus SetWindowBounds(WindowRef window, WindowRegionCode regionCode, const Rect* globalBounds) {
    WindowRecord* w = RecordOf(window);
    if (!w) return errInvalidWindowRef;
    if (!globalBounds || RectIsEmpty(*globalBounds)) return paramErr;
    Rect content;
    if (regionCode == kWindowStructureRgn)
        content = contentForStructure(w, *globalBounds);
    else if (regionCode == kWindowContentRgn || regionCode == kWindowGlobalPortRgn)
        content = *globalBounds;
    else
        return errWindowRegionCodeInvalid;
    // Structure bounds smaller than the frame insets leave no content, which is refused like empty
    // input.
    if (RectIsEmpty(content)) return paramErr;
    ChangeWindows([&] { SetContentRect(w, content, true); });
    return noErr;
}

OSStatus ConstrainWindowToScreen(WindowRef inWindowRef, WindowRegionCode inRegionCode,
                                 WindowConstrainOptions inOptions, const Rect* inScreenRect, Rect* outStructure) {
    WindowRecord* w = RecordOf(inWindowRef);
    if (!w) return errInvalidWindowRef;
    Rect area = inScreenRect ? *inScreenRect : TbxScreenAvailableBounds();
    if (RectIsEmpty(area)) return paramErr;
    Rect region;
    OSStatus err = GetWindowBounds(inWindowRef, inRegionCode, &region);
    if (err != noErr) return err;
    // A region with no area, such as a part the window lacks, cannot be constrained.
    if (RectIsEmpty(region)) return errWindowRegionCodeInvalid;
    Rect content = w->content;
    bool regardless = (inOptions & kWindowConstrainMoveRegardlessOfFit) != 0;
    // May resize: shrink the content so the region fits.
    if (inOptions & kWindowConstrainMayResize) {
        // The shrink equals the overflow. A region 1400 wide on an area 1280 wide gives tooWide
        // 120, so content 1000 wide becomes 880.
        short tooWide = short(std::max(0, (region.right - region.left) - (area.right - area.left)));
        short tooHigh = short(std::max(0, (region.bottom - region.top) - (area.bottom - area.top)));
        // The content is never shrunk below one pixel; if it would be, that direction is left as
        // it was.
        if (content.right - content.left - tooWide < 1) tooWide = 0;
        if (content.bottom - content.top - tooHigh < 1) tooHigh = 0;
        content.right = short(content.right - tooWide);
        content.bottom = short(content.bottom - tooHigh);
        region.right = short(region.right - tooWide);
        region.bottom = short(region.bottom - tooHigh);
    }
    short dh = 0, dv = 0;
    Rect overlap;
    bool partlyOn = SectRect(&region, &area, &overlap);
    // With kWindowConstrainAllowPartial, the window moves only when the region lies entirely off
    // the area.
    if (!(inOptions & kWindowConstrainAllowPartial) || !partlyOn) {
        dh = fitOffset(region.left, region.right, area.left, area.right, regardless);
        dv = fitOffset(region.top, region.bottom, area.top, area.bottom, regardless);
    }
    // The title bar never hides above the available area (under the menu bar).
    Rect structure = structureFor(w, content);
    // This rule holds whatever the options, kWindowConstrainAllowPartial included.
    if (structure.top + dv < area.top) dv = short(area.top - structure.top);
    OffsetRect(&content, dh, dv);
    if (outStructure) *outStructure = structureFor(w, content);
    // kWindowConstrainCalcOnly only reports outStructure, and an unchanged rectangle causes no
    // window change.
    if (!(inOptions & kWindowConstrainCalcOnly) && !EqualRect(&content, &w->content))
        ChangeWindows([&] { SetContentRect(w, content, true); });
    return noErr;
}

RgnHandle GetGrayRgn() {
    // The same static handle is returned on every call, rebuilt each time from the current
    // available bounds.
    static RgnHandle gray = NewRgn();
    Rect desk = TbxScreenAvailableBounds();
    RectRgn(gray, &desk);
    return gray;
}

Rect StandardStateOf(const WindowRecord* w) {
    Rect area = TbxScreenAvailableBounds();
    // The standard state's frame keeps a 6-pixel margin. An area of {22,0,800,1280} gives a
    // structure of {28,6,794,1274}, and the content is then that structure minus the insets.
    InsetRect(&area, 6, 6);
    Rect content = contentForStructure(w, area);
    // Horizontal or vertical zoom alone keeps the other dimension.
    if (!(w->attributes & kWindowHorizontalZoomAttribute)) {
        content.left = w->content.left;
        content.right = w->content.right;
    }
    if (!(w->attributes & kWindowVerticalZoomAttribute)) {
        content.top = w->content.top;
        content.bottom = w->content.bottom;
    }
    return content;
}

Boolean IsWindowInStandardState(WindowRef window, Point* idealSize, Rect* idealStandardState) {
    WindowRecord* w = RecordOf(window);
    if (!w) return false;
    Rect standard = StandardStateOf(w);
    if (idealStandardState) *idealStandardState = standard;
    // Point stores v before h, so the height goes first.
    if (idealSize) *idealSize = Point{short(standard.bottom - standard.top), short(standard.right - standard.left)};
    return EqualRect(&standard, &w->content);
}

void ZoomWindow(WindowRef window, WindowPartCode partCode, Boolean front) {
    WindowRecord* w = RecordOf(window);
    if (!w || (partCode != inZoomIn && partCode != inZoomOut)) return;
    Rect target;
    if (partCode == inZoomOut) {
        // The current content is saved before zooming out, and zooming in returns to that saved
        // rectangle.
        w->userState = w->content;
        target = StandardStateOf(w);
    } else {
        target = w->userState;
    }
    ChangeWindows([&] { SetContentRect(w, target, true); });
    if (front) SelectWindow(window);
}
