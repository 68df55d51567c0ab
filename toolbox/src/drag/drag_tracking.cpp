// TrackDrag: the modal loop that moves the drag's outline and translucent image over the screen, calls the
// tracking handlers of the windows the mouse enters, moves in and leaves, and the receive handlers on a drop.
#include "drag_internal.h"

#include <toolbox/display.h>
#include <toolbox/windows.h>

#include <algorithm>
#include <vector>

using namespace tbx_drag;

namespace {

template <typename Proc>
struct Installed {
    Proc proc;
    WindowRef window;  // null: every window
    void* refCon;
};

std::vector<Installed<DragTrackingHandlerUPP>>& trackingHandlers() {
    static std::vector<Installed<DragTrackingHandlerUPP>>& list = *new std::vector<Installed<DragTrackingHandlerUPP>>;  // lives as long as the process
    return list;
}

std::vector<Installed<DragReceiveHandlerUPP>>& receiveHandlers() {
    static std::vector<Installed<DragReceiveHandlerUPP>>& list = *new std::vector<Installed<DragReceiveHandlerUPP>>;  // lives as long as the process
    return list;
}

DragRef g_running = nullptr;

// A window's own handlers go with the window, so a later window at the same address never inherits them.
void forgetWindow(WindowRef window) {
    auto of = [window](const auto& h) { return h.window == window; };
    std::erase_if(trackingHandlers(), of);
    std::erase_if(receiveHandlers(), of);
}

template <typename List, typename Proc>
OSErr install(List& list, Proc proc, WindowRef window, void* refCon) {
    if (!proc) return paramErr;
    if (window) TbxAddWindowDisposeHook(forgetWindow);
    for (const auto& h : list)
        if (h.proc == proc && h.window == window) return duplicateHandlerErr;
    list.push_back({proc, window, refCon});
    return noErr;
}

template <typename List, typename Proc>
OSErr remove(List& list, Proc proc, WindowRef window) {
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->proc == proc && it->window == window) {
            list.erase(it);
            return noErr;
        }
    }
    return handlerNotFoundErr;
}

// The handlers that apply to a window: its own first, then those for every window.
std::vector<Installed<DragTrackingHandlerUPP>> trackingFor(WindowRef window) {
    std::vector<Installed<DragTrackingHandlerUPP>> out;
    if (!window) return out;
    for (const auto& h : trackingHandlers())
        if (h.window == window) out.push_back(h);
    for (const auto& h : trackingHandlers())
        if (!h.window) out.push_back(h);
    return out;
}

bool sameHandler(const Installed<DragTrackingHandlerUPP>& a, const Installed<DragTrackingHandlerUPP>& b) {
    return a.proc == b.proc && a.window == b.window;
}

WindowRef windowUnder(Point global) {
    WindowRef window = nullptr;
    WindowPartCode part = FindWindow(global, &window);
    if (part == inDesk || part == inMenuBar) return nullptr;
    return window;
}

UInt32 blend(UInt32 under, UInt32 over, int overPercent) {
    auto mix = [&](int shift) {
        int a = int((under >> shift) & 0xFF), b = int((over >> shift) & 0xFF);
        return UInt32((a * (100 - overPercent) + b * overPercent) / 100) << shift;
    };
    return mix(16) | mix(8) | mix(0);
}

int opacityOf(DragImageFlags flags) {
    switch (flags & 0x0F) {
    case kDragDarkTranslucency: return 75;
    case kDragDarkerTranslucency: return 85;
    case kDragOpaqueTranslucency: return 100;
    default: return 60;
    }
}

// The part of the screen being recomposited (the screen port's clip): pixels outside it still hold the picture
// of the last composite, and blending there again would darken the image.
Rect recompositedArea(GWorldPtr screen) {
    RgnHandle clip = NewRgn();
    GetPortClipRegion(screen, clip);
    Rect clipBounds;
    GetRegionBounds(clip, &clipBounds);
    DisposeRgn(clip);
    Rect screenBounds = TbxScreenBounds(), area{0, 0, 0, 0};
    SectRect(&screenBounds, &clipBounds, &area);
    return area;
}

