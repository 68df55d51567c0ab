// QuickDraw in software: graphics ports and offscreen worlds, colours, the pen, rectangles and regions, shapes,
// CopyBits with the classic colourisation, and the display hooks the window manager fills in.
// Text drawing is in quickdraw_text.h, pictures ('PICT'), colour icons ('cicn') and PNG files in
// quickdraw_pictures.h; both are included at the end of this header.
//
// Pixels in memory (host byte order, rows top to bottom, rowBytes apart):
//   depth 1   one bit per pixel, most significant bit first, 1 = black (a classic BitMap)
//   depth 16  one 16-bit word per pixel, x-R-G-B 1-5-5-5
//   depth 32  one 32-bit word per pixel, 0x00RRGGBB
// A pixel map's bounds give the local coordinates of its first pixel; SetOrigin moves them.
//
// All of QuickDraw runs on the main thread; the current port is a process global.
#pragma once

#include <toolbox/types.h>

#include <functional>

typedef SInt16 QDErr;
typedef UInt32 GWorldFlags;
typedef unsigned char Style;
typedef SInt16 StyleParameter;

struct RGBColor {
    UInt16 red;
    UInt16 green;
    UInt16 blue;
};

struct Pattern {
    UInt8 pat[8];
};
typedef const Pattern* ConstPatternParam;

// A one-bit image. rowBytes has its high bit clear; a PixMap (rowBytes with 0x8000 set) may be passed where a
// BitMap is asked for, as on the Mac.
struct BitMap {
    Ptr baseAddr;
    SInt16 rowBytes;
    Rect bounds;
};
typedef BitMap* BitMapPtr;
typedef BitMapPtr* BitMapHandle;

struct ColorSpec {
    SInt16 value;
    RGBColor rgb;
};
struct ColorTable {
    SInt32 ctSeed;
    SInt16 ctFlags;
    SInt16 ctSize;  // number of entries - 1
    ColorSpec ctTable[1];
};
typedef ColorTable* CTabPtr;
typedef CTabPtr* CTabHandle;

struct PixMap {
    Ptr baseAddr;
    SInt16 rowBytes;  // 0x8000 flag | bytes per row (at most 0x3FFF)
    Rect bounds;
    SInt16 pmVersion;
    SInt16 packType;
    SInt32 packSize;
    Fixed hRes;
    Fixed vRes;
    SInt16 pixelType;  // 0 indexed, 16 direct
    SInt16 pixelSize;  // 1, 16 or 32 for drawing
    SInt16 cmpCount;
    SInt16 cmpSize;
    OSType pixelFormat;
    CTabHandle pmTable;
    void* pmExt;
};
typedef PixMap* PixMapPtr;
typedef PixMapPtr* PixMapHandle;

struct PenState {
    Point pnLoc;
    Point pnSize;
    SInt16 pnMode;
    Pattern pnPat;
};

// Ports and offscreen worlds are opaque, reached through the accessors below (as in Carbon).
typedef struct OpaqueGrafPtr* GrafPtr;
typedef GrafPtr CGrafPtr;
typedef CGrafPtr GWorldPtr;
typedef struct OpaqueRgnHandle* RgnHandle;

// The graphics device: one main device, the screen. Its gdRect is the screen's rectangle in global
// coordinates (1024 x 768 until the display sets it with TbxSetMainDeviceRect).
struct GDevice {
    SInt16 gdRefNum;
    SInt16 gdID;
    SInt16 gdType;
    PixMapHandle gdPMap;
    Rect gdRect;
    SInt32 gdFlags;
};
typedef GDevice* GDPtr;
typedef GDPtr* GDHandle;

// Transfer modes.
enum : SInt16 {
    srcCopy = 0,
    srcOr = 1,
    srcXor = 2,
    srcBic = 3,
    notSrcCopy = 4,
    notSrcOr = 5,
    notSrcXor = 6,
    notSrcBic = 7,
    patCopy = 8,
    patOr = 9,
    patXor = 10,
    patBic = 11,
    notPatCopy = 12,
    notPatOr = 13,
    notPatXor = 14,
    notPatBic = 15,
    blend = 32,
    addPin = 33,
    addOver = 34,
    subPin = 35,
    transparent = 36,
    addMax = 37,
    subOver = 38,
    adMin = 39,
    grayishTextOr = 49,
    hilite = 50,
    ditherCopy = 64,
};

// The eight classic colours of ForeColor and BackColor.
enum : long {
    whiteColor = 30,
    blackColor = 33,
    yellowColor = 69,
    magentaColor = 137,
    redColor = 205,
    cyanColor = 273,
    greenColor = 341,
    blueColor = 409,
};

