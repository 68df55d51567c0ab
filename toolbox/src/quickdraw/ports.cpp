// Graphics ports, offscreen worlds, the main device, coordinates, colours, pen state, clipping and the flush hook.
#include "qd_internal.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace {

// Last error set by SetQDError and read back by QDError. NewGWorld records each of its outcomes
// here.
OSErr g_qdError = noErr;
// Holds a live port or null: SetPort and SetGWorld pass through Live, UpdateGWorld only switches
// it to a fresh live world, and DestroyPort clears it.
GrafPtr g_currentPort = nullptr;
// Every port from MakePort not yet destroyed. Live checks membership, so a disposed or foreign
// pointer reads as null instead of being dereferenced.
std::unordered_set<GrafPtr> g_livePorts;
std::function<void(CGrafPtr, RgnHandle)> g_flushHook;

// Default clip region spanning nearly the whole short range, so a new port's clip never limits
// drawing.
const Rect kWideOpen{-32767, -32767, 32767, 32767};
const Pattern kBlack{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
const Pattern kWhite{{0, 0, 0, 0, 0, 0, 0, 0}};

// The main device: the screen, whose pixels belong to the display; QuickDraw only knows its rectangle.
struct MainDevice {
    // pixMapMaster and devicePtr are the master pointers whose addresses serve as the PixMapHandle
    // and the GDHandle.
    PixMap pixMap{};
    PixMapPtr pixMapMaster = &pixMap;
    GDevice device{};
    GDPtr devicePtr = &device;
    // Rect is top, left, bottom, right, so the default screen is 1024 wide and 768 tall. rowBytes
    // 0x8000 only flags a PixMap. With no base address and zero row bytes, SurfaceFromBitMap
    // refuses it.
    MainDevice() {
        Rect screen{0, 0, 768, 1024};
        pixMap.rowBytes = short(0x8000);
        pixMap.bounds = screen;
        pixMap.pixelType = 16;
        pixMap.pixelSize = 32;
        pixMap.cmpCount = 3;
        pixMap.cmpSize = 8;
        pixMap.pixelFormat = k32ARGBPixelFormat;
        pixMap.hRes = pixMap.vRes = 72 << 16;
        device.gdType = 2;  // direct device
        device.gdPMap = &pixMapMaster;
        device.gdRect = screen;
        device.gdFlags = 1;
    }
};

MainDevice& Main() {
    static MainDevice* device = new MainDevice;  // lives as long as the process
    return *device;
}

// Null means the main device, as GetGDevice resolves it.
GDHandle g_currentDevice = nullptr;

// Rounds each row up to whole 32-bit words. Width 10 at depth 1 is 10 bits, so 4 bytes. Width 3 at
// depth 16 is 48 bits, so 8 bytes.
int RowBytesFor(int width, int depth) { return ((width * depth + 31) / 32) * 4; }

// Gives the port pixels for bounds at depth, all white. False when too large.
bool AllocatePixels(OpaqueGrafPtr& port, const Rect& bounds, int depth) {
    int width = bounds.right - bounds.left, height = bounds.bottom - bounds.top;
    if (width <= 0 || height <= 0)
        return false;
    int rowBytes = RowBytesFor(width, depth);
    // Row bytes must fit the 14 bits PixMap keeps beside its flags. At depth 32 this allows up to
    // 4095 pixels across.
    if (rowBytes > 0x3FFF)
        return false;
    // Made white in the one pass that allocates them: each page is touched once.
    uint32_t white = depth == 32 ? 0x00FFFFFF : depth == 16 ? 0x7FFF7FFF : 0;
    // 16-bit white packs two 0x7FFF pixels per word, and 1-bit white is clear bits. On failure,
    // allocate leaves the port's old memory in place.
    if (!port.pixels.allocate(size_t(rowBytes / 4) * size_t(height), white))
        return false;
    PixMap& pm = port.pixMap;
    pm = PixMap{};
    pm.baseAddr = reinterpret_cast<Ptr>(port.pixels.data());
    // Bit 15 marks the record as a PixMap for SurfaceFromBitMap and GetPixRowBytes.
    pm.rowBytes = short(0x8000 | rowBytes);
    pm.bounds = bounds;
    pm.hRes = pm.vRes = 72 << 16;
    pm.pixelType = depth == 1 ? 0 : 16;
    pm.pixelSize = short(depth);
    pm.cmpCount = depth == 1 ? 1 : 3;
    pm.cmpSize = depth == 1 ? 1 : depth == 16 ? 5 : 8;
    pm.pixelFormat = depth == 1 ? k1MonochromePixelFormat : depth == 16 ? k16BE555PixelFormat : k32ARGBPixelFormat;
    return true;
}

// Makes a port on the main device with white pixels, a visible region of its bounds, a wide-open
// clip and a normal pen, and registers it as live. isGWorld decides whether DisposeGWorld or
// TbxDisposePort may destroy it. Returns null when memory or bounds are refused.
GrafPtr MakePort(const Rect& bounds, int depth, bool isGWorld) {
    auto* port = new (std::nothrow) OpaqueGrafPtr;
    if (!port)
        return nullptr;
    if (!AllocatePixels(*port, bounds, depth)) {
        delete port;
        return nullptr;
    }
    port->portRect = bounds;
    port->visRgn.setRect(bounds);
    port->clipRgn.setRect(kWideOpen);
    port->pen.pnSize = Point{1, 1};
    port->pen.pnMode = patCopy;
    port->pen.pnPat = kBlack;
    port->backPattern = kWhite;
    port->isGWorld = isGWorld;
    port->device = GetMainDevice();
    g_livePorts.insert(port);
    return port;
}

void DestroyPort(GrafPtr port) {
    // A pointer not in the live set, including one already destroyed, is ignored, so a second
    // dispose does nothing.
    if (!port || !g_livePorts.erase(port))
        return;
    if (g_currentPort == port)
        g_currentPort = nullptr;
    delete port;
}

OpaqueGrafPtr* Live(CGrafPtr port) { return port && g_livePorts.count(port) ? port : nullptr; }

// Finds the live port whose pixMapMaster address is this handle by a linear search. Handles of
// other pixel maps give null.
OpaqueGrafPtr* PortOfPixMap(PixMapHandle pm) {
    if (!pm)
        return nullptr;
    for (GrafPtr port : g_livePorts)
        if (&port->pixMapMaster == pm)
            return port;
    return nullptr;
}

// Any other constant gives black.
RGBColor ClassicColor(long color) {
    switch (color) {
    case whiteColor: return RGBColor{0xFFFF, 0xFFFF, 0xFFFF};
    case yellowColor: return RGBColor{0xFC00, 0xF37D, 0x052F};
    case magentaColor: return RGBColor{0xF2D7, 0x0856, 0x84EC};
    case redColor: return RGBColor{0xDD6B, 0x08C2, 0x06A2};
    case cyanColor: return RGBColor{0x0241, 0xAB54, 0xEAFF};
    case greenColor: return RGBColor{0x0000, 0x8000, 0x11B0};
    case blueColor: return RGBColor{0x0000, 0x0000, 0xD400};
    default: return RGBColor{0, 0, 0};
    }
}

}  // namespace

