// Inside QuickDraw: the port record, the region record and the pixel helpers shared by the drawing files.
#pragma once

#include "pixel_memory.h"

#include <toolbox/quickdraw.h>

#include <cstdint>
#include <memory>
#include <vector>

// ---- Regions: horizontal bands, each with sorted, disjoint, non-touching x-spans [left, right) ----
struct RegionBand {
    short top;
    short bottom;
    uint32_t first;  // index of the band's first x in Region::xs
    uint32_t count;  // number of x values (2 per span)
};

struct Region {
    std::vector<RegionBand> bands;
    std::vector<short> xs;
    Rect bbox{0, 0, 0, 0};

    bool empty() const { return bands.empty(); }
    void clear() {
        bands.clear();
        xs.clear();
        bbox = Rect{0, 0, 0, 0};
    }
    void setRect(const Rect& r);
    void computeBounds();
};

// Builds regions band by band (top to bottom); equal neighbouring bands are merged.
class RegionBuilder {
public:
    explicit RegionBuilder(Region& out) : out_(out) { out_.clear(); }
    // Adds the band [top, bottom) with spans given as x pairs (sorted, disjoint); empty span lists are skipped.
    void addBand(short top, short bottom, const short* xs, size_t count);
    void finish() { out_.computeBounds(); }

private:
    Region& out_;
};

enum class RegionOp { Union, Intersect, Difference, Xor };
void RegionCombine(const Region& a, const Region& b, RegionOp op, Region& out);
void RegionOffset(Region& r, int dh, int dv);
void RegionInset(Region& r, int dh, int dv);
bool RegionContains(const Region& r, int h, int v);
bool RegionIsRect(const Region& r);
void RegionMap(Region& r, const Rect& from, const Rect& to);

struct OpaqueRgnHandle {
    Region region;
};
Region& RegionOf(RgnHandle rgn);

// Shape regions.
void RegionFromOval(const Rect& r, Region& out);
void RegionFromRoundRect(const Rect& r, int ovalWidth, int ovalHeight, Region& out);

// Decodes a classic region record (size, bounding box, inversion points); false when malformed.
bool RegionFromClassicBytes(const uint8_t* data, size_t size, Region& out);

// ---- Ports ----
struct OpaqueGrafPtr {
    PixMap pixMap{};
    PixMapPtr pixMapMaster = &pixMap;  // PixMapHandle == &pixMapMaster
    PixelMemory pixels;                // owned pixel memory (32-bit words for alignment)
    CTabHandle colorTable = nullptr;
    Rect portRect{0, 0, 0, 0};
    Region visRgn;
    Region clipRgn;
    RGBColor foreColor{0, 0, 0};
    RGBColor backColor{0xFFFF, 0xFFFF, 0xFFFF};
    PenState pen{};
    int penVisibility = 0;  // HidePen decrements, ShowPen increments; drawn when 0
    Pattern backPattern{};
    short textFont = 0;
    short textSize = 0;
    Style textFace = 0;
    short textMode = srcOr;
    Point globalOrigin{0, 0};
    void* refCon = nullptr;
    bool isGWorld = false;
    bool dirty = false;
    GWorldFlags pixelsState = 0;
    GDHandle device = nullptr;
};

// The port of the current drawing calls (null: drawing calls do nothing).
GrafPtr CurrentPort();
bool PortIsLive(GrafPtr port);
// The region every drawing call into the port is clipped to: visible region, clipping region and the pixels.
void PortDrawingClip(GrafPtr port, Region& out);
// A region being recorded by OpenRgn, or null.
Region* RecordingRegion();

// ---- Pixel access ----
struct Surface {
    uint8_t* base = nullptr;
    long rowBytes = 0;
    Rect bounds{0, 0, 0, 0};
    int depth = 0;            // 1, 2, 4, 8, 16 or 32
    const ColorTable* table = nullptr;  // indexed depths 2, 4, 8 (1 may have one too)
};
// Describes a BitMap or (rowBytes flag set) PixMap; false when it has no pixels or an unsupported depth.
bool SurfaceFromBitMap(const BitMap* bits, Surface& out);

inline uint32_t Pack16(uint32_t rgb) {
    return ((rgb >> 9) & 0x7C00) | ((rgb >> 6) & 0x03E0) | ((rgb >> 3) & 0x001F);
}
inline uint32_t Expand5(uint32_t v) { return (v << 3) | (v >> 2); }
inline uint32_t Unpack16(uint32_t p) {
    return (Expand5((p >> 10) & 31) << 16) | (Expand5((p >> 5) & 31) << 8) | Expand5(p & 31);
}
inline uint32_t RGB8FromColor(const RGBColor& c) {
    return (uint32_t(c.red >> 8) << 16) | (uint32_t(c.green >> 8) << 8) | uint32_t(c.blue >> 8);
}
inline bool IsDark(uint32_t rgb) {
    uint32_t sum = ((rgb >> 16) & 255) * 30 + ((rgb >> 8) & 255) * 59 + (rgb & 255) * 11;
    return sum < 128 * 100;
}
// Reads a pixel as 0x00RRGGBB (the surface's coordinates must be inside its bounds).
uint32_t SurfaceGetRGB(const Surface& s, int x, int y);
// Writes an RGB value, converted to the surface's depth (1, 16, 32).
void SurfaceSetRGB(const Surface& s, int x, int y, uint32_t rgb);

// Fills the pixels of a region (already clipped to the surface) with a pattern in a pattern mode, using the
// given colours. A null pattern means solid foreground.
void FillRegionPixels(const Surface& s, const Region& rgn, const Pattern* pat, int mode, const RGBColor& fore,
                      const RGBColor& back);
// Inverts the pixels of a region (already clipped).
void InvertRegionPixels(const Surface& s, const Region& rgn);

// Draws a region with the current port's pen or background: what the Frame, Paint, Erase, Invert and Fill calls
// do with their shape (Frame draws the shape's inner outline, pen size thick).
enum class ShapeVerb { Frame, Paint, Erase, Invert, Fill };
void DrawShapeRegion(const Region& shape, ShapeVerb verb, const Pattern* fillPattern);

// CopyBits with a mask region record instead of a handle.
void CopyBitsInternal(const BitMap* srcBits, const BitMap* dstBits, const Rect* srcRect, const Rect* dstRect,
                      short mode, const Region* maskRegion);

void SetQDError(OSErr err);
