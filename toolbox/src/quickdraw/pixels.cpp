// Pixel access for the depths QuickDraw draws in, and the fills of regions with patterns.
#include "qd_internal.h"

#include <algorithm>

// Reads a BitMap, or the PixMap it really is when bit 15 of rowBytes is set, whose row bytes keep
// only the low 14 bits. Depths 2, 4 and 8 need a colour table. Any depth other than 1, 2, 4, 8, 16
// or 32 is refused. On false, out stays the empty Surface set first.
bool SurfaceFromBitMap(const BitMap* bits, Surface& out) {
    out = Surface{};
    if (!bits || !bits->baseAddr)
        return false;
    int width = bits->bounds.right - bits->bounds.left, height = bits->bounds.bottom - bits->bounds.top;
    if (width <= 0 || height <= 0)
        return false;
    out.base = reinterpret_cast<uint8_t*>(bits->baseAddr);
    out.bounds = bits->bounds;
    if (bits->rowBytes & 0x8000) {
        const auto* pm = reinterpret_cast<const PixMap*>(bits);
        out.rowBytes = pm->rowBytes & 0x3FFF;
        out.depth = pm->pixelSize;
        if (pm->pmTable && *pm->pmTable)
            out.table = *pm->pmTable;
        switch (out.depth) {
        case 1:
        case 16:
        case 32: break;
        case 2:
        case 4:
        case 8:
            if (!out.table)
                return false;
            break;
        default: return false;
        }
    } else {
        out.rowBytes = bits->rowBytes;
        out.depth = 1;
    }
    // Each row must hold width times depth bits: 100 pixels at depth 16 need 1600 bits, so
    // rowBytes 200 passes and 199 fails.
    if (out.rowBytes <= 0 || long(out.rowBytes) * 8 < long(width) * out.depth)
        return false;
    return true;
}

namespace {

// ctSize is the entry count minus one. With bit 15 of ctFlags set, the index is a position in
// ctTable. Otherwise the code searches for the entry whose value, read as unsigned 16 bits, equals
// the index. An index out of range or not found reads as black.
uint32_t IndexedColor(const ColorTable* table, uint32_t index) {
    int count = table->ctSize + 1;
    bool byPosition = (table->ctFlags & 0x8000) != 0;
    if (byPosition)
        return index < uint32_t(count) ? RGB8FromColor(table->ctTable[index].rgb) : 0;
    for (int k = 0; k < count; ++k)
        if (uint32_t(uint16_t(table->ctTable[k].value)) == index)
            return RGB8FromColor(table->ctTable[k].rgb);
    return 0;
}

// Callers keep x and y inside bounds, because nothing here checks them. Depths below 8 put the
// leftmost pixel in the high bits. At depth 4, column 5 is byte 2 shifted by 0, the low nibble. At
// depth 2, column 6 is byte 1 shifted by 2.
uint32_t RawPixel(const Surface& s, int x, int y) {
    const uint8_t* row = s.base + long(y - s.bounds.top) * s.rowBytes;
    int col = x - s.bounds.left;
    switch (s.depth) {
    case 32: return reinterpret_cast<const uint32_t*>(row)[col];
    case 16: return reinterpret_cast<const uint16_t*>(row)[col];
    case 8: return row[col];
    case 4: return (row[col >> 1] >> (4 - 4 * (col & 1))) & 15;
    case 2: return (row[col >> 2] >> (6 - 2 * (col & 3))) & 3;
    default: return (row[col >> 3] >> (7 - (col & 7))) & 1;
    }
}

// Only depths 32, 16 and 1 are written. At depth 1, any nonzero value sets the bit.
void PutRaw(const Surface& s, int x, int y, uint32_t value) {
    uint8_t* row = s.base + long(y - s.bounds.top) * s.rowBytes;
    int col = x - s.bounds.left;
    switch (s.depth) {
    case 32: reinterpret_cast<uint32_t*>(row)[col] = value; break;
    case 16: reinterpret_cast<uint16_t*>(row)[col] = uint16_t(value); break;
    case 1: {
        uint8_t bit = uint8_t(0x80 >> (col & 7));
        if (value)
            row[col >> 3] |= bit;
        else
            row[col >> 3] &= uint8_t(~bit);
        break;
    }
    default: break;  // indexed surfaces are read only
    }
}

// XOR mask that flips only the colour bits. The top byte of a 32-bit pixel and the top bit of a
// 16-bit one are left as they were.
uint32_t InvertMask(int depth) { return depth == 32 ? 0x00FFFFFF : depth == 16 ? 0x7FFF : 1; }

}  // namespace

// Returns 0x00RRGGBB. A 1-bit surface without a table reads a set bit as black and a clear one as
// white.
uint32_t SurfaceGetRGB(const Surface& s, int x, int y) {
    uint32_t raw = RawPixel(s, x, y);
    switch (s.depth) {
    case 32: return raw & 0x00FFFFFF;
    case 16: return Unpack16(raw);
    case 1:
        if (s.table)
            return IndexedColor(s.table, raw);
        return raw ? 0 : 0x00FFFFFF;
    default: return IndexedColor(s.table, raw);
    }
}