void SetQDError(OSErr err) { g_qdError = err; }
OSErr QDError() { return g_qdError; }

GrafPtr CurrentPort() { return g_currentPort; }
bool PortIsLive(GrafPtr port) { return Live(port) != nullptr; }

// Drawing is limited to visRgn inside the pixel bounds, then to clipRgn. The second intersection
// is skipped when clipRgn is a rectangle containing the first result's bbox, as with the default
// wide-open clip, since it could remove nothing.
void PortDrawingClip(GrafPtr port, Region& out) {
    Region pixels;
    pixels.setRect(port->pixMap.bounds);
    RegionCombine(port->visRgn, pixels, RegionOp::Intersect, out);
    if (!(RegionIsRect(port->clipRgn) && port->clipRgn.bbox.left <= out.bbox.left &&
          port->clipRgn.bbox.top <= out.bbox.top && port->clipRgn.bbox.right >= out.bbox.right &&
          port->clipRgn.bbox.bottom >= out.bbox.bottom))
        RegionCombine(out, port->clipRgn, RegionOp::Intersect, out);
}

// ---- Ports ----
void GetPort(GrafPtr* port) {
    if (port)
        *port = g_currentPort;
}

// A pointer that is not live makes the current port null.
void SetPort(GrafPtr port) { g_currentPort = Live(port); }

