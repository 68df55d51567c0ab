// The canvas: shapes by signed distance, text through QuickDraw, PNG output through QuickDraw.
#include "canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace kbdgen {

// Linear blend without clamping: t = 0 gives a, t = 1 gives b, and t = 0.25 between channel values
// 0 and 200 gives 50.
Color Mix(Color a, Color b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Signed distance of a rounded box. The box is shrunk by the radius on each side, and its distance
// is then taken minus the radius. For 6..122 with radius 24, the centre is 64 and hx is 34. At
// (64, 6.5), qy is 23.5, and the distance is 23.5 - 24 = -0.5, inside by half a pixel.
Shape RoundRect(float left, float top, float right, float bottom, float radius) {
    float cx = (left + right) / 2, cy = (top + bottom) / 2;
    float hx = (right - left) / 2 - radius, hy = (bottom - top) / 2 - radius;
    return [=](float x, float y) {
        float qx = std::fabs(x - cx) - hx, qy = std::fabs(y - cy) - hy;
        float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
        return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - radius;
    };
}

// The minimum of two distances is inside wherever either shape is inside.
Shape Union(Shape a, Shape b) {
    return [a, b](float x, float y) { return std::min(a(x, y), b(x, y)); };
}

// Sampling the shape at (x - dx, y - dy) moves it by +dx, +dy, so a positive dy moves it down.
Shape Offset(Shape s, float dx, float dy) {
    return [s, dx, dy](float x, float y) { return s(x - dx, y - dy); };
}

// Subtracting from the distance moves the edge outward by `by` pixels.
Shape Grow(Shape s, float by) {
    return [s, by](float x, float y) { return s(x, y) - by; };
}

// Pixels are stored row after row, with index y * width + x.
Canvas::Canvas(int width, int height, Color fill)
    : width_(width), height_(height), pixels_(size_t(width) * size_t(height), fill) {}

void Canvas::Fill(const Shape& shape, const std::function<Color(int, int)>& colour, float alpha, float softness,
                  PixelRect clip) {
    // PixelRect's order is top, left, bottom, right, so an empty clip becomes the whole canvas.
    // Any clip is then cut to the canvas.
    if (clip.width() <= 0 || clip.height() <= 0) clip = {0, 0, height_, width_};
    clip.top = std::max(clip.top, 0), clip.left = std::max(clip.left, 0);
    clip.bottom = std::min(clip.bottom, height_), clip.right = std::min(clip.right, width_);
    for (int y = clip.top; y < clip.bottom; ++y) {
        for (int x = clip.left; x < clip.right; ++x) {
            // The distance is sampled at the pixel's centre.
            float d = shape(float(x) + 0.5f, float(y) + 0.5f);
            // A pixel whose centre lies on the edge gets 0.5 coverage. With softness 1, d = -0.5
            // gives 1 and d = 0.5 gives 0. With softness 4, d = 1 gives 0.25. The result is then
            // scaled by alpha.
            float cover = std::clamp(0.5f - d / softness, 0.0f, 1.0f) * alpha;
            if (cover <= 0) continue;
            Color& p = pixels_[size_t(y) * size_t(width_) + size_t(x)];
            p = Mix(p, colour(x, y), cover);
        }
    }
}

void Canvas::Fill(const Shape& shape, Color colour, float alpha, float softness, PixelRect clip) {
    // Wraps the constant colour as a function so that both overloads share the same blending.
    Fill(shape, [colour](int, int) { return colour; }, alpha, softness, clip);
}

// Overwrites pixels without blending, limited to the canvas.
void Canvas::FillRect(PixelRect r, Color colour) {
    for (int y = std::max(r.top, 0); y < std::min(r.bottom, height_); ++y)
        for (int x = std::max(r.left, 0); x < std::min(r.right, width_); ++x) set(x, y, colour);
}

void Canvas::Draw(const TextMask& mask, int x, int y, Color colour, bool inkAligned, float alpha) {
    // Shifts the mask so that either its ink's top-left corner or its baseline start lands on (x,
    // y).
    int dx = inkAligned ? x - mask.inkLeft : x - mask.originX;
    int dy = inkAligned ? y - mask.inkTop : y - mask.baseline;
    for (int my = 0; my < mask.height; ++my) {
        for (int mx = 0; mx < mask.width; ++mx) {
            float cover = mask.coverage[size_t(my) * size_t(mask.width) + size_t(mx)] * alpha;
            int px = mx + dx, py = my + dy;
            // Pixels with no coverage, and mask pixels that fall outside the canvas, are skipped.
            if (cover <= 0 || px < 0 || py < 0 || px >= width_ || py >= height_) continue;
            Color& p = pixels_[size_t(py) * size_t(width_) + size_t(px)];
            p = Mix(p, colour, cover);
        }
    }
}

static uint32_t Pack(Color c) {
    // Each channel is rounded and clamped to 0..255, so 254.6 becomes 255 and -3 becomes 0.
    auto channel = [](float v) { return uint32_t(std::clamp(std::lround(v), 0L, 255L)); };
    return (channel(c.r) << 16) | (channel(c.g) << 8) | channel(c.b);
}

std::vector<uint32_t> Canvas::Pixels() const { return Pixels({0, 0, height_, width_}); }

std::vector<uint32_t> Canvas::Pixels(PixelRect r) const {
    std::vector<uint32_t> out;
    // Negative sizes reserve nothing instead of a huge amount.
    out.reserve(size_t(std::max(r.width(), 0)) * size_t(std::max(r.height(), 0)));
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) out.push_back(Pack(at(x, y)));
    return out;
}

