// Text calls: the port's text state, measuring, and drawing glyphs blended in the foreground colour.
#include "fonts.h"
#include "qd_internal.h"

#include <toolbox/text_encoding.h>

#include <algorithm>

namespace {

// Size used when there is no port, or when the port's text size is zero or negative.
const int kDefaultSize = 12;

// The port's text settings, reduced to what font lookup, measuring and drawing need.
struct TextStyle {
    short font;
    int size;
    int face;  // bold 1, italic 2 (the bits FreeType faces are chosen by)
    bool underline;
    // Transfer mode. Draw gives srcCopy a background fill and srcXor inversion, and blends the
    // foreground colour for every other mode.
    short mode;
};

// With a null port the style is font 0, size 12, plain, srcOr. Only the bold and italic bits of
// the face reach font lookup; underline is split off and any other face bit is dropped.
TextStyle StyleOf(GrafPtr port) {
    TextStyle style{0, kDefaultSize, 0, false, srcOr};
    if (port) {
        style.font = port->textFont;
        style.size = port->textSize > 0 ? port->textSize : kDefaultSize;
        style.face = port->textFace & (bold | italic);
        style.underline = (port->textFace & underline) != 0;
        style.mode = port->textMode;
    }
    return style;
}

// Decodes UTF-8 into code points; a malformed sequence gives U+FFFD and moves on by one byte.
std::vector<uint32_t> DecodeUTF8(std::string_view text) {
    std::vector<uint32_t> out;
    size_t i = 0;
    while (i < text.size()) {
        uint8_t b = uint8_t(text[i]);
        // Sequence length comes from the lead byte. For example, 0xE2 >> 4 is 14, giving 3 bytes.
        // A continuation byte (0x80–0xBF) or a byte from 0xF8 up used as a lead gives 0, which is
        // treated as malformed.
        int length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        // Keeps only the payload bits of the lead byte. When the length is 0 this value is never
        // used.
        uint32_t cp = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
        // A sequence cut off by the end of the text fails here, before any byte past the end is
        // read.
        bool ok = length > 0 && i + size_t(length) <= text.size();
        for (int k = 1; ok && k < length; ++k) {
            uint8_t c = uint8_t(text[i + size_t(k)]);
            // Every following byte must have the form 10xxxxxx. The loop stops at the first one
            // that does not.
            ok = (c & 0xC0) == 0x80;
            cp = (cp << 6) | (c & 0x3F);
        }
        // Moving on by one byte lets the bytes after a bad lead be decoded again. For example,
        // "\xE2A" gives U+FFFD and then 'A'.
        if (!ok) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += size_t(length);
    }
    return out;
}

// Classic text in the system encoding (Mac Roman, or MacJapanese while the Japanese language is in use); bytes
// that are no character draw as U+FFFD.
std::vector<uint32_t> DecodeSystemText(const uint8_t* bytes, size_t count) {
    // Each UTF-16 unit returned becomes one element of the result.
    std::u16string units = TbxUnicodeFromSystemText(bytes, count);
    return std::vector<uint32_t>(units.begin(), units.end());
}

// A character given as a short: one byte, or in MacJapanese a byte pair with the lead byte high.
std::vector<uint32_t> DecodeCharacter(short ch) {
    // Splits the short into its high and low byte, so 0x82A0 gives {0x82, 0xA0}. The pair is
    // decoded only when the high byte is nonzero and the application encoding is MacJapanese;
    // otherwise only the low byte is decoded and the high byte is ignored.
    uint8_t bytes[2] = {uint8_t(uint16_t(ch) >> 8), uint8_t(ch)};
    if (bytes[0] != 0 && GetApplicationTextEncoding() == kTextEncodingMacJapanese)
        return DecodeSystemText(bytes, 2);
    return DecodeSystemText(bytes + 1, 1);
}

// The text's width in pixels; -1 when no font can be loaded.
int Measure(const TextStyle& style, const std::vector<uint32_t>& text) {
    // Sums the advance widths of the glyphs. The first glyph that cannot be loaded ends the sum
    // with fnfErr and -1. Empty text gives 0 with noErr.
    int width = 0;
    for (uint32_t c : text) {
        const GlyphImage* g = FontGlyph(style.font, style.size, style.face, c);
        if (!g) {
            SetQDError(fnfErr);
            return -1;
        }
        width += g->advance;
    }
    SetQDError(noErr);
    return width;
}

// Measures before anything else, so when no font can be loaded nothing is drawn and the pen stays
// where it is.
void Draw(const std::vector<uint32_t>& text) {
    GrafPtr port = CurrentPort();
    if (!port)
        return;
    TextStyle style = StyleOf(port);
    int width = Measure(style, text);
    if (width < 0)
        return;
    Surface s;
    // The port's pixMap is read as a BitMap. If no surface can be made from it, Draw returns
    // before the pen moves.
    if (!SurfaceFromBitMap(reinterpret_cast<const BitMap*>(&port->pixMap), s))
        return;
    Region clip;
    PortDrawingClip(port, clip);
    int x = port->pen.pnLoc.h, baseline = port->pen.pnLoc.v;
    // The pen moves by the full width before the clip is checked, clamped to the short range. For
    // example, x 32000 plus width 1000 gives 32767.
    port->pen.pnLoc.h = short(std::clamp(x + width, -32767, 32767));
    // With an empty clip the pen has still moved, but nothing is drawn and the port is not marked
    // dirty.
    if (clip.empty())
        return;
    port->dirty = true;
    FontMetrics metrics;
    // The metrics are used only for the height of the srcCopy background box.
    FontMetricsFor(style.font, style.size, style.face, metrics);
    // srcCopy first paints the text's box in the background colour, clipped. The box runs from the
    // ascent above the baseline to the descent below it and spans the measured width.
    if (style.mode == srcCopy) {
        Region box, area;
        box.setRect(Rect{short(baseline - metrics.ascent), short(x), short(baseline + metrics.descent),
                         short(x + width)});
        RegionCombine(box, clip, RegionOp::Intersect, area);
        FillRegionPixels(s, area, nullptr, patCopy, port->backColor, port->backColor);
    }
    // A rectangular clip is tested against its bounding box directly, which avoids a region lookup
    // for each pixel.
    bool clipIsRect = RegionIsRect(clip);
    auto visible = [&](int px, int py) {
        if (clipIsRect)
            return px >= clip.bbox.left && px < clip.bbox.right && py >= clip.bbox.top && py < clip.bbox.bottom;
        return RegionContains(clip, px, py);
    };
    // The foreground colour is converted once to packed 8-bit RGB and used for every glyph pixel.
    uint32_t fore = RGB8FromColor(port->foreColor);
    for (uint32_t c : text) {
        const GlyphImage* g = FontGlyph(style.font, style.size, style.face, c);
        // A glyph that does not load draws nothing here and does not advance x.
        for (int gy = 0; g && gy < g->height; ++gy) {
            // A glyph's top is its height above the baseline, so row gy lands at baseline - top +
            // gy.
            int py = baseline - g->top + gy;
            for (int gx = 0; gx < g->width; ++gx) {
                // Coverage is one value per pixel, from 0 to 255, stored row by row with the
                // glyph's width as the stride.
                uint32_t a = g->coverage[size_t(gy * g->width + gx)];
                int px = x + g->left + gx;
                if (a == 0 || !visible(px, py))
                    continue;
                // srcXor inverts the RGB of each pixel at least half covered and ignores the
                // foreground colour. A coverage of 128 inverts; 127 does not.
                if (style.mode == srcXor) {
                    if (a >= 128)
                        SurfaceSetRGB(s, px, py, SurfaceGetRGB(s, px, py) ^ 0x00FFFFFF);
                    continue;
                }
                // On a 1-bit surface coverage is cut at one half, and the pixel is set to the
                // foreground colour or left alone.
                if (s.depth == 1) {
                    if (a >= 128)
                        SurfaceSetRGB(s, px, py, fore);
                    continue;
                }
                // Blends each of the three channels (shifts 0, 8 and 16) with rounding. For
                // example, d = 255, f = 0, a = 128 gives (255·127 + 0 + 127) / 255 = 127. The top
                // byte of the result stays zero.
                uint32_t under = SurfaceGetRGB(s, px, py), out = 0;
                for (int shift = 0; shift <= 16; shift += 8) {
                    uint32_t d = (under >> shift) & 255, f = (fore >> shift) & 255;
                    out |= ((d * (255 - a) + f * a + 127) / 255) << shift;
                }
                SurfaceSetRGB(s, px, py, out);
            }
        }
        if (g)
            x += g->advance;
    }
    // Underline is a rule one pixel tall on the row below the baseline, filled in the foreground
    // colour and clipped.
    if (style.underline) {
        Region line, area;
        // x has moved along with the glyphs, so the start of the text is recovered from the
        // advanced pen.
        int x0 = port->pen.pnLoc.h - width;
        line.setRect(Rect{short(baseline + 1), short(x0), short(baseline + 2), short(x0 + width)});
        RegionCombine(line, clip, RegionOp::Intersect, area);
        FillRegionPixels(s, area, nullptr, patCopy, port->foreColor, port->backColor);
    }
}

}  // namespace