Boolean IsValidPort(CGrafPtr port) { return Live(port) != nullptr; }

// Depth 0 means 32, and only depths 1, 16 and 32 are made. The colour table, device and flags are
// ignored. Every outcome is also recorded for QDError.
QDErr NewGWorld(GWorldPtr* offscreenGWorld, short pixelDepth, const Rect* boundsRect, CTabHandle, GDHandle,
                GWorldFlags) {
    if (!offscreenGWorld || !boundsRect) {
        SetQDError(paramErr);
        return paramErr;
    }
    if (pixelDepth == 0)
        pixelDepth = 32;
    if (pixelDepth != 1 && pixelDepth != 16 && pixelDepth != 32) {
        SetQDError(cDepthErr);
        return cDepthErr;
    }
    if (EmptyRect(boundsRect)) {
        SetQDError(paramErr);
        return paramErr;
    }
    GrafPtr port = MakePort(*boundsRect, pixelDepth, true);
    if (!port) {
        SetQDError(cNoMemErr);
        return cNoMemErr;
    }
    *offscreenGWorld = port;
    SetQDError(noErr);
    return noErr;
}

void DisposeGWorld(GWorldPtr offscreenGWorld) {
    // Only GWorlds are disposed here; platform ports from TbxNewPort are left for TbxDisposePort.
    if (Live(offscreenGWorld) && offscreenGWorld->isGWorld)
        DestroyPort(offscreenGWorld);
}

// Compares width, height and depth, not position; when they are equal it returns 0 and changes
// nothing. Otherwise it builds a fresh world, copies the pixels when clipPix or stretchPix is
// asked, and moves the new memory into the old record so callers' pointers stay valid. Returns the
// clipPix and stretchPix bits asked for, or gwFlagErr when the port is not live or the fresh world
// cannot be made.
GWorldFlags UpdateGWorld(GWorldPtr* offscreenGWorld, short pixelDepth, const Rect* boundsRect, CTabHandle cTable,
                         GDHandle aGDevice, GWorldFlags flags) {
    if (!offscreenGWorld || !Live(*offscreenGWorld) || !boundsRect)
        return gwFlagErr;
    GWorldPtr old = *offscreenGWorld;
    if (pixelDepth == 0)
        pixelDepth = old->pixMap.pixelSize;
    Rect oldBounds = old->portRect;
    if (pixelDepth == old->pixMap.pixelSize && boundsRect->right - boundsRect->left == oldBounds.right - oldBounds.left &&
        boundsRect->bottom - boundsRect->top == oldBounds.bottom - oldBounds.top) {
        return 0;  // same size and depth: nothing to reallocate
    }
    GWorldPtr fresh = nullptr;
    if (NewGWorld(&fresh, pixelDepth, boundsRect, cTable, aGDevice, 0) != noErr)
        return gwFlagErr;
    if (flags & (clipPix | stretchPix)) {
        GrafPtr savedPort = g_currentPort;
        // CopyBits runs with the fresh world current, and the caller's port is restored
        // afterwards.
        g_currentPort = fresh;
        Rect dst = *boundsRect;
        Rect src = oldBounds;
        if (!(flags & stretchPix)) {
            // Same pixels where the two overlap, anchored at the top-left corners.
            dst.right = short(dst.left + std::min(dst.right - dst.left, src.right - src.left));
            dst.bottom = short(dst.top + std::min(dst.bottom - dst.top, src.bottom - src.top));
            src.right = short(src.left + (dst.right - dst.left));
            src.bottom = short(src.top + (dst.bottom - dst.top));
        }
        CopyBits(GetPortBitMapForCopyBits(old), GetPortBitMapForCopyBits(fresh), &src, &dst, srcCopy, nullptr);
        g_currentPort = savedPort;
    }
    // The port keeps its identity: move the new pixels into the old record.
    old->pixels.swap(fresh->pixels);
    old->pixMap = fresh->pixMap;
    old->pixMap.baseAddr = reinterpret_cast<Ptr>(old->pixels.data());
    old->portRect = fresh->portRect;
    old->visRgn = fresh->visRgn;
    // fresh now owns the old pixels, which are freed with it. old keeps its clipRgn, pen, colours
    // and global origin.
    DestroyPort(fresh);
    return flags & (clipPix | stretchPix);
}