namespace {

// An offscreen world of depth 32 made current for the lifetime of the object.
class Offscreen {
public:
    // Saves the current port and device before making the 32-bit world current, so the destructor
    // can restore them. Copying is deleted so that each world is disposed exactly once.
    Offscreen(int width, int height) {
        Rect bounds;
        SetRect(&bounds, 0, 0, short(width), short(height));
        GetGWorld(&savedPort_, &savedDevice_);
        if (NewGWorld(&world_, 32, &bounds, nullptr, nullptr, 0) != noErr || !world_)
            throw std::runtime_error("an offscreen world cannot be made");
        SetGWorld(world_, nullptr);
        LockPixels(GetGWorldPixMap(world_));
    }
    // Undoes the constructor in reverse order: unlocks the pixels, restores the saved world, then
    // disposes of this one.
    ~Offscreen() {
        UnlockPixels(GetGWorldPixMap(world_));
        SetGWorld(savedPort_, savedDevice_);
        DisposeGWorld(world_);
    }
    Offscreen(const Offscreen&) = delete;
    Offscreen& operator=(const Offscreen&) = delete;
    PixMapHandle pixMap() const { return GetGWorldPixMap(world_); }
    uint32_t pixel(int x, int y) const {
        PixMapHandle pm = pixMap();
        // Rows are GetPixRowBytes apart, which may be more than width * 4.
        auto* row = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm)) + size_t(y) * size_t(GetPixRowBytes(pm));
        uint32_t value;
        std::memcpy(&value, row + size_t(x) * 4, 4);
        // Only the low 24 bits are kept; the top byte is dropped.
        return value & 0x00FFFFFF;
    }
    void setPixel(int x, int y, uint32_t value) {
        PixMapHandle pm = pixMap();
        auto* row = reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm)) + size_t(y) * size_t(GetPixRowBytes(pm));
        std::memcpy(row + size_t(x) * 4, &value, 4);
    }

private:
    GWorldPtr world_ = nullptr;
    CGrafPtr savedPort_ = nullptr;
    GDHandle savedDevice_ = nullptr;
};

}  // namespace

TextMask RenderText(const std::string& utf8, short font, short size, bool boldFace) {
    TextMask mask;
    mask.width = size * int(utf8.size()) + 3 * size + 8;
    mask.height = size * 3;
    mask.originX = size;
    mask.baseline = size * 2;
    Offscreen world(mask.width, mask.height);
    Rect all;
    SetRect(&all, 0, 0, short(mask.width), short(mask.height));
    ForeColor(blackColor);
    BackColor(whiteColor);
    // The world starts white, so pixels the text never touches have luminance 1 and coverage 0.
    EraseRect(&all);
    TextFont(font);
    TextSize(size);
    TextFace(boldFace ? bold : normal);
    TextMode(srcOr);
    MoveTo(short(mask.originX), short(mask.baseline));
    // The advance is measured before drawing, while the pen is still at the baseline start.
    mask.advance = TbxMeasureUTF8(utf8);
    TbxDrawUTF8(utf8);
    // QDError is checked once, after both the measuring and the drawing.
    if (QDError() != noErr) throw std::runtime_error("text cannot be drawn: " + TbxFontError());
    mask.coverage.assign(size_t(mask.width) * size_t(mask.height), 0);
    mask.inkLeft = mask.width, mask.inkTop = mask.height, mask.inkRight = 0, mask.inkBottom = 0;
    for (int y = 0; y < mask.height; ++y) {
        for (int x = 0; x < mask.width; ++x) {
            uint32_t p = world.pixel(x, y);
            // Luminance with the weights 0.299, 0.587 and 0.114. Black ink gives coverage 1, and a
            // 50% grey gives about 0.5.
            float luminance = (0.299f * float((p >> 16) & 0xFF) + 0.587f * float((p >> 8) & 0xFF) +
                               0.114f * float(p & 0xFF)) / 255.0f;
            float cover = 1.0f - luminance;
            // Faint pixels below 0.02 are treated as blank, so they neither add coverage nor widen
            // the ink box.
            if (cover < 0.02f) continue;
            mask.coverage[size_t(y) * size_t(mask.width) + size_t(x)] = cover;
            mask.inkLeft = std::min(mask.inkLeft, x), mask.inkTop = std::min(mask.inkTop, y);
            // inkRight and inkBottom are exclusive: one inked pixel at x = 5 gives inkLeft 5 and
            // inkRight 6.
            mask.inkRight = std::max(mask.inkRight, x + 1), mask.inkBottom = std::max(mask.inkBottom, y + 1);
        }
    }
    // With no ink, the box is reset to all zeros, which callers read as zero width.
    if (mask.inkRight <= mask.inkLeft) mask.inkLeft = mask.inkTop = mask.inkRight = mask.inkBottom = 0;
    return mask;
}

// pixels must hold width * height values in row order. They are copied into a 32-bit world, which
// is then written.
void WritePng(const std::vector<uint32_t>& pixels, int width, int height, const std::filesystem::path& path) {
    Offscreen world(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) world.setPixel(x, y, pixels[size_t(y) * size_t(width) + size_t(x)]);
    Rect all;
    SetRect(&all, 0, 0, short(width), short(height));
    if (TbxWritePixMapPng(world.pixMap(), &all, path) != noErr)
        throw std::runtime_error(path.string() + ": the PNG cannot be written");
}

}  // namespace kbdgen
