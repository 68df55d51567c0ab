// CopyBits, CopyMask and CopyDeepMask: pixel copies between depths 1, 16 and 32 (indexed sources too), with
// nearest-neighbour scaling, mask regions, the port's clipping and the classic colourisation.
#include "qd_internal.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// Colourisation: per component, source 0 (black) gives the foreground, 255 (white) the background.
struct Colouriser {
    // One lookup table per component, indexed by the 8-bit source value and giving the 8-bit
    // result.
    uint8_t red[256], green[256], blue[256];

    Colouriser(const RGBColor& fore, const RGBColor& back) {
        auto fill = [](uint8_t* table, uint32_t fg, uint32_t bg) {
            for (uint32_t c = 0; c < 256; ++c)
                table[c] = uint8_t(((fg * (255 - c) + bg * c) / 255) >> 8);
        };
        fill(red, fore.red, back.red);
        fill(green, fore.green, back.green);
        fill(blue, fore.blue, back.blue);
    }
    uint32_t apply(uint32_t rgb) const {
        return (uint32_t(red[(rgb >> 16) & 255]) << 16) | (uint32_t(green[(rgb >> 8) & 255]) << 8) |
               blue[rgb & 255];
    }
};

// 32-bit pixels lose their top byte; a set bit in a one-bit row reads as black (0) and a clear bit
// as white.
template <int Depth>
inline uint32_t ReadRGB(const uint8_t* row, int col) {
    if constexpr (Depth == 32)
        return reinterpret_cast<const uint32_t*>(row)[col] & 0x00FFFFFF;
    else if constexpr (Depth == 16)
        return Unpack16(reinterpret_cast<const uint16_t*>(row)[col]);
    else
        return ((row[col >> 3] >> (7 - (col & 7))) & 1) ? 0 : 0x00FFFFFF;
}

// A one-bit destination gets a set bit for dark colours and a clear bit otherwise; 16 and 32 bits
// store the packed or plain value.
template <int Depth>
inline void WriteRGB(uint8_t* row, int col, uint32_t rgb) {
    if constexpr (Depth == 32) {
        reinterpret_cast<uint32_t*>(row)[col] = rgb;
    } else if constexpr (Depth == 16) {
        reinterpret_cast<uint16_t*>(row)[col] = uint16_t(Pack16(rgb));
    } else {
        uint8_t bit = uint8_t(0x80 >> (col & 7));
        if (IsDark(rgb))
            row[col >> 3] |= bit;
        else
            row[col >> 3] &= uint8_t(~bit);
    }
}

// Copies n pixels into destination columns dcol.., reading source columns scols[0..n) (-1: outside the source).
typedef void (*RunCopier)(const uint8_t* srow, uint8_t* drow, int dcol, int n, const int* scols,
                          const Colouriser* colours);

// Columns marked -1 are skipped, which leaves those destination pixels untouched.
template <int SD, int DD>
void CopyRun(const uint8_t* srow, uint8_t* drow, int dcol, int n, const int* scols, const Colouriser* colours) {
    if (colours) {
        for (int i = 0; i < n; ++i)
            if (scols[i] >= 0)
                WriteRGB<DD>(drow, dcol + i, colours->apply(ReadRGB<SD>(srow, scols[i])));
    } else {
        for (int i = 0; i < n; ++i)
            if (scols[i] >= 0)
                WriteRGB<DD>(drow, dcol + i, ReadRGB<SD>(srow, scols[i]));
    }
}

// From 16-bit sources: three tables of 32 entries from 5-bit components straight to destination components
// (16 or 32 bits, already shifted into place), colourised or not.
struct Tables16 {
    uint32_t red[32], green[32], blue[32];
    bool plain;  // no colourisation: the components are only widened
    // Expand5 widens each 5-bit value to 8 bits before colourising; for 16-bit output the result
    // is cut back to 5 bits and shifted to bit 10, 5 or 0, and for 32-bit output it goes to bit
    // 16, 8 or 0.
    Tables16(const Colouriser* colours, int dstDepth) : plain(!colours) {
        for (uint32_t v = 0; v < 32; ++v) {
            uint32_t r = Expand5(v), g = r, b = r;
            if (colours) {
                r = colours->red[r];
                g = colours->green[g];
                b = colours->blue[b];
            }
            if (dstDepth == 16) {
                red[v] = (r >> 3) << 10;
                green[v] = (g >> 3) << 5;
                blue[v] = b >> 3;
            } else {
                red[v] = r << 16;
                green[v] = g << 8;
                blue[v] = b;
            }
        }
    }
    // Each 5-bit field of the source pixel picks a ready-made component, and the three are OR-ed
    // together.
    uint32_t operator()(uint32_t p) const { return red[(p >> 10) & 31] | green[(p >> 5) & 31] | blue[p & 31]; }
};