void GetGWorld(CGrafPtr* port, GDHandle* gdh) {
    if (port)
        *port = g_currentPort;
    if (gdh)
        *gdh = GetGDevice();
}

// A GWorld brings its own device. Otherwise gdh becomes current when it is non-null, and a null
// gdh leaves the device as it was.
void SetGWorld(CGrafPtr port, GDHandle gdh) {
    g_currentPort = Live(port);
    if (g_currentPort && g_currentPort->isGWorld)
        g_currentDevice = g_currentPort->device;
    else if (gdh)
        g_currentDevice = gdh;
}

PixMapHandle GetGWorldPixMap(GWorldPtr offscreenGWorld) {
    return Live(offscreenGWorld) ? &offscreenGWorld->pixMapMaster : nullptr;
}

GDHandle GetGWorldDevice(GWorldPtr offscreenGWorld) {
    return Live(offscreenGWorld) ? offscreenGWorld->device : nullptr;
}

// For a live port's pixel map, only the pixelsLocked flag is set.
Boolean LockPixels(PixMapHandle pm) {
    if (OpaqueGrafPtr* port = PortOfPixMap(pm)) {
        port->pixelsState |= pixelsLocked;
        return true;
    }
    return pm != nullptr;  // pixels of other pixel maps never move or get purged
}

void UnlockPixels(PixMapHandle pm) {
    if (OpaqueGrafPtr* port = PortOfPixMap(pm))
        port->pixelsState &= ~GWorldFlags(pixelsLocked);
}

GWorldFlags GetPixelsState(PixMapHandle pm) {
    OpaqueGrafPtr* port = PortOfPixMap(pm);
    return port ? port->pixelsState : 0;
}

void SetPixelsState(PixMapHandle pm, GWorldFlags state) {
    if (OpaqueGrafPtr* port = PortOfPixMap(pm))
        port->pixelsState = state & (pixelsLocked | pixelsPurgeable);
}

Ptr GetPixBaseAddr(PixMapHandle pm) { return pm && *pm ? (**pm).baseAddr : nullptr; }
// Bits above the low 14 are flags, so they are masked off.
long GetPixRowBytes(PixMapHandle pm) { return pm && *pm ? long((**pm).rowBytes & 0x3FFF) : 0; }
short GetPixDepth(PixMapHandle pm) { return pm && *pm ? (**pm).pixelSize : 0; }
Rect* GetPixBounds(PixMapHandle pm, Rect* bounds) {
    if (bounds)
        *bounds = pm && *pm ? (**pm).bounds : Rect{0, 0, 0, 0};
    return bounds;
}

GDHandle GetMainDevice() { return &Main().devicePtr; }
GDHandle GetGDevice() { return g_currentDevice ? g_currentDevice : GetMainDevice(); }
void SetGDevice(GDHandle gdh) { g_currentDevice = gdh; }

// gdRect and the pixel map bounds are set together so the two stay equal. GetQDGlobalsScreenBits
// reports gdRect.
void TbxSetMainDeviceRect(const Rect* screenRect) {
    if (!screenRect)
        return;
    Main().device.gdRect = *screenRect;
    Main().pixMap.bounds = *screenRect;
}

Rect* GetPortBounds(CGrafPtr port, Rect* rect) {
    if (rect)
        *rect = Live(port) ? port->portRect : Rect{0, 0, 0, 0};
    return rect;
}

void SetPortBounds(CGrafPtr port, const Rect* rect) {
    if (Live(port) && rect)
        port->portRect = *rect;
}

PixMapHandle GetPortPixMap(CGrafPtr port) { return Live(port) ? &port->pixMapMaster : nullptr; }