// NewGWorld flags and UpdateGWorld flags and results.
enum : GWorldFlags {
    pixPurge = 1,
    noNewDevice = 2,
    useTempMem = 4,
    keepLocal = 8,
    useDistantHdwrMem = 16,
    useLocalHdwrMem = 32,
    pixelsPurgeable = 64,
    pixelsLocked = 128,
    clipPix = 1,
    stretchPix = 2,
    ditherPix = 4,
    gwFlagErr = 128,
};

// QuickDraw statuses.
enum : OSErr {
    noMemForPictPlaybackErr = -145,
    rgnOverflowErr = -147,
    pixmapTooDeepErr = -148,
    cMatchErr = -150,
    cTempMemErr = -151,
    cNoMemErr = -152,
    cRangeErr = -153,
    cProtectErr = -154,
    cDevErr = -155,
    cResErr = -156,
    cDepthErr = -157,
    pictureDataErr = -11005,
};

// Pixel formats of PixMap.pixelFormat (the memory layout is the host-order one described above).
enum : OSType {
    k1MonochromePixelFormat = 0x00000001,
    k16BE555PixelFormat = 0x00000010,
    k32ARGBPixelFormat = 0x00000020,
};

// Status of the last QuickDraw call that reports one (NewGWorld, CopyBits, DrawPicture, BitMapToRegion, text).
OSErr QDError();

// ---- Ports and offscreen worlds ----
void GetPort(GrafPtr* port);
void SetPort(GrafPtr port);
Boolean IsValidPort(CGrafPtr port);

QDErr NewGWorld(GWorldPtr* offscreenGWorld, short pixelDepth, const Rect* boundsRect, CTabHandle cTable,
                GDHandle aGDevice, GWorldFlags flags);
void DisposeGWorld(GWorldPtr offscreenGWorld);
// Reallocates the world for new bounds or depth. clipPix keeps the overlapping pixels, stretchPix scales the old
// image into the new bounds; gwFlagErr is returned when the world cannot be made (the old one stays).
GWorldFlags UpdateGWorld(GWorldPtr* offscreenGWorld, short pixelDepth, const Rect* boundsRect, CTabHandle cTable,
                         GDHandle aGDevice, GWorldFlags flags);
void GetGWorld(CGrafPtr* port, GDHandle* gdh);
void SetGWorld(CGrafPtr port, GDHandle gdh);
PixMapHandle GetGWorldPixMap(GWorldPtr offscreenGWorld);
GDHandle GetGWorldDevice(GWorldPtr offscreenGWorld);
Boolean LockPixels(PixMapHandle pm);
void UnlockPixels(PixMapHandle pm);
GWorldFlags GetPixelsState(PixMapHandle pm);
void SetPixelsState(PixMapHandle pm, GWorldFlags state);
Ptr GetPixBaseAddr(PixMapHandle pm);
long GetPixRowBytes(PixMapHandle pm);
short GetPixDepth(PixMapHandle pm);
Rect* GetPixBounds(PixMapHandle pm, Rect* bounds);

GDHandle GetGDevice();
void SetGDevice(GDHandle gdh);
GDHandle GetMainDevice();

Rect* GetPortBounds(CGrafPtr port, Rect* rect);
PixMapHandle GetPortPixMap(CGrafPtr port);
const BitMap* GetPortBitMapForCopyBits(CGrafPtr port);
RgnHandle GetPortVisibleRegion(CGrafPtr port, RgnHandle visRgn);
RgnHandle GetPortClipRegion(CGrafPtr port, RgnHandle clipRgn);
void SetPortVisibleRegion(CGrafPtr port, RgnHandle visRgn);
void SetPortClipRegion(CGrafPtr port, RgnHandle clipRgn);
RGBColor* GetPortForeColor(CGrafPtr port, RGBColor* foreColor);
RGBColor* GetPortBackColor(CGrafPtr port, RGBColor* backColor);
Point* GetPortPenSize(CGrafPtr port, Point* penSize);
SInt32 GetPortPenMode(CGrafPtr port);
Point* GetPortPenLocation(CGrafPtr port, Point* penLocation);
short GetPortTextFont(CGrafPtr port);
short GetPortTextSize(CGrafPtr port);
Style GetPortTextFace(CGrafPtr port);
short GetPortTextMode(CGrafPtr port);
void SetPortBounds(CGrafPtr port, const Rect* rect);

// Moves the current port's local coordinate system so that the port rectangle's top-left corner is (h, v).
// The pixel map's bounds move with it; the clipping region does not (as on the Mac).
void SetOrigin(short h, short v);
// Changes the current port rectangle's size (not the pixels behind it).
void PortSize(short width, short height);