// An unscaled run from 16 to 32 bits without colourisation: the components widened by arithmetic, which the
// compiler does for many pixels at once (the tables give the same values, one pixel at a time).
// (with g++ vectorised here whatever the build's optimisation level; clang vectorises it at -O2 anyway)
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("tree-vectorize", "vect-cost-model=dynamic")))
#endif
void Widen16To32(const uint16_t* __restrict src, uint32_t* __restrict dst, int n) {
    for (int i = 0; i < n; ++i)
        dst[i] = Unpack16(src[i]);
}

template <typename Out>
void CopyRun16(const Tables16& t, const uint16_t* src, Out* dst, int n, const int* cols) {
    // Takes the contiguous path only when the first column is inside the source and the last one
    // lies exactly n - 1 further on.
    if (cols[0] >= 0 && cols[n - 1] == cols[0] + n - 1) {  // unscaled and inside the source
        const uint16_t* s = src + cols[0];
        // Only 32-bit output without colourisation uses the vectorised widening; the other cases
        // still go through the tables.
        if constexpr (sizeof(Out) == 4) {
            if (t.plain) {
                Widen16To32(s, dst, n);
                return;
            }
        }
        for (int i = 0; i < n; ++i)
            dst[i] = Out(t(s[i]));
        return;
    }
    // Scaled runs and runs partly outside the source: one lookup per column, skipping -1.
    for (int i = 0; i < n; ++i)
        if (cols[i] >= 0)
            dst[i] = Out(t(src[cols[i]]));
}

template <int SD>
RunCopier PickRun(int dd) {
    switch (dd) {
    case 32: return CopyRun<SD, 32>;
    case 16: return CopyRun<SD, 16>;
    default: return CopyRun<SD, 1>;
    }
}

// Sources of depth 2, 4 or 8 get no run copier and are drawn per pixel.
RunCopier PickRunCopier(int sd, int dd) {
    switch (sd) {
    case 32: return PickRun<32>(dd);
    case 16: return PickRun<16>(dd);
    case 1: return PickRun<1>(dd);
    default: return nullptr;  // indexed sources take the general path
    }
}

bool IsBlack(const RGBColor& c) { return c.red == 0 && c.green == 0 && c.blue == 0; }
bool IsWhite(const RGBColor& c) { return c.red == 0xFFFF && c.green == 0xFFFF && c.blue == 0xFFFF; }

// Builds the region of the set pixels of a mask image (one-bit: set bits; deeper: non-white pixels) in maskRect.
void RegionFromMask(const Surface& mask, const Rect& maskRect, Region& out) {
    Rect r;
    // A mask rectangle that misses the mask image gives an empty region, which then clips the
    // whole copy away.
    if (!SectRect(&maskRect, &mask.bounds, &r)) {
        out.clear();
        return;
    }
    RegionBuilder builder(out);
    std::vector<short> xs;
    for (int y = r.top; y < r.bottom; ++y) {
        xs.clear();
        bool inside = false;
        for (int x = r.left; x < r.right; ++x) {
            uint32_t rgb = SurfaceGetRGB(mask, x, y);
            // For one-bit masks black counts as set; for deeper masks anything but pure white
            // does.
            bool set = mask.depth == 1 ? rgb == 0 : rgb != 0x00FFFFFF;
            // Each change of state records an x, so xs holds start and end pairs: pixels 3 to 5
            // set gives {3, 6}.
            if (set != inside) {
                xs.push_back(short(x));
                inside = set;
            }
        }
        // Closes a span still open at the right edge of the row.
        if (inside)
            xs.push_back(r.right);
        builder.addBand(short(y), short(y + 1), xs.data(), xs.size());
    }
    builder.finish();
}

}  // namespace