const BitMap* GetPortBitMapForCopyBits(CGrafPtr port) {
    return Live(port) ? reinterpret_cast<const BitMap*>(&port->pixMap) : nullptr;
}

RgnHandle GetPortVisibleRegion(CGrafPtr port, RgnHandle visRgn) {
    if (Live(port) && visRgn)
        visRgn->region = port->visRgn;
    return visRgn;
}

RgnHandle GetPortClipRegion(CGrafPtr port, RgnHandle clipRgn) {
    if (Live(port) && clipRgn)
        clipRgn->region = port->clipRgn;
    return clipRgn;
}

void SetPortVisibleRegion(CGrafPtr port, RgnHandle visRgn) {
    if (Live(port) && visRgn)
        port->visRgn = visRgn->region;
}

void SetPortClipRegion(CGrafPtr port, RgnHandle clipRgn) {
    if (Live(port) && clipRgn)
        port->clipRgn = clipRgn->region;
}

RGBColor* GetPortForeColor(CGrafPtr port, RGBColor* foreColor) {
    if (foreColor)
        *foreColor = Live(port) ? port->foreColor : RGBColor{0, 0, 0};
    return foreColor;
}

RGBColor* GetPortBackColor(CGrafPtr port, RGBColor* backColor) {
    if (backColor)
        *backColor = Live(port) ? port->backColor : RGBColor{0xFFFF, 0xFFFF, 0xFFFF};
    return backColor;
}

Point* GetPortPenSize(CGrafPtr port, Point* penSize) {
    if (penSize)
        *penSize = Live(port) ? port->pen.pnSize : Point{1, 1};
    return penSize;
}

SInt32 GetPortPenMode(CGrafPtr port) { return Live(port) ? port->pen.pnMode : SInt32(patCopy); }

Point* GetPortPenLocation(CGrafPtr port, Point* penLocation) {
    if (penLocation)
        *penLocation = Live(port) ? port->pen.pnLoc : Point{0, 0};
    return penLocation;
}

short GetPortTextFont(CGrafPtr port) { return Live(port) ? port->textFont : 0; }
short GetPortTextSize(CGrafPtr port) { return Live(port) ? port->textSize : 0; }
Style GetPortTextFace(CGrafPtr port) { return Live(port) ? port->textFace : 0; }
short GetPortTextMode(CGrafPtr port) { return Live(port) ? port->textMode : short(srcOr); }

// Moves portRect, the pixel bounds and visRgn by the same offset, so the pixels stay put while
// their local coordinates change; clipRgn is not moved. Example: with portRect left 0,
// SetOrigin(10, 0) gives dh 10, and the pixel first addressed at x 0 is now at x 10.
void SetOrigin(short h, short v) {
    GrafPtr port = g_currentPort;
    if (!port)
        return;
    int dh = h - port->portRect.left, dv = v - port->portRect.top;
    if (dh == 0 && dv == 0)
        return;
    OffsetRect(&port->portRect, short(dh), short(dv));
    OffsetRect(&port->pixMap.bounds, short(dh), short(dv));
    RegionOffset(port->visRgn, dh, dv);
}

void PortSize(short width, short height) {
    // Only portRect changes; the pixel memory and visRgn keep their size.
    if (GrafPtr port = g_currentPort) {
        port->portRect.right = short(port->portRect.left + width);
        port->portRect.bottom = short(port->portRect.top + height);
    }
}

// ---- Coordinates ----
Point* QDLocalToGlobalPoint(CGrafPtr port, Point* point) {
    // pixMap.bounds.left is the local h of the first pixel column, which sits at globalOrigin on
    // the screen. With bounds.left 10 and globalOrigin.h 100, local h 15 becomes 105.
    if (Live(port) && point) {
        point->h = short(point->h - port->pixMap.bounds.left + port->globalOrigin.h);
        point->v = short(point->v - port->pixMap.bounds.top + port->globalOrigin.v);
    }
    return point;
}

Point* QDGlobalToLocalPoint(CGrafPtr port, Point* point) {
    if (Live(port) && point) {
        // Exact inverse of the conversion above: global 105 with the same port gives back 15.
        point->h = short(point->h - port->globalOrigin.h + port->pixMap.bounds.left);
        point->v = short(point->v - port->globalOrigin.v + port->pixMap.bounds.top);
    }
    return point;
}

