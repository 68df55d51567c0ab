// Fonts for QuickDraw text: faces found through fontconfig, loaded with FreeType, glyphs rendered and cached.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A rendered glyph: 8-bit coverage rows, placed relative to the pen on the baseline.
struct GlyphImage {
    int left = 0;     // from the pen to the first column
    int top = 0;      // from the baseline up to the first row
    int width = 0;
    int height = 0;
    int advance = 0;  // whole pixels
    std::vector<uint8_t> coverage;
};

struct FontMetrics {
    int ascent = 0, descent = 0, leading = 0, widMax = 0;
};

// The glyph of a character for a classic font id, size in pixels and face bits (bold 1, italic 2), falling back
// to the Japanese font and then to any font fontconfig offers for the character. Null when no font can be
// loaded at all (FontErrorText says why).
const GlyphImage* FontGlyph(short fontID, int size, int face, uint32_t character);
bool FontMetricsFor(short fontID, int size, int face, FontMetrics& metrics);
const std::string& FontErrorText();
