// Offscreen worlds to draw into and pixel probes for the QuickDraw tests.
#pragma once

#include <toolbox/memory.h>
#include <toolbox/quickdraw.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// An offscreen world that is the current port for the fixture's life; the previous port comes back afterwards.
class Offscreen {
public:
    Offscreen(short width, short height, short depth = 32, short left = 0, short top = 0) {
        Rect bounds{top, left, short(top + height), short(left + width)};
        GetGWorld(&savedPort_, &savedDevice_);
        EXPECT_EQ(NewGWorld(&world_, depth, &bounds, nullptr, nullptr, 0), noErr);
        SetGWorld(world_, nullptr);
    }
    ~Offscreen() {
        SetGWorld(savedPort_, savedDevice_);
        DisposeGWorld(world_);
    }
    GWorldPtr world() const { return world_; }
    const BitMap* bits() const { return GetPortBitMapForCopyBits(world_); }
    // The pixel at local (h, v) as 0x00RRGGBB (16-bit pixels widened to 8 bits per component).
    uint32_t probe(short h, short v) const {
        PixMapHandle pm = GetGWorldPixMap(world_);
        const PixMap& p = **pm;
        long row = v - p.bounds.top, col = h - p.bounds.left;
        const char* base = p.baseAddr + row * GetPixRowBytes(pm);
        if (p.pixelSize == 32)
            return reinterpret_cast<const uint32_t*>(base)[col] & 0x00FFFFFF;
        RGBColor c = TbxRGBFromPixel(reinterpret_cast<const uint16_t*>(base)[col], 16);
        return (uint32_t(c.red >> 8) << 16) | (uint32_t(c.green >> 8) << 8) | (c.blue >> 8);
    }
    // Every pixel, row by row.
    std::vector<uint32_t> pixels() const {
        Rect r;
        GetPortBounds(world_, &r);
        std::vector<uint32_t> out;
        for (short v = r.top; v < r.bottom; ++v)
            for (short h = r.left; h < r.right; ++h)
                out.push_back(probe(h, v));
        return out;
    }

private:
    GWorldPtr world_ = nullptr;
    CGrafPtr savedPort_ = nullptr;
    GDHandle savedDevice_ = nullptr;
};

inline RGBColor Rgb(uint16_t r, uint16_t g, uint16_t b) { return RGBColor{r, g, b}; }
const uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000;