Rect* QDLocalToGlobalRect(CGrafPtr port, Rect* bounds) {
    if (bounds) {
        // Point is v then h, and Rect is top, left, bottom, right, so corners are built and taken
        // apart in that order.
        Point tl{bounds->top, bounds->left}, br{bounds->bottom, bounds->right};
        QDLocalToGlobalPoint(port, &tl);
        QDLocalToGlobalPoint(port, &br);
        *bounds = Rect{tl.v, tl.h, br.v, br.h};
    }
    return bounds;
}

Rect* QDGlobalToLocalRect(CGrafPtr port, Rect* bounds) {
    if (bounds) {
        Point tl{bounds->top, bounds->left}, br{bounds->bottom, bounds->right};
        QDGlobalToLocalPoint(port, &tl);
        QDGlobalToLocalPoint(port, &br);
        *bounds = Rect{tl.v, tl.h, br.v, br.h};
    }
    return bounds;
}

void LocalToGlobal(Point* pt) { QDLocalToGlobalPoint(g_currentPort, pt); }
void GlobalToLocal(Point* pt) { QDGlobalToLocalPoint(g_currentPort, pt); }

void QDFlushPortBuffer(CGrafPtr port, RgnHandle region) {
    if (!Live(port))
        return;
    // Dirty is cleared before the hook runs, and only for live ports. region is passed on as
    // given.
    port->dirty = false;
    if (g_flushHook)
        g_flushHook(port, region);
}

Boolean QDIsPortBufferDirty(CGrafPtr port) { return Live(port) && port->dirty; }

// ---- Colours ----
void RGBForeColor(const RGBColor* color) {
    if (g_currentPort && color)
        g_currentPort->foreColor = *color;
}
void RGBBackColor(const RGBColor* color) {
    if (g_currentPort && color)
        g_currentPort->backColor = *color;
}
void GetForeColor(RGBColor* color) { GetPortForeColor(g_currentPort, color); }
void GetBackColor(RGBColor* color) { GetPortBackColor(g_currentPort, color); }
void ForeColor(long color) {
    if (g_currentPort)
        g_currentPort->foreColor = ClassicColor(color);
}
void BackColor(long color) {
    if (g_currentPort)
        g_currentPort->backColor = ClassicColor(color);
}

// ---- Pen ----
void PenNormal() {
    if (GrafPtr port = g_currentPort) {
        port->pen.pnSize = Point{1, 1};
        port->pen.pnMode = patCopy;
        port->pen.pnPat = kBlack;
    }
}
void PenSize(short width, short height) {
    // Point stores v before h, so height comes first.
    if (g_currentPort)
        g_currentPort->pen.pnSize = Point{height, width};
}
void PenMode(short mode) {
    if (g_currentPort)
        g_currentPort->pen.pnMode = mode;
}
void PenPat(const Pattern* pat) {
    if (g_currentPort && pat)
        g_currentPort->pen.pnPat = *pat;
}
void BackPat(const Pattern* pat) {
    if (g_currentPort && pat)
        g_currentPort->backPattern = *pat;
}
void GetPenState(PenState* pnState) {
    if (g_currentPort && pnState)
        *pnState = g_currentPort->pen;
}
void SetPenState(const PenState* pnState) {
    if (g_currentPort && pnState)
        g_currentPort->pen = *pnState;
}
void GetPen(Point* pt) { GetPortPenLocation(g_currentPort, pt); }
void HidePen() {
    // penVisibility counts nested HidePen calls, each undone by one ShowPen.
    if (g_currentPort)
        --g_currentPort->penVisibility;
}
void ShowPen() {
    if (g_currentPort)
        ++g_currentPort->penVisibility;
}
void MoveTo(short h, short v) {
    if (g_currentPort)
        g_currentPort->pen.pnLoc = Point{v, h};
}
void Move(short dh, short dv) {
    if (g_currentPort) {
        g_currentPort->pen.pnLoc.h = short(g_currentPort->pen.pnLoc.h + dh);
        g_currentPort->pen.pnLoc.v = short(g_currentPort->pen.pnLoc.v + dv);
    }
}