// Local and global coordinates of the current port (or of the given one). A port's global position is the
// screen position of its pixel map's first pixel: (0, 0) for offscreen worlds, set by the window manager for
// windows (TbxSetPortGlobalOrigin).
void LocalToGlobal(Point* pt);
void GlobalToLocal(Point* pt);
Point* QDLocalToGlobalPoint(CGrafPtr port, Point* point);
Point* QDGlobalToLocalPoint(CGrafPtr port, Point* point);
Rect* QDLocalToGlobalRect(CGrafPtr port, Rect* bounds);
Rect* QDGlobalToLocalRect(CGrafPtr port, Rect* bounds);

// Shows what was drawn into a port: calls the display's flush hook (TbxSetFlushHook); a no-op without one.
// region is in the port's local coordinates; null means the whole port.
void QDFlushPortBuffer(CGrafPtr port, RgnHandle region);
Boolean QDIsPortBufferDirty(CGrafPtr port);

// ---- Colours ----
void RGBForeColor(const RGBColor* color);
void RGBBackColor(const RGBColor* color);
void GetForeColor(RGBColor* color);
void GetBackColor(RGBColor* color);
void ForeColor(long color);
void BackColor(long color);

// ---- Pen ----
void PenNormal();
void PenSize(short width, short height);
void PenMode(short mode);
void PenPat(const Pattern* pat);
void BackPat(const Pattern* pat);
void GetPenState(PenState* pnState);
void SetPenState(const PenState* pnState);
void GetPen(Point* pt);
void HidePen();
void ShowPen();
void MoveTo(short h, short v);
void Move(short dh, short dv);
void LineTo(short h, short v);
void Line(short dh, short dv);

// The standard patterns (Carbon's accessors of the old QuickDraw globals).
Pattern* GetQDGlobalsBlack(Pattern* black);
Pattern* GetQDGlobalsWhite(Pattern* white);
Pattern* GetQDGlobalsGray(Pattern* gray);
Pattern* GetQDGlobalsLightGray(Pattern* ltGray);
Pattern* GetQDGlobalsDarkGray(Pattern* dkGray);
// The screen bits: the main device's rectangle as a BitMap without pixels (bounds only).
BitMap* GetQDGlobalsScreenBits(BitMap* screenBits);

// ---- Rectangles and points ----
void SetRect(Rect* r, short left, short top, short right, short bottom);
void OffsetRect(Rect* r, short dh, short dv);
void InsetRect(Rect* r, short dh, short dv);
Boolean SectRect(const Rect* src1, const Rect* src2, Rect* dstRect);
void UnionRect(const Rect* src1, const Rect* src2, Rect* dstRect);
Boolean PtInRect(Point pt, const Rect* r);
Boolean EqualRect(const Rect* rect1, const Rect* rect2);
Boolean EmptyRect(const Rect* r);
void Pt2Rect(Point pt1, Point pt2, Rect* dstRect);
void SetPt(Point* pt, short h, short v);
Boolean EqualPt(Point pt1, Point pt2);
void AddPt(Point src, Point* dst);
void SubPt(Point src, Point* dst);
void MapPt(Point* pt, const Rect* srcRect, const Rect* dstRect);
void MapRect(Rect* r, const Rect* srcRect, const Rect* dstRect);

// ---- Regions ----
// A region is a set of pixels kept as horizontal bands of x-spans. NewRgn gives an empty one.
RgnHandle NewRgn();
void DisposeRgn(RgnHandle rgn);
void CopyRgn(RgnHandle srcRgn, RgnHandle dstRgn);
void SetEmptyRgn(RgnHandle rgn);
void SetRectRgn(RgnHandle rgn, short left, short top, short right, short bottom);
void RectRgn(RgnHandle rgn, const Rect* r);
void OffsetRgn(RgnHandle rgn, short dh, short dv);
// Moves the region's boundary inwards by dh and dv pixels (outwards for negative values).
void InsetRgn(RgnHandle rgn, short dh, short dv);
void SectRgn(RgnHandle srcRgnA, RgnHandle srcRgnB, RgnHandle dstRgn);
void UnionRgn(RgnHandle srcRgnA, RgnHandle srcRgnB, RgnHandle dstRgn);
void DiffRgn(RgnHandle srcRgnA, RgnHandle srcRgnB, RgnHandle dstRgn);
void XorRgn(RgnHandle srcRgnA, RgnHandle srcRgnB, RgnHandle dstRgn);
Boolean PtInRgn(Point pt, RgnHandle rgn);
Boolean RectInRgn(const Rect* r, RgnHandle rgn);
Boolean EqualRgn(RgnHandle rgnA, RgnHandle rgnB);
Boolean EmptyRgn(RgnHandle rgn);
Boolean IsRegionRectangular(RgnHandle rgn);
Rect* GetRegionBounds(RgnHandle rgn, Rect* bounds);
void MapRgn(RgnHandle rgn, const Rect* srcRect, const Rect* dstRect);
// Region recording: between OpenRgn and CloseRgn the outlines of FrameRect, FrameRoundRect, FrameOval and
// FrameRgn (and lines) are added to the region being recorded instead of being drawn.
void OpenRgn();
void CloseRgn(RgnHandle dstRgn);
// The set pixels of a one-bit bitmap, in the bitmap's coordinates. pixmapTooDeepErr for deeper pixel maps,
// paramErr without pixels.
OSErr BitMapToRegion(RgnHandle region, const BitMap* bMap);