// Draws the drag over the screen: the image's region of its pixel map, moved by the offset and the mouse's
// displacement since the press, blended;
// the outline of the drag region moved with the mouse; the drop highlight of the window under the mouse.
void drawDrag(GWorldPtr screen) {
    DragRef drag = g_running;
    if (!IsDrag(drag)) return;
    PixMapHandle screenMap = GetGWorldPixMap(screen);
    UInt32* screenPixels = reinterpret_cast<UInt32*>(GetPixBaseAddr(screenMap));
    long screenRow = GetPixRowBytes(screenMap) / 4;
    Rect screenBounds = recompositedArea(screen);
    short dh = short(drag->mouse.h - drag->origin.h), dv = short(drag->mouse.v - drag->origin.v);
    if (drag->image && *drag->image && drag->imageRgn) {
        PixMap& pm = **drag->image;
        short depth = pm.pixelSize;
        long row = pm.rowBytes & 0x3FFF;
        int opacity = opacityOf(drag->imageFlags);
        // The offset moves the pixel map's coordinates to the global place of the image when the drag starts;
        // from there the image follows the mouse by the mouse's displacement.
        short baseH = short(drag->imageOffset.h + dh);
        short baseV = short(drag->imageOffset.v + dv);
        TbxForEachRegionRect(drag->imageRgn, [&](const Rect& r) {
            for (short y = r.top; y < r.bottom; ++y) {
                if (y < pm.bounds.top || y >= pm.bounds.bottom) continue;
                short sy = short(y + baseV);
                if (sy < screenBounds.top || sy >= screenBounds.bottom) continue;
                const UInt8* line = reinterpret_cast<const UInt8*>(pm.baseAddr) + (y - pm.bounds.top) * row;
                for (short x = r.left; x < r.right; ++x) {
                    if (x < pm.bounds.left || x >= pm.bounds.right) continue;
                    short sx = short(x + baseH);
                    if (sx < screenBounds.left || sx >= screenBounds.right) continue;
                    UInt32 pixel = depth == 16 ? reinterpret_cast<const UInt16*>(line)[x - pm.bounds.left]
                                               : reinterpret_cast<const UInt32*>(line)[x - pm.bounds.left];
                    RGBColor c = TbxRGBFromPixel(pixel, depth == 16 ? 16 : 32);
                    UInt32 over = UInt32(c.red >> 8) << 16 | UInt32(c.green >> 8) << 8 | UInt32(c.blue >> 8);
                    UInt32& under = screenPixels[long(sy) * screenRow + sx];
                    under = blend(under, over, opacity);
                }
            }
        });
    }
    CGrafPtr savedPort;
    GDHandle savedDevice;
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(screen, nullptr);
    PenState pen;
    GetPenState(&pen);
    RGBColor fore;
    GetForeColor(&fore);
    if (drag->outline) {
        RgnHandle moved = NewRgn();
        CopyRgn(drag->outline, moved);
        OffsetRgn(moved, dh, dv);
        RGBColor grey{0x5555, 0x5555, 0x5555};
        RGBForeColor(&grey);
        PenNormal();
        FrameRgn(moved);
        DisposeRgn(moved);
    }
    if (drag->hilite && IsValidWindowPtr(drag->hiliteWindow)) {
        Rect content;
        GetWindowBounds(drag->hiliteWindow, kWindowContentRgn, &content);
        RgnHandle frame = NewRgn();
        CopyRgn(drag->hilite, frame);
        OffsetRgn(frame, content.left, content.top);
        RGBColor blue{0x3838, 0x7575, 0xD7D7};
        RGBForeColor(&blue);
        PenSize(3, 3);
        FrameRgn(frame);
        DisposeRgn(frame);
    }
    SetPenState(&pen);
    RGBForeColor(&fore);
    SetGWorld(savedPort, savedDevice);
}