void CopyBitsInternal(const BitMap* srcBits, const BitMap* dstBits, const Rect* srcRect, const Rect* dstRect,
                      short mode, const Region* maskRegion) {
    Surface src, dst;
    // Only 1, 16 and 32-bit destinations without a colour table can be written.
    if (!srcRect || !dstRect || !SurfaceFromBitMap(srcBits, src) || !SurfaceFromBitMap(dstBits, dst) ||
        (dst.depth != 1 && dst.depth != 16 && dst.depth != 32) || dst.table) {
        SetQDError(paramErr);
        return;
    }
    SetQDError(noErr);
    int sw = srcRect->right - srcRect->left, sh = srcRect->bottom - srcRect->top;
    int dw = dstRect->right - dstRect->left, dh = dstRect->bottom - dstRect->top;
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0)
        return;

    // Where the copy may write.
    Region clip;
    Rect area;
    // The writable area starts as dstRect within the destination bounds, then shrinks by the mask
    // region and, when drawing into the current port, by the port's clip.
    if (!SectRect(dstRect, &dst.bounds, &area))
        return;
    clip.setRect(area);
    if (maskRegion)
        RegionCombine(clip, *maskRegion, RegionOp::Intersect, clip);
    GrafPtr port = CurrentPort();
    // The destination counts as the port when its base address equals the port pixmap's base
    // address.
    bool intoPort = port && reinterpret_cast<uint8_t*>(port->pixMap.baseAddr) == dst.base;
    if (intoPort) {
        Region portClip;
        PortDrawingClip(port, portClip);
        RegionCombine(clip, portClip, RegionOp::Intersect, clip);
        port->dirty = true;
    }
    if (clip.empty())
        return;

    // Source column and row of every destination column and row (centre sampling when scaling).
    std::vector<int> scols(static_cast<size_t>(dw)), srows(static_cast<size_t>(dh));
    for (int i = 0; i < dw; ++i) {
        // Centre sampling: with sw = 4 and dw = 2, i = 0 gives 1 * 4 / 4 = 1 and i = 1 gives 3 * 4
        // / 4 = 3, so source columns 1 and 3.
        int sx = srcRect->left + (sw == dw ? i : int((2L * i + 1) * sw / (2L * dw)));
        // Stored relative to src.bounds.left, or -1 when the sampled column falls outside the
        // source.
        scols[size_t(i)] = (sx >= src.bounds.left && sx < src.bounds.right) ? sx - src.bounds.left : -1;
    }
    for (int i = 0; i < dh; ++i) {
        int sy = srcRect->top + (sh == dh ? i : int((2L * i + 1) * sh / (2L * dh)));
        srows[size_t(i)] = (sy >= src.bounds.top && sy < src.bounds.bottom) ? sy - src.bounds.top : -1;
    }

    // Modes 8 to 15 fold onto 0 to 7; modes of 16 and above end up as a plain copy without
    // inversion.
    if (mode >= 8 && mode < 16)
        mode = short(mode - 8);
    // The low two bits choose the operation and bit 2 inverts the source.
    int op = mode < 8 ? (mode & 3) : 0;  // 0 copy, 1 or, 2 xor, 3 bic
    bool invertSource = mode < 8 && (mode & 4);
    RGBColor fore{0, 0, 0}, back{0xFFFF, 0xFFFF, 0xFFFF};
    if (port) {
        fore = port->foreColor;
        back = port->backColor;
    }
    // Colourisation happens for every pair of port colours except black on white.
    bool colourise = !(IsBlack(fore) && IsWhite(back));
    std::unique_ptr<Colouriser> colours;
    if (colourise)
        colours = std::make_unique<Colouriser>(fore, back);

    bool plainCopy = op == 0 && !invertSource;
    // A run copier is used only for plain copies from sources without a colour table; everything
    // else goes per pixel.
    RunCopier run = plainCopy && !src.table ? PickRunCopier(src.depth, dst.depth) : nullptr;
    // Equal depths of 16 or 32 bits, equal widths and no colourisation allow whole rows by memcpy;
    // rows are still sampled one by one, so vertical scaling is allowed.
    bool sameFormat = plainCopy && !colourise && src.depth == dst.depth && src.depth >= 16 && sw == dw;
    std::unique_ptr<Tables16> tables16;
    // For 16-bit sources into 16 or 32 bits, the tables are tried before the run copier.
    if (plainCopy && src.depth == 16 && (dst.depth == 16 || dst.depth == 32))
        tables16 = std::make_unique<Tables16>(colours.get(), dst.depth);
    // The colour that bic mode paints.
    uint32_t backRGB = RGB8FromColor(back);

    for (const RegionBand& band : clip.bands) {
        for (int y = band.top; y < band.bottom; ++y) {
            // The clip lies inside dstRect, so y - dstRect->top is always a valid row index.
            int sr = srows[size_t(y - dstRect->top)];
            if (sr < 0)
                continue;
            const uint8_t* srow = src.base + long(sr) * src.rowBytes;
            uint8_t* drow = dst.base + long(y - dst.bounds.top) * dst.rowBytes;
            // A band's xs come in start and end pairs, each pair one span to copy.
            for (uint32_t k = 0; k + 1 < band.count; k += 2) {
                int x0 = clip.xs[band.first + k], x1 = clip.xs[band.first + k + 1];
                // scols is indexed from dstRect->left, so cols[0] belongs to destination x0.
                const int* cols = scols.data() + (x0 - dstRect->left);
                int n = x1 - x0, dcol = x0 - dst.bounds.left;
                // With equal widths the columns are consecutive, so both ends being inside means
                // the whole span is inside.
                if (sameFormat && cols[0] >= 0 && cols[n - 1] >= 0) {
                    // 2 or 4 bytes per pixel.
                    int bytes = src.depth / 8;
                    std::memcpy(drow + long(dcol) * bytes, srow + long(cols[0]) * bytes, size_t(n) * bytes);
                    continue;
                }
                if (tables16) {
                    const auto* s16 = reinterpret_cast<const uint16_t*>(srow);
                    if (dst.depth == 32)
                        CopyRun16(*tables16, s16, reinterpret_cast<uint32_t*>(drow) + dcol, n, cols);
                    else
                        CopyRun16(*tables16, s16, reinterpret_cast<uint16_t*>(drow) + dcol, n, cols);
                    continue;
                }
                if (run) {
                    run(srow, drow, dcol, n, cols, colours.get());
                    continue;
                }
                // General path: indexed sources and the or, xor and bic modes.
                for (int i = 0; i < n; ++i) {
                    if (cols[i] < 0)
                        continue;
                    int sx = cols[i] + src.bounds.left, sy = sr + src.bounds.top, x = x0 + i;
                    uint32_t rgb = SurfaceGetRGB(src, sx, sy);
                    if (invertSource)
                        rgb ^= 0x00FFFFFF;
                    // The white test uses the source after any inversion.
                    bool white = rgb == 0x00FFFFFF;
                    switch (op) {
                    case 0: SurfaceSetRGB(dst, x, y, colours ? colours->apply(rgb) : rgb); break;
                    case 1:
                        if (!white)
                            SurfaceSetRGB(dst, x, y, colours ? colours->apply(rgb) : rgb);
                        break;
                    case 2:
                        // Xor inverts the destination wherever the source is not white.
                        if (!white)
                            SurfaceSetRGB(dst, x, y, SurfaceGetRGB(dst, x, y) ^ 0x00FFFFFF);
                        break;
                    default:
                        // Bic paints the background colour wherever the source is not white.
                        if (!white)
                            SurfaceSetRGB(dst, x, y, backRGB);
                        break;
                    }
                }
            }
        }
    }
}