Pattern* GetQDGlobalsBlack(Pattern* black) {
    if (black)
        *black = kBlack;
    return black;
}
Pattern* GetQDGlobalsWhite(Pattern* white) {
    if (white)
        *white = kWhite;
    return white;
}
Pattern* GetQDGlobalsGray(Pattern* gray) {
    // Rows alternate 0xAA and 0x55, a checkerboard of single pixels.
    if (gray)
        *gray = Pattern{{0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}};
    return gray;
}
Pattern* GetQDGlobalsLightGray(Pattern* ltGray) {
    if (ltGray)
        *ltGray = Pattern{{0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22}};
    return ltGray;
}
Pattern* GetQDGlobalsDarkGray(Pattern* dkGray) {
    if (dkGray)
        *dkGray = Pattern{{0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD}};
    return dkGray;
}
BitMap* GetQDGlobalsScreenBits(BitMap* screenBits) {
    // Only the bounds mean anything. The base address is null and rowBytes is 0, so
    // SurfaceFromBitMap refuses it.
    if (screenBits)
        *screenBits = BitMap{nullptr, 0, Main().device.gdRect};
    return screenBits;
}

// ---- Clipping ----
void ClipRect(const Rect* r) {
    if (g_currentPort && r)
        g_currentPort->clipRgn.setRect(*r);
}
void SetClip(RgnHandle rgn) {
    if (g_currentPort && rgn)
        g_currentPort->clipRgn = rgn->region;
}
void GetClip(RgnHandle rgn) {
    if (g_currentPort && rgn)
        rgn->region = g_currentPort->clipRgn;
}

// ---- Platform-layer helpers ----
CGrafPtr TbxNewPort(const Rect* bounds, short depth) {
    // Platform ports take only depths 16 and 32.
    if (!bounds || (depth != 16 && depth != 32))
        return nullptr;
    return MakePort(*bounds, depth, false);
}

void TbxDisposePort(CGrafPtr port) {
    if (Live(port) && !port->isGWorld)
        DestroyPort(port);
}

// Keeps the top-left of the pixel bounds and changes width and height, copying the overlapping
// pixels through UpdateGWorld's clipPix. When the new size equals portRect's and the depth
// matches, UpdateGWorld returns 0 and nothing changes. Any UpdateGWorld failure is reported as
// memFullErr.
OSErr TbxResizePort(CGrafPtr port, short width, short height) {
    if (!Live(port) || width <= 0 || height <= 0)
        return paramErr;
    Rect bounds = port->pixMap.bounds;
    bounds.right = short(bounds.left + width);
    bounds.bottom = short(bounds.top + height);
    GWorldPtr world = port;
    bool wasGWorld = port->isGWorld;
    port->isGWorld = true;  // UpdateGWorld keeps the record and its identity
    GWorldFlags result = UpdateGWorld(&world, port->pixMap.pixelSize, &bounds, nullptr, nullptr, clipPix);
    // The real kind is restored, so TbxDisposePort still accepts the port and DisposeGWorld does
    // not.
    port->isGWorld = wasGWorld;
    return (result & gwFlagErr) ? OSErr(memFullErr) : OSErr(noErr);
}

void TbxSetPortGlobalOrigin(CGrafPtr port, Point globalTopLeft) {
    if (Live(port))
        port->globalOrigin = globalTopLeft;
}

Point TbxGetPortGlobalOrigin(CGrafPtr port) { return Live(port) ? port->globalOrigin : Point{0, 0}; }

void TbxSetPortRefCon(CGrafPtr port, void* refCon) {
    if (Live(port))
        port->refCon = refCon;
}

void* TbxGetPortRefCon(CGrafPtr port) { return Live(port) ? port->refCon : nullptr; }

// Replaces any previous hook. An empty function turns the flush callback off, because
// QDFlushPortBuffer tests it before calling.
void TbxSetFlushHook(std::function<void(CGrafPtr, RgnHandle)> hook) { g_flushHook = std::move(hook); }