void showAt(DragRef drag, Point mouse) {
    drag->mouse = mouse;
    TbxInvalScreen();
    TbxUpdateScreen();
}

void send(const std::vector<Installed<DragTrackingHandlerUPP>>& handlers, DragTrackingMessage message, WindowRef window,
          DragRef drag) {
    for (const auto& h : handlers) h.proc(message, window, h.refCon, drag);
}

}  // namespace

OSErr InstallTrackingHandler(DragTrackingHandlerUPP trackingHandler, WindowRef theWindow, void* handlerRefCon) {
    return install(trackingHandlers(), trackingHandler, theWindow, handlerRefCon);
}

OSErr InstallReceiveHandler(DragReceiveHandlerUPP receiveHandler, WindowRef theWindow, void* handlerRefCon) {
    return install(receiveHandlers(), receiveHandler, theWindow, handlerRefCon);
}

OSErr RemoveTrackingHandler(DragTrackingHandlerUPP trackingHandler, WindowRef theWindow) {
    return remove(trackingHandlers(), trackingHandler, theWindow);
}

OSErr RemoveReceiveHandler(DragReceiveHandlerUPP receiveHandler, WindowRef theWindow) {
    return remove(receiveHandlers(), receiveHandler, theWindow);
}

Boolean TbxDragIsRunning() { return g_running != nullptr; }

