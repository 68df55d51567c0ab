// 'WIND' resources: the decoder (outside input: every length is checked) and GetNewCWindow.
#include "window_internal.h"

#include <toolbox/display.h>
#include <toolbox/memory.h>
#include <toolbox/resources.h>

#include <cstring>

namespace {

// The title length byte sits at offset 18, so the smallest acceptable template is 19 bytes.
constexpr size_t kFixedPart = 18;  // Rect, procID, visible + pad, goAway + pad, refCon

// Template fields are big-endian; the two bytes are assembled, then reinterpreted as signed.
SInt16 be16(const UInt8* p) { return SInt16(UInt16(p[0] << 8 | p[1])); }
SInt32 be32(const UInt8* p) { return SInt32(UInt32(p[0]) << 24 | UInt32(p[1]) << 16 | UInt32(p[2]) << 8 | p[3]); }

// Where a position code puts a window of the given structure size on the screen.
Rect positioned(const TbxWindowTemplate& t, WindowRef window) {
    Rect content = t.bounds;
    // Only the two main-screen position codes move the window. Any other code, or a template with
    // no code, keeps the stored bounds.
    if (!t.hasPosition || (t.position != kWindowCenterMainScreen && t.position != kWindowAlertPositionMainScreen))
        return content;
    short top, left, bottom, right;
    TbxWindowFrameInsets(window, &top, &left, &bottom, &right);
    // Centers the whole frame, not just the content. With insets 22/1/1/1, content of 400×300 and
    // an area of {22,0,800,1280}: width 402, height 323, h 439, free 455. That puts v at 249 when
    // centered or 173 for the alert position, and the content top at v plus 22.
    short width = short(content.right - content.left + left + right);
    short height = short(content.bottom - content.top + top + bottom);
    Rect area = TbxScreenAvailableBounds();
    short h = short(area.left + (area.right - area.left - width) / 2);
    // The alert position: a third of the free height above the window, two thirds below.
    short free = short(area.bottom - area.top - height);
    short v = short(area.top + (t.position == kWindowCenterMainScreen ? free / 2 : free / 3));
    // A window taller than the area leaves negative free space; clamping keeps its frame top at
    // the area's top.
    if (v < area.top) v = area.top;
    short contentLeft = short(h + left), contentTop = short(v + top);
    return Rect{contentTop, contentLeft, short(contentTop + content.bottom - content.top),
                short(contentLeft + content.right - content.left)};
}

}  // namespace

OSStatus TbxDecodeWindowTemplate(const UInt8* data, size_t size, TbxWindowTemplate* out) {
    if (!data || !out) return paramErr;
    if (size < kFixedPart + 1) return errCorruptWindowDescription;
    TbxWindowTemplate t;
    t.bounds = Rect{be16(data), be16(data + 2), be16(data + 4), be16(data + 6)};
    // Empty or inverted bounds are rejected before any other field is read.
    if (t.bounds.bottom <= t.bounds.top || t.bounds.right <= t.bounds.left) return errCorruptWindowDescription;
    t.procID = be16(data + 8);
    t.visible = data[10] != 0;
    t.goAway = data[12] != 0;
    t.refCon = be32(data + 14);
    size_t titleLength = data[kFixedPart];
    // The title must lie wholly inside the data, so a length byte reaching past the end is
    // corrupt.
    if (kFixedPart + 1 + titleLength > size) return errCorruptWindowDescription;
    t.title[0] = UInt8(titleLength);
    std::memcpy(t.title + 1, data + kFixedPart + 1, titleLength);
    size_t position = kFixedPart + 1 + titleLength;
    if (position & 1) ++position;  // word-aligned
    // A template that ends right after the (aligned) title has hasPosition left false.
    if (position + 2 <= size) {
        t.hasPosition = true;
        t.position = UInt16(be16(data + position));
    }
    *out = t;
    return noErr;
}

WindowRef GetNewCWindow(short windowID, void* wStorage, WindowRef behind) {
    Handle resource = GetResource('WIND', windowID);
    if (!resource || !*resource) {
        OSErr err = ResError();
        // A failed lookup without a Resource Manager error is reported as resNotFound.
        SetLastWindowError(err != noErr ? OSStatus(err) : OSStatus(resNotFound));
        return nullptr;
    }
    TbxWindowTemplate t;
    OSStatus err = TbxDecodeWindowTemplate(reinterpret_cast<const UInt8*>(*resource), size_t(GetHandleSize(resource)), &t);
    // Decoding copied every field, title included, into t, so the resource can be released before
    // the window is made.
    ReleaseResource(resource);
    if (err != noErr) {
        SetLastWindowError(err);
        return nullptr;
    }
    // The window is created hidden so that the move below happens before it appears; the
    // template's visible flag is applied last.
    WindowRef window = NewCWindow(wStorage, &t.bounds, t.title, false, t.procID, behind, t.goAway, t.refCon);
    if (!window) return nullptr;
    Rect placed = positioned(t, window);
    if (!EqualRect(&placed, &t.bounds)) MoveWindow(window, placed.left, placed.top, false);
    if (t.visible) ShowWindow(window);
    return window;
}

WindowRef GetNewWindow(short windowID, void* wStorage, WindowRef behind) {
    return GetNewCWindow(windowID, wStorage, behind);
}
