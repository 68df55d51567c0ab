// Text: widths, pixels drawn in the foreground colour, the pen, faces, Japanese fallback, and no fonts at all.
#include "qd_test_support.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The box of the non-white pixels of a world, and how many there are.
struct Ink {
    // left and top start huge and right and bottom at -1, so the first ink pixel sets all four.
    // With no ink the count stays 0 and the box stays inverted.
    int count = 0, left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
};
// right and bottom are stored as x+1 and y+1, so the box is half-open like a Rect.
Ink InkOf(const Offscreen& world, short w, short h, uint32_t paper = kWhite) {
    Ink ink;
    for (short y = 0; y < h; ++y)
        for (short x = 0; x < w; ++x)
            if (world.probe(x, y) != paper) {
                ++ink.count;
                ink.left = std::min<int>(ink.left, x);
                ink.right = std::max<int>(ink.right, x + 1);
                ink.top = std::min<int>(ink.top, y);
                ink.bottom = std::max<int>(ink.bottom, y + 1);
            }
    return ink;
}

TEST(Text, DrawStringInkStaysInItsBoxAndMovesThePen) {
    Offscreen world(200, 40, 32);
    TextFont(systemFont);
    TextSize(12);
    FontInfo info;
    GetFontInfo(&info);
    ASSERT_EQ(QDError(), noErr) << TbxFontError();
    EXPECT_GT(info.ascent, 6);
    EXPECT_GT(info.descent, 0);
    // Pascal string: the first byte, 5, is the length of "Hello".
    const unsigned char text[] = "\x05Hello";
    short width = StringWidth(text);
    EXPECT_GT(width, 20);
    // Offset 1 skips the length byte, so measuring the five text bytes must equal StringWidth.
    EXPECT_EQ(TextWidth(text, 1, 5), width);
    MoveTo(10, 25);
    DrawString(text);
    Point pen;
    GetPen(&pen);
    // DrawString moves the pen right by exactly the width StringWidth reported.
    EXPECT_EQ(pen.h, 10 + width);
    Ink ink = InkOf(world, 200, 40);
    EXPECT_GT(ink.count, 30);
    EXPECT_GE(ink.left, 10);
    // Ink may run one pixel past the advance. Vertically it must stay within ascent above and
    // descent below the baseline at v 25.
    EXPECT_LE(ink.right, 10 + width + 1);
    EXPECT_GE(ink.top, 25 - info.ascent);
    EXPECT_LE(ink.bottom, 25 + info.descent);
}

TEST(Text, GlyphsTakeTheForegroundColourAndTheClip) {
    Offscreen world(60, 30, 16);
    TextSize(20);
    RGBColor red{0xFFFF, 0, 0};
    RGBForeColor(&red);
    Rect clip{0, 0, 30, 20};
    ClipRect(&clip);
    MoveTo(2, 22);
    DrawString(reinterpret_cast<const unsigned char*>("\x03MMM"));
    Ink ink = InkOf(world, 60, 30);
    EXPECT_GT(ink.count, 20);
    // The clip is {top 0, left 0, bottom 30, right 20}, so no ink may reach column 20 even though
    // three M glyphs at size 20 would.
    EXPECT_LE(ink.right, 20);  // clipped at the right
    bool sawRed = false;
    // Only the columns left inside the clip are checked for colour.
    for (short y = 0; y < 30; ++y)
        for (short x = 0; x < 20; ++x) {
            uint32_t p = world.probe(x, y);
            EXPECT_EQ((p >> 8) & 0xFF, p & 0xFF) << "only red blended into white: green and blue agree";
            sawRed = sawRed || p == 0xFF0000;
        }
    EXPECT_TRUE(sawRed);
}