OSErr TrackDrag(DragRef theDrag, const EventRecord* theEvent, RgnHandle theRegion) {
    if (!IsDrag(theDrag)) return badDragRefErr;
    if (!theEvent) return paramErr;
    if (g_running) return paramErr;
    TbxGUIStart();
    theDrag->tracking = true;
    g_running = theDrag;
    theDrag->origin = theEvent->where;
    theDrag->mouse = theEvent->where;
    theDrag->downModifiers = SInt16(theEvent->modifiers);
    theDrag->modifiers = SInt16(theEvent->modifiers);
    if (theRegion) {
        if (!theDrag->outline) theDrag->outline = NewRgn();
        CopyRgn(theRegion, theDrag->outline);
    }
    WindowRef source = windowUnder(theEvent->where);
    theDrag->attributes = kDragInsideSenderApplication | (source ? DragAttributes(kDragInsideSenderWindow) : DragAttributes(0));
    TbxSetOverlayDrawHook(drawDrag);

    WindowRef current = nullptr;
    std::vector<Installed<DragTrackingHandlerUPP>> active;  // handlers entered and not yet left
    auto moveTo = [&](Point mouse) {
        theDrag->modifiers = SInt16(GetCurrentKeyModifiers());
        showAt(theDrag, mouse);
        WindowRef under = windowUnder(mouse);
        if (under != source && (theDrag->attributes & kDragInsideSenderWindow)) {
            theDrag->attributes = (theDrag->attributes & ~kDragInsideSenderWindow) | kDragHasLeftSenderWindow;
        } else if (under == source && source) {
            theDrag->attributes |= kDragInsideSenderWindow;
        }
        if (under != current) {
            std::vector<Installed<DragTrackingHandlerUPP>> next = trackingFor(under);
            if (current) {
                send(active, kDragTrackingLeaveWindow, current, theDrag);
                for (const auto& h : active) {
                    bool stays = std::any_of(next.begin(), next.end(), [&](const auto& n) { return sameHandler(n, h); });
                    if (!stays) h.proc(kDragTrackingLeaveHandler, current, h.refCon, theDrag);
                }
            }
            if (under) {
                for (const auto& h : next) {
                    bool was = std::any_of(active.begin(), active.end(), [&](const auto& a) { return sameHandler(a, h); });
                    if (!was) h.proc(kDragTrackingEnterHandler, under, h.refCon, theDrag);
                }
                send(next, kDragTrackingEnterWindow, under, theDrag);
            }
            active = under ? next : std::vector<Installed<DragTrackingHandlerUPP>>{};
            current = under;
            if (theDrag->hilite && theDrag->hiliteWindow != current) HideDragHilite(theDrag);
        }
        if (current) send(active, kDragTrackingInWindow, current, theDrag);
    };

    moveTo(theEvent->where);
    Point last = theEvent->where;
    bool cancelled = false;
    while (StillDown()) {
        Point mouse;
        GetGlobalMouse(&mouse);
        if (mouse.h != last.h || mouse.v != last.v) {
            last = mouse;
            moveTo(mouse);
        }
        // Escape or Command-period cancels (read from the key map: taking events here would take the mouse's
        // moves out of order).
        KeyMap keys;
        GetKeys(keys);
        const UInt8* bytes = reinterpret_cast<const UInt8*>(keys);
        bool escape = bytes[0x35 >> 3] & (1u << (0x35 & 7));
        bool commandPeriod = (bytes[0x37 >> 3] & (1u << (0x37 & 7))) && (bytes[0x2F >> 3] & (1u << (0x2F & 7)));
        if (escape || commandPeriod) {
            cancelled = true;
            break;
        }
    }
    Point end;
    GetGlobalMouse(&end);
    if (!cancelled && (end.h != last.h || end.v != last.v)) moveTo(end);
    theDrag->upModifiers = SInt16(GetCurrentKeyModifiers());
    FlushEvents(mUpMask, 0);

    // The drag ends like the classic Drag Manager ends it: the window under the mouse gets LeaveWindow (its
    // highlight goes), the drag's picture leaves the screen, the receive handlers take the drop, and only then do
    // the tracking handlers get LeaveHandler, so that a handler sees the state after the drop.
    WindowRef dropWindow = cancelled ? nullptr : current;
    if (current) send(active, kDragTrackingLeaveWindow, current, theDrag);
    if (theDrag->hilite) HideDragHilite(theDrag);
    TbxSetOverlayDrawHook({});
    TbxUpdateScreen();

    OSErr result = cancelled ? OSErr(userCanceledErr) : OSErr(dragNotAcceptedErr);
    if (dropWindow) {
        std::vector<Installed<DragReceiveHandlerUPP>> receivers;
        for (const auto& h : receiveHandlers())
            if (h.window == dropWindow) receivers.push_back(h);
        for (const auto& h : receiveHandlers())
            if (!h.window) receivers.push_back(h);
        for (const auto& h : receivers) {
            if (h.proc(dropWindow, h.refCon, theDrag) == noErr) {
                result = noErr;
                break;
            }
        }
    }
    if (current)
        for (const auto& h : active) h.proc(kDragTrackingLeaveHandler, current, h.refCon, theDrag);
    g_running = nullptr;
    theDrag->tracking = false;
    return result;
}

OSErr ShowDragHilite(DragRef theDrag, RgnHandle hiliteFrame, Boolean inside) {
    if (!IsDrag(theDrag)) return badDragRefErr;
    if (!hiliteFrame) return paramErr;
    if (!theDrag->hilite) theDrag->hilite = NewRgn();
    CopyRgn(hiliteFrame, theDrag->hilite);
    if (!inside) InsetRgn(theDrag->hilite, -3, -3);
    GrafPtr port;
    GetPort(&port);
    theDrag->hiliteWindow = port ? GetWindowFromPort(port) : nullptr;
    TbxInvalScreen();
    TbxUpdateScreen();
    return noErr;
}

OSErr HideDragHilite(DragRef theDrag) {
    if (!IsDrag(theDrag)) return badDragRefErr;
    if (theDrag->hilite) DisposeRgn(theDrag->hilite);
    theDrag->hilite = nullptr;
    theDrag->hiliteWindow = nullptr;
    TbxInvalScreen();
    return noErr;
}
