// A small RGB canvas for the keyboard pictures: anti-aliased shapes from signed distances, vertical gradients,
// and text drawn by QuickDraw's FreeType text (TbxDrawUTF8) and blended in as coverage.
#pragma once

#include "geometry.h"

#include <toolbox/quickdraw.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kbdgen {

struct Color {
    float r = 0, g = 0, b = 0;  // 0..255
};
Color Mix(Color a, Color b, float t);

// A filled shape as a signed distance in pixels (negative inside) of a pixel centre.
using Shape = std::function<float(float x, float y)>;
Shape RoundRect(float left, float top, float right, float bottom, float radius);
Shape Union(Shape a, Shape b);
Shape Offset(Shape s, float dx, float dy);
Shape Grow(Shape s, float by);  // positive grows, negative shrinks

// Text coverage: one float 0..1 per pixel, with the ink's bounding box. origin is where the baseline's start
// lies inside the mask.
struct TextMask {
    int width = 0, height = 0;
    std::vector<float> coverage;
    int originX = 0, baseline = 0;
    int inkLeft = 0, inkTop = 0, inkRight = 0, inkBottom = 0;  // empty when inkRight <= inkLeft
    int advance = 0;
};
// font is a classic font id (0 DejaVu Sans, 4 DejaVu Sans Mono); Japanese falls back to IPAGothic.
TextMask RenderText(const std::string& utf8, short font, short size, bool boldFace);

class Canvas {
public:
    Canvas(int width, int height, Color fill);
    int width() const { return width_; }
    int height() const { return height_; }
    Color at(int x, int y) const { return pixels_[size_t(y) * size_t(width_) + size_t(x)]; }
    void set(int x, int y, Color c) { pixels_[size_t(y) * size_t(width_) + size_t(x)] = c; }

    // Blends colour(x, y) over every pixel by the shape's coverage times alpha, within clip (whole canvas when
    // empty). softness widens the edge (1 = crisp anti-aliasing, larger = a soft shadow).
    void Fill(const Shape& shape, const std::function<Color(int x, int y)>& colour, float alpha = 1,
              float softness = 1, PixelRect clip = {});
    void Fill(const Shape& shape, Color colour, float alpha = 1, float softness = 1, PixelRect clip = {});
    void FillRect(PixelRect r, Color colour);
    // Blends the mask in colour with its ink's top-left at (x, y) (inkAligned) or its baseline start at (x, y).
    void Draw(const TextMask& mask, int x, int y, Color colour, bool inkAligned, float alpha = 1);

    // 0x00RRGGBB pixels, row after row.
    std::vector<uint32_t> Pixels() const;
    std::vector<uint32_t> Pixels(PixelRect r) const;

private:
    int width_, height_;
    std::vector<Color> pixels_;
};

// Writes 0x00RRGGBB pixels as a PNG through QuickDraw (an offscreen world and TbxWritePixMapPng).
void WritePng(const std::vector<uint32_t>& pixels, int width, int height, const std::filesystem::path& path);

}  // namespace kbdgen