// Clipping of the current port: every drawing call is clipped to it (and to the port's visible region).
void ClipRect(const Rect* r);
void SetClip(RgnHandle rgn);
void GetClip(RgnHandle rgn);

// ---- Drawing shapes (current port, pen pattern and mode; Erase uses the background) ----
void FrameRect(const Rect* r);
void PaintRect(const Rect* r);
void EraseRect(const Rect* r);
void InvertRect(const Rect* r);
void FillRect(const Rect* r, const Pattern* pat);
void FrameOval(const Rect* r);
void PaintOval(const Rect* r);
void EraseOval(const Rect* r);
void FillOval(const Rect* r, const Pattern* pat);
void FrameRoundRect(const Rect* r, short ovalWidth, short ovalHeight);
void PaintRoundRect(const Rect* r, short ovalWidth, short ovalHeight);
void EraseRoundRect(const Rect* r, short ovalWidth, short ovalHeight);
void FillRoundRect(const Rect* r, short ovalWidth, short ovalHeight, const Pattern* pat);
void FrameRgn(RgnHandle rgn);
void PaintRgn(RgnHandle rgn);
void EraseRgn(RgnHandle rgn);
void InvertRgn(RgnHandle rgn);
void FillRgn(RgnHandle rgn, const Pattern* pat);
void SetCPixel(short h, short v, const RGBColor* cPix);
void GetCPixel(short h, short v, RGBColor* cPix);

// ---- Copying pixels ----
// Copies srcRect of srcBits to dstRect of dstBits (depths 1, 16, 32), scaling when the rectangles differ in size,
// clipped to maskRgn (destination coordinates, may be null) and, when dstBits is the current port's, to that
// port's clipping and visible regions. srcCopy (and transparent, ditherCopy, blend and the other arithmetic
// modes, which draw as srcCopy) colourises with the current port's colours unless the foreground is black and
// the background white: white source pixels take the background colour, black ones the foreground colour, the
// others blend between them per component. srcOr draws the non-white pixels, srcBic paints the non-white pixels
// in the background colour, srcXor inverts the destination under non-white pixels; the not... modes invert the
// source first.
void CopyBits(const BitMap* srcBits, const BitMap* dstBits, const Rect* srcRect, const Rect* dstRect, short mode,
              RgnHandle maskRgn);
// Copies through a one-bit mask (maskBits, maskRect): only pixels under set mask bits are copied.
void CopyMask(const BitMap* srcBits, const BitMap* maskBits, const BitMap* dstBits, const Rect* srcRect,
              const Rect* maskRect, const Rect* dstRect);
void CopyDeepMask(const BitMap* srcBits, const BitMap* maskBits, const BitMap* dstBits, const Rect* srcRect,
                  const Rect* maskRect, const Rect* dstRect, short mode, RgnHandle maskRgn);

// ---- Platform-layer helpers for the window manager and the display (not Carbon calls) ----
// A port with its own pixels (depth 16 or 32) for a window's content; disposed of with TbxDisposePort.
CGrafPtr TbxNewPort(const Rect* bounds, short depth);
void TbxDisposePort(CGrafPtr port);
// Gives a port new pixels of the given size (content kept where it overlaps), for a window that grows.
OSErr TbxResizePort(CGrafPtr port, short width, short height);
// The screen position of the port's first pixel (see LocalToGlobal).
void TbxSetPortGlobalOrigin(CGrafPtr port, Point globalTopLeft);
Point TbxGetPortGlobalOrigin(CGrafPtr port);
// An opaque value the window manager may attach to a port (its window record).
void TbxSetPortRefCon(CGrafPtr port, void* refCon);
void* TbxGetPortRefCon(CGrafPtr port);
// The display back end's flush hook: called by QDFlushPortBuffer with the port and the region to show
// (local coordinates, null = whole port). An empty function removes it.
void TbxSetFlushHook(std::function<void(CGrafPtr port, RgnHandle region)> hook);
void TbxSetMainDeviceRect(const Rect* screenRect);

// The region as rectangles, band by band from the top, left to right (for the window manager and tests).
void TbxForEachRegionRect(RgnHandle rgn, const std::function<void(const Rect&)>& visit);
// Packs an RGBColor into a pixel value of the given depth and back.
UInt32 TbxPixelFromRGB(const RGBColor& color, short depth);
RGBColor TbxRGBFromPixel(UInt32 pixel, short depth);

#include <toolbox/quickdraw_pictures.h>
#include <toolbox/quickdraw_text.h>