// Each of the four setters changes only the current port; with no port it does nothing.
void TextFont(short font) {
    if (GrafPtr port = CurrentPort())
        port->textFont = font;
}
void TextFace(StyleParameter face) {
    if (GrafPtr port = CurrentPort())
        port->textFace = Style(face);
}
void TextMode(short mode) {
    if (GrafPtr port = CurrentPort())
        port->textMode = mode;
}
void TextSize(short size) {
    if (GrafPtr port = CurrentPort())
        port->textSize = size;
}

// The result is zeroed first, so a font that cannot be loaded leaves all four fields 0 along with
// fnfErr.
void GetFontInfo(FontInfo* info) {
    if (!info)
        return;
    *info = FontInfo{0, 0, 0, 0};
    TextStyle style = StyleOf(CurrentPort());
    FontMetrics m;
    if (!FontMetricsFor(style.font, style.size, style.face, m)) {
        SetQDError(fnfErr);
        return;
    }
    *info = FontInfo{short(m.ascent), short(m.descent), short(m.widMax), short(m.leading)};
    SetQDError(noErr);
}

// A Pascal string: the first byte is the length and the text follows it.
void DrawString(ConstStr255Param s) {
    if (s)
        Draw(DecodeSystemText(s + 1, s[0]));
}

// A negative first byte or a count of zero or less draws nothing and leaves the pen where it is.
void DrawText(const void* textBuf, short firstByte, short byteCount) {
    if (textBuf && firstByte >= 0 && byteCount > 0)
        Draw(DecodeSystemText(static_cast<const uint8_t*>(textBuf) + firstByte, size_t(byteCount)));
}