TEST(Text, BoldIsWiderAndSrcCopyFillsTheBackground) {
    Offscreen world(200, 30, 32);
    TextSize(14);
    const unsigned char text[] = "\x08Keyboard";
    short plain = StringWidth(text);
    TextFace(bold);
    EXPECT_GT(StringWidth(text), plain);
    TextFace(normal);
    RGBColor back{0x0000, 0x0000, 0xFFFF};
    RGBBackColor(&back);
    // In srcCopy mode the text's background is painted in the back colour. A point above the
    // glyphs but inside the line's height turns blue, while the pixel two past the drawn string
    // stays white.
    TextMode(srcCopy);
    MoveTo(5, 20);
    DrawString(text);
    FontInfo info;
    GetFontInfo(&info);
    EXPECT_EQ(world.probe(short(5 + plain / 2), short(20 - info.ascent)), 0x0000FFu);  // above the glyphs
    EXPECT_EQ(world.probe(6 + plain + 2, 19), kWhite);
}

TEST(Text, MacRomanAndUtf8DrawTheSameCharacters) {
    Offscreen world(100, 30, 32);
    TextSize(12);
    const unsigned char roman[] = "\x03\x8A\xA5\xDB";  // ä • €
    // The same three characters in UTF-8 must measure the same as their Mac Roman bytes.
    EXPECT_EQ(StringWidth(roman), TbxMeasureUTF8("\xC3\xA4\xE2\x80\xA2\xE2\x82\xAC"));
    // A high Mac Roman byte maps to the code point given, and ASCII passes through unchanged.
    EXPECT_EQ(TbxMacRomanToUnicode(0xF0), 0xF8FFu);
    EXPECT_EQ(TbxMacRomanToUnicode('A'), UInt32('A'));
}

TEST(Text, JapaneseFallsBackPerGlyph) {
    Offscreen world(120, 30, 16);
    TextSize(16);
    std::string japanese = "\xE3\x81\x8B\xE3\x81\xAA";  // かな
    short width = TbxMeasureUTF8(japanese);
    // At size 16, two drawn Japanese glyphs must take at least 24 pixels. Width 0 or a few pixels
    // would mean no glyph was found.
    EXPECT_GE(width, 24);  // two full-width glyphs, not empty boxes of nothing
    MoveTo(4, 20);
    TbxDrawUTF8(japanese);
    Ink ink = InkOf(world, 120, 30);
    EXPECT_GT(ink.count, 40);
    // Ink must stay within the measured width, with one pixel of slack.
    EXPECT_LE(ink.right, 4 + width + 1);
    MoveTo(4, 20);
    TbxDrawUTF8("\xFF\xFEok");  // malformed bytes draw replacement characters and go on
    Point pen;
    GetPen(&pen);
    // The pen still advances past h 4, so drawing went on after the bad bytes.
    EXPECT_GT(pen.h, 4);
}

TEST(TextDeathTest, WithoutFontsTextReportsFnfErr) {
    // The threadsafe style runs the child in a fresh process, so the font configuration is read
    // for the first time after FONTCONFIG_FILE is set.
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process whose fontconfig sees no fonts
    // The child writes a configuration whose only font directory does not exist. It exits 0 only
    // if width is 0, QDError is fnfErr, TbxFontError is non-empty and drawing left the probe pixel
    // white. The empty matcher accepts any stderr.
    EXPECT_EXIT(
        {
            std::string conf = testing::TempDir() + "no-fonts.conf";
            std::FILE* f = std::fopen(conf.c_str(), "w");
            std::fputs("<?xml version=\"1.0\"?>\n<fontconfig><dir>/nonexistent-fonts</dir></fontconfig>\n", f);
            std::fclose(f);
            setenv("FONTCONFIG_FILE", conf.c_str(), 1);
            Offscreen world(20, 20);
            short width = StringWidth(reinterpret_cast<const unsigned char*>("\x01x"));
            bool failed = width == 0 && QDError() == fnfErr && !TbxFontError().empty();
            MoveTo(2, 15);
            DrawString(reinterpret_cast<const unsigned char*>("\x01x"));
            bool blank = world.probe(3, 10) == kWhite;
            std::fprintf(stderr, "%s\n", TbxFontError().c_str());
            std::exit(failed && blank ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
