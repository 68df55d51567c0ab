// Text in the current port, drawn with FreeType from fonts found through fontconfig. Included by quickdraw.h.
//
// Font ids: 0 (system font) and 1 (application font) and the sans-serif classics (Geneva 3, Helvetica 21) draw
// with DejaVu Sans; Monaco 4 and Courier 22 with DejaVu Sans Mono; New York 2 and Times 20 with DejaVu Serif;
// any other id with DejaVu Sans. Characters a font lacks come from the Japanese font (IPAGothic) and then from
// whatever font fontconfig offers for them. Size 0 means 12 points; a point is a pixel.
// Text is anti-aliased and blended in the foreground colour at the pen location (the baseline), and the pen
// moves on by the text's width. Text mode srcCopy first fills the text's box with the background colour;
// srcXor inverts the destination under the glyphs; other modes draw the glyphs only.
// Without any usable font, drawing does nothing, widths are 0 and QDError reports fnfErr (TbxFontError says
// why).
#pragma once

#include <toolbox/mac_roman.h>

#include <toolbox/quickdraw.h>

#include <string>
#include <string_view>

struct FontInfo {
    short ascent;
    short descent;
    short widMax;
    short leading;
};

// Text faces.
enum : Style {
    normal = 0,
    bold = 1,
    italic = 2,
    underline = 4,
    outline = 8,
    shadow = 16,
    condense = 32,
    extend = 64,
};

// Classic font ids.
enum : short {
    systemFont = 0,
    applFont = 1,
    kFontIDNewYork = 2,
    kFontIDGeneva = 3,
    kFontIDMonaco = 4,
    kFontIDTimes = 20,
    kFontIDHelvetica = 21,
    kFontIDCourier = 22,
};

void TextFont(short font);
void TextFace(StyleParameter face);
void TextMode(short mode);
void TextSize(short size);
void GetFontInfo(FontInfo* info);

// Text in the system encoding (text_encoding.h): Mac Roman, or MacJapanese while the user's language is
// Japanese. Bytes that are no character draw as U+FFFD. DrawChar and CharWidth take one byte, or in MacJapanese
// a byte pair with the lead byte in the high byte.
void DrawString(ConstStr255Param s);
void DrawText(const void* textBuf, short firstByte, short byteCount);
void DrawChar(short ch);
short StringWidth(ConstStr255Param s);
short TextWidth(const void* textBuf, short firstByte, short byteCount);
short CharWidth(short ch);

// UTF-8 text (CF strings, Japanese): drawn and measured with the current port's font, size and face.
void TbxDrawUTF8(std::string_view utf8);
short TbxMeasureUTF8(std::string_view utf8);
// Why no font could be loaded (empty while fonts work).
std::string TbxFontError();