void CopyBits(const BitMap* srcBits, const BitMap* dstBits, const Rect* srcRect, const Rect* dstRect, short mode,
              RgnHandle maskRgn) {
    CopyBitsInternal(srcBits, dstBits, srcRect, dstRect, mode, maskRgn ? &maskRgn->region : nullptr);
}

void CopyDeepMask(const BitMap* srcBits, const BitMap* maskBits, const BitMap* dstBits, const Rect* srcRect,
                  const Rect* maskRect, const Rect* dstRect, short mode, RgnHandle maskRgn) {
    Surface mask;
    // Without a usable mask image or rectangles, the call falls back to a plain CopyBits with
    // maskRgn.
    if (!maskRect || !dstRect || !SurfaceFromBitMap(maskBits, mask)) {
        CopyBitsInternal(srcBits, dstBits, srcRect, dstRect, mode, maskRgn ? &maskRgn->region : nullptr);
        return;
    }
    Region fromMask;
    // The mask's set pixels become a region in mask coordinates, are mapped onto dstRect and are
    // then cut down to maskRgn when one is given.
    RegionFromMask(mask, *maskRect, fromMask);
    RegionMap(fromMask, *maskRect, *dstRect);
    if (maskRgn)
        RegionCombine(fromMask, maskRgn->region, RegionOp::Intersect, fromMask);
    CopyBitsInternal(srcBits, dstBits, srcRect, dstRect, mode, &fromMask);
}

void CopyMask(const BitMap* srcBits, const BitMap* maskBits, const BitMap* dstBits, const Rect* srcRect,
              const Rect* maskRect, const Rect* dstRect) {
    // A CopyDeepMask in srcCopy mode with no extra mask region.
    CopyDeepMask(srcBits, maskBits, dstBits, srcRect, maskRect, dstRect, srcCopy, nullptr);
}