void DrawChar(short ch) { Draw(DecodeCharacter(ch)); }

// When no font can be loaded the width is reported as 0, while the QuickDraw error is left at
// fnfErr by Measure.
short StringWidth(ConstStr255Param s) {
    if (!s)
        return 0;
    return short(std::max(0, Measure(StyleOf(CurrentPort()), DecodeSystemText(s + 1, s[0]))));
}

// The width is clamped to 0..32767 so it fits a short.
short TextWidth(const void* textBuf, short firstByte, short byteCount) {
    if (!textBuf || firstByte < 0 || byteCount <= 0)
        return 0;
    auto text = DecodeSystemText(static_cast<const uint8_t*>(textBuf) + firstByte, size_t(byteCount));
    return short(std::clamp(Measure(StyleOf(CurrentPort()), text), 0, 32767));
}

short CharWidth(short ch) { return short(std::max(0, Measure(StyleOf(CurrentPort()), DecodeCharacter(ch)))); }

// UTF-8 input skips the system encoding and is decoded directly to code points.
void TbxDrawUTF8(std::string_view utf8) { Draw(DecodeUTF8(utf8)); }

short TbxMeasureUTF8(std::string_view utf8) {
    return short(std::clamp(Measure(StyleOf(CurrentPort()), DecodeUTF8(utf8)), 0, 32767));
}

std::string TbxFontError() { return FontErrorText(); }