// 1-bit pixels are set for colours IsDark judges dark. Indexed depths are left untouched.
void SurfaceSetRGB(const Surface& s, int x, int y, uint32_t rgb) {
    switch (s.depth) {
    case 32: PutRaw(s, x, y, rgb & 0x00FFFFFF); break;
    case 16: PutRaw(s, x, y, Pack16(rgb)); break;
    case 1: PutRaw(s, x, y, IsDark(rgb) ? 1 : 0); break;
    default: break;
    }
}

UInt32 TbxPixelFromRGB(const RGBColor& color, short depth) {
    uint32_t rgb = RGB8FromColor(color);
    // Any depth other than 32 and 16 is treated as 1-bit.
    return depth == 32 ? rgb : depth == 16 ? Pack16(rgb) : (IsDark(rgb) ? 1 : 0);
}

RGBColor TbxRGBFromPixel(UInt32 pixel, short depth) {
    uint32_t rgb = depth == 32 ? pixel & 0x00FFFFFF : depth == 16 ? Unpack16(pixel) : (pixel & 1 ? 0 : 0x00FFFFFF);
    // Widens an 8-bit channel by repeating it in both bytes, so 0xAB becomes 0xABAB and 0xFF
    // becomes the full 0xFFFF.
    auto wide = [](uint32_t c) { return UInt16((c << 8) | c); };
    return RGBColor{wide((rgb >> 16) & 255), wide((rgb >> 8) & 255), wide(rgb & 255)};
}

// Paints each span of the region with the pattern in the given mode. Spans are written unclipped,
// so the region must lie within the surface. Pattern rows and bits count from the surface's
// top-left, and a null pattern is solid foreground.
void FillRegionPixels(const Surface& s, const Region& rgn, const Pattern* pat, int mode, const RGBColor& fore,
                      const RGBColor& back) {
    if (s.depth != 1 && s.depth != 16 && s.depth != 32)
        return;
    // Modes below patCopy are taken as source modes and shifted by patCopy to their pattern
    // counterpart.
    if (mode < patCopy)
        mode += patCopy;
    int op = (mode - patCopy) & 3;  // 0 copy, 1 or, 2 xor, 3 bic
    // Bit 2 selects the variants that use the complement of each pattern row.
    bool invertPattern = ((mode - patCopy) & 4) != 0;
    uint32_t fg = TbxPixelFromRGB(fore, short(s.depth)), bg = TbxPixelFromRGB(back, short(s.depth));
    uint32_t flip = InvertMask(s.depth);
    for (const RegionBand& band : rgn.bands) {
        for (int y = band.top; y < band.bottom; ++y) {
            uint8_t bits = pat ? pat->pat[(y - s.bounds.top) & 7] : 0xFF;
            if (invertPattern)
                bits = uint8_t(~bits);
            // xs holds pairs of left and right edges, and each span runs from x0 up to but not
            // including x1. A trailing unpaired edge is ignored.
            for (uint32_t k = 0; k + 1 < band.count; k += 2) {
                int x0 = rgn.xs[band.first + k], x1 = rgn.xs[band.first + k + 1];
                // Copy with a solid pattern at depth 16 or 32 fills the whole span with one value
                // instead of going pixel by pixel.
                if (op == 0 && (bits == 0xFF || bits == 0x00) && s.depth != 1) {
                    uint32_t value = bits ? fg : bg;
                    uint8_t* row = s.base + long(y - s.bounds.top) * s.rowBytes;
                    if (s.depth == 32)
                        std::fill_n(reinterpret_cast<uint32_t*>(row) + (x0 - s.bounds.left), x1 - x0, value);
                    else
                        std::fill_n(reinterpret_cast<uint16_t*>(row) + (x0 - s.bounds.left), x1 - x0,
                                    uint16_t(value));
                    continue;
                }
                for (int x = x0; x < x1; ++x) {
                    bool on = (bits >> (7 - ((x - s.bounds.left) & 7))) & 1;
                    switch (op) {
                    case 0: PutRaw(s, x, y, on ? fg : bg); break;
                    case 1:
                        if (on)
                            PutRaw(s, x, y, fg);
                        break;
                    case 2:
                        if (on)
                            PutRaw(s, x, y, RawPixel(s, x, y) ^ flip);
                        break;
                    default:
                        if (on)
                            PutRaw(s, x, y, bg);
                        break;
                    }
                }
            }
        }
    }
}

// Flips the colour bits of every pixel in the region's spans, unclipped as in FillRegionPixels.
// Indexed depths are skipped.
void InvertRegionPixels(const Surface& s, const Region& rgn) {
    if (s.depth != 1 && s.depth != 16 && s.depth != 32)
        return;
    uint32_t flip = InvertMask(s.depth);
    for (const RegionBand& band : rgn.bands)
        for (int y = band.top; y < band.bottom; ++y)
            for (uint32_t k = 0; k + 1 < band.count; k += 2)
                for (int x = rgn.xs[band.first + k]; x < rgn.xs[band.first + k + 1]; ++x)
                    PutRaw(s, x, y, RawPixel(s, x, y) ^ flip);
}
