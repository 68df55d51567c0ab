// The Japanese localisation's Str255s (MacJapanese, from the built editor resources) read as the right
// Unicode and drawn with real glyphs while the language is Japanese; under English nothing changes.
#include "locale_guard.h"

#include <toolbox/cf.h>
#include <toolbox/mac_roman.h>
#include <toolbox/quickdraw.h>
#include <toolbox/resources.h>
#include <toolbox/text_encoding.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A 32-bit offscreen world as the current port while it lives.
class World {
public:
    World(short width, short height) : width_(width), height_(height) {
        // Rect fields run top, left, bottom, right, so height comes third and width fourth:
        // World(240, 36) gives bounds {0, 0, 36, 240}.
        Rect bounds{0, 0, height, width};
        // The current port and device are saved before switching, so the destructor can put them
        // back; Worlds opened one after another must therefore end in reverse order, which the
        // block scopes in the tests keep.
        GetGWorld(&savedPort_, &savedDevice_);
        EXPECT_EQ(NewGWorld(&world_, 32, &bounds, nullptr, nullptr, 0), noErr);
        SetGWorld(world_, nullptr);
        TextFont(systemFont);
        TextSize(14);
        // The pen starts 4 pixels in, with the baseline 24 pixels down, so 14-point text drawn
        // next lands inside the 36-pixel-high worlds the tests use.
        MoveTo(4, 24);
    }
    ~World() {
        SetGWorld(savedPort_, savedDevice_);
        DisposeGWorld(world_);
    }
    std::vector<uint32_t> pixels() const {
        PixMapHandle pm = GetGWorldPixMap(world_);
        std::vector<uint32_t> out;
        for (short y = 0; y < height_; ++y) {
            // Each row starts at baseAddr plus y times the row bytes, not y times width times 4,
            // since a row may be wider in memory than the pixels it shows.
            const char* row = (**pm).baseAddr + long(y) * GetPixRowBytes(pm);
            // The top byte of each 32-bit pixel is masked off, so comparisons and the white test
            // see only the colour bytes.
            for (short x = 0; x < width_; ++x) out.push_back(reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFF);
        }
        return out;
    }
    // Columns that have ink, in runs: how many separate inked runs of columns there are.
    int inkedColumnRuns() const {
        std::vector<uint32_t> p = pixels();
        int runs = 0;
        bool previous = false;
        for (short x = 0; x < width_; ++x) {
            bool ink = false;
            // A column counts as inked when any pixel in it is not pure white 0xFFFFFF; the inner
            // loop stops at the first such pixel.
            for (short y = 0; y < height_ && !ink; ++y) ink = p[size_t(y) * size_t(width_) + size_t(x)] != 0xFFFFFF;
            // Runs are counted at each blank-to-inked step: the columns blank, ink, ink, blank,
            // ink give 2.
            if (ink && !previous) ++runs;
            previous = ink;
        }
        return runs;
    }

private:
    short width_, height_;
    GWorldPtr world_ = nullptr;
    CGrafPtr savedPort_ = nullptr;
    GDHandle savedDevice_ = nullptr;
};

std::string Utf8(CFStringRef s) {
    // Null and failed conversions return marker texts, so a failing EXPECT_EQ prints something
    // readable instead of reading a null.
    if (!s) return "<null>";
    char buffer[1024];
    // The result is limited to what fits in 1024 bytes with its terminator; a longer text converts
    // to "<unconvertible>".
    return CFStringGetCString(s, buffer, sizeof buffer, kCFStringEncodingUTF8) ? buffer : "<unconvertible>";
}

// The length comes from the first byte and the characters follow it, so embedded zero bytes are
// kept.
std::string Bytes(const unsigned char* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

class LocalizedTexts : public ::testing::Test {
protected:
    // Closing every resource file after each test keeps files opened by one test from being
    // searched by the next.
    void TearDown() override { TbxCloseAllResFilesWithoutWriting(); }
    // 'STR#' list, index from a localised resource file of the editor.
    std::string Text(const char* file, short list, short index) {
        ResFileRefNum ref = 0;
        EXPECT_EQ(TbxOpenResFileAtPath(file, fsRdPerm, &ref), noErr) << file;
        Str255 s;
        // GetIndString is called with the file just opened still open, and the Str255 is copied
        // into a std::string before the file is closed.
        GetIndString(s, list, index);
        CloseResFile(ref);
        return Bytes(s);
    }
    static void Pascal(const std::string& bytes, Str255 out) {
        // The size goes into a single length byte, so callers must pass at most 255 bytes.
        out[0] = UInt8(bytes.size());
        std::memcpy(out + 1, bytes.data(), bytes.size());
    }
};

const char kErrorHeader[] = "エラーコード: ";  // 'STR#' 130 index 2 of the Japanese texts
const char kQuitQuestion[] = "変更を適用せずに終了しますか? 最後に適用してから変更したキーの割り当ては失われます。";

TEST_F(LocalizedTexts, JapaneseStr255sReadAsUnicodeUnderAJapaneseLocale) {
    LocaleGuard japanese("ja_JP.UTF-8");
    // The system encoding has to follow the locale set just above; every conversion below relies
    // on it.
    ASSERT_EQ(CFStringGetSystemEncoding(), kCFStringEncodingMacJapanese);
    for (auto [index, expected] : {std::pair<short, const char*>{2, kErrorHeader}, {3, kQuitQuestion}}) {
        std::string stored = Text(VELKORA_JA_LOCALIZED_RSRC, 130, index);
        ASSERT_FALSE(stored.empty());
        // The raw bytes must differ from the UTF-8 text, so the match at the next EXPECT_EQ can
        // only come from decoding MacJapanese.
        EXPECT_NE(stored, expected) << "stored in MacJapanese, not UTF-8";
        Str255 s;
        Pascal(stored, s);
        CFStringRef text = CFStringCreateWithPascalString(nullptr, s, CFStringGetSystemEncoding());
        EXPECT_EQ(Utf8(text), expected);
        // ... and back to the same bytes in the system encoding.
        Str255 back;
        // sizeof back is 256: room for a length byte and up to 255 bytes.
        ASSERT_TRUE(CFStringGetPascalString(text, back, sizeof back, CFStringGetSystemEncoding()));
        EXPECT_EQ(Bytes(back), stored);
        // "%s" of a C string in the system encoding, as the error texts are made.
        CFStringRef formatted = CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%s"), stored.c_str());
        EXPECT_EQ(Utf8(formatted), expected);
        CFRelease(formatted);
        CFRelease(text);
    }
    // The preference file's name stays English in every language.
    EXPECT_EQ(Text(VELKORA_JA_LOCALIZED_RSRC, 130, 1), "Velkora Preferences");
}

TEST_F(LocalizedTexts, JapaneseStr255sDrawWithJapaneseGlyphs) {
    LocaleGuard japanese("ja_JP.UTF-8");
    Str255 s;
    Pascal(Text(VELKORA_JA_LOCALIZED_RSRC, 130, 2), s);
    std::vector<uint32_t> fromStr255, fromUnicode;
    short width = 0;
    {
        World world(240, 36);
        // StringWidth of the whole Str255 must equal TextWidth over bytes 1 to s[0], so both
        // measure the two-byte characters the same way.
        width = StringWidth(s);
        EXPECT_EQ(TextWidth(s, 1, s[0]), width);
        DrawString(s);
        // The pixels are taken while the World is still the current port, before its destructor
        // disposes of it.
        fromStr255 = world.pixels();
        // エ ラ ー コ ー ド : each leave ink of their own (the space draws nothing).
        EXPECT_GE(world.inkedColumnRuns(), 6) << TbxFontError();
    }
    {
        World world(240, 36);
        EXPECT_EQ(TbxMeasureUTF8(kErrorHeader), width);
        TbxDrawUTF8(kErrorHeader);
        fromUnicode = world.pixels();
    }
    // Seven full-width characters at 14 points must be wider than 70 pixels; narrow single-byte
    // glyphs would not reach that.
    EXPECT_GT(width, 7 * 10) << "seven full-width characters at 14 pixels";
    // The two drawings are compared pixel for pixel, so the Str255 path and the UTF-8 path must
    // place every glyph identically.
    EXPECT_EQ(fromStr255, fromUnicode) << "the Str255 draws as its Unicode text";
    // A two-byte character through DrawChar and CharWidth.
    World world(40, 36);
    // The short holds the lead byte in its high half and the trail byte in its low half; CharWidth
    // must read it as one character and measure it like its UTF-8 form.
    EXPECT_EQ(CharWidth(short(0x82A0)), TbxMeasureUTF8("あ"));
    DrawChar(short(0x82A0));
    // One inked run shows a single glyph, not two separate byte glyphs.
    EXPECT_EQ(world.inkedColumnRuns(), 1);
}

TEST_F(LocalizedTexts, UnderAnEnglishLocaleStr255sStayMacRoman) {
    LocaleGuard english("en_US.UTF-8");
    // Under English the same Japanese bytes must decode one byte per character as MacRoman.
    ASSERT_EQ(CFStringGetSystemEncoding(), kCFStringEncodingMacRoman);
    std::string stored = Text(VELKORA_JA_LOCALIZED_RSRC, 130, 2);
    std::string english_ = Text(VELKORA_EN_LOCALIZED_RSRC, 130, 2);
    // The three inputs are the Japanese bytes, the English text and a short string with high
    // MacRoman bytes, each checked through the same steps.
    for (const std::string& bytes : {stored, english_, std::string("caf\x8E \xC9")}) {
        Str255 s;
        Pascal(bytes, s);
        CFStringRef text = CFStringCreateWithPascalString(nullptr, s, CFStringGetSystemEncoding());
        EXPECT_EQ(Utf8(text), TbxUtf8FromMacRoman(bytes));
        CFRelease(text);
        std::vector<uint32_t> fromStr255, fromUnicode;
        {
            // 400 pixels gives room, since every byte of the Japanese text now draws as a
            // character of its own.
            World world(400, 36);
            EXPECT_EQ(StringWidth(s), TbxMeasureUTF8(TbxUtf8FromMacRoman(bytes)));
            DrawString(s);
            fromStr255 = world.pixels();
        }
        {
            World world(400, 36);
            TbxDrawUTF8(TbxUtf8FromMacRoman(bytes));
            fromUnicode = world.pixels();
        }
        EXPECT_EQ(fromStr255, fromUnicode);
    }
}

TEST(CFStringMacJapanese, ConversionsInAndOutFailRatherThanCut) {
    const UInt8 stored[] = {0x82, 0xA0, 0x5C, 0x80};  // あ¥\.
    CFStringRef text = CFStringCreateWithBytes(nullptr, stored, sizeof stored, kCFStringEncodingMacJapanese, false);
    // Four bytes give three characters: the pair 0x82 0xA0 gives one and each single byte gives
    // one more.
    EXPECT_EQ(Utf8(text), "あ\xC2\xA5\\");
    if (text) CFRelease(text);
    // Giving only the lead byte of a pair must make creation fail as a whole, not drop the byte or
    // stop short.
    EXPECT_EQ(CFStringCreateWithBytes(nullptr, stored, 1, kCFStringEncodingMacJapanese, false), nullptr) << "cut pair";
    EXPECT_EQ(CFStringCreateWithCString(nullptr, "\x85\x40", kCFStringEncodingMacJapanese), nullptr) << "not held";
    EXPECT_TRUE(CFStringIsEncodingAvailable(kCFStringEncodingMacJapanese));
    // Three UTF-16 units need at most 6 bytes, two per unit.
    EXPECT_EQ(CFStringGetMaximumSizeForEncoding(3, kCFStringEncodingMacJapanese), 6);

    CFStringRef mixed = CFStringCreateWithCString(nullptr, "a\xC3\xA9\xE3\x81\x82", kCFStringEncodingUTF8);  // aéあ
    UInt8 buffer[8];
    CFIndex used = 0;
    CFRange all = CFRangeMake(0, 3);
    // With a loss byte of 0, conversion stops at é, which MacJapanese cannot hold: one character
    // converted, one byte used.
    EXPECT_EQ(CFStringGetBytes(mixed, all, kCFStringEncodingMacJapanese, 0, false, buffer, sizeof buffer, &used), 1);
    EXPECT_EQ(used, 1);
    // With '?' as the loss byte all three convert: 'a', '?' and the two-byte あ make 4 bytes.
    EXPECT_EQ(CFStringGetBytes(mixed, all, kCFStringEncodingMacJapanese, '?', false, buffer, sizeof buffer, &used), 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), size_t(used)), "a?\x82\xA0");
    // A 3-byte buffer holds "a?" in 2 bytes; あ would need 2 more, so it is left out whole and the
    // count is 2.
    EXPECT_EQ(CFStringGetBytes(mixed, all, kCFStringEncodingMacJapanese, '?', false, buffer, 3, &used), 2)
        << "a pair is never split by the end of the buffer";
    EXPECT_EQ(used, 2);
    char c[8];
    // GetCString has no loss byte, so the é makes the whole conversion fail.
    EXPECT_FALSE(CFStringGetCString(mixed, c, sizeof c, kCFStringEncodingMacJapanese));
    CFRelease(mixed);

    CFStringRef two = CFStringCreateWithCString(nullptr, "\xE3\x81\x82\xE3\x81\x84", kCFStringEncodingUTF8);  // あい
    // あい needs 4 bytes plus a terminator; 4 bytes of room must fail rather than cut the string,
    // and 5 bytes succeed.
    EXPECT_FALSE(CFStringGetCString(two, c, 4, kCFStringEncodingMacJapanese));
    ASSERT_TRUE(CFStringGetCString(two, c, 5, kCFStringEncodingMacJapanese));
    EXPECT_STREQ(c, "\x82\xA0\x82\xA2");
    CFRelease(two);

    std::string many;
    // 128 characters of two bytes each are 256 bytes, one more than a Pascal string can hold.
    for (int i = 0; i < 128; ++i) many += "\xE3\x81\x82";  // 256 bytes in MacJapanese
    CFStringRef tooLong = CFStringCreateWithCString(nullptr, many.c_str(), kCFStringEncodingUTF8);
    Str255 p;
    EXPECT_FALSE(CFStringGetPascalString(tooLong, p, sizeof p, kCFStringEncodingMacJapanese));
    CFRelease(tooLong);
    CFStringRef smile = CFStringCreateWithCString(nullptr, "\xF0\x9F\x98\x80", kCFStringEncodingUTF8);
    // The emoji has no MacJapanese form, so the conversion fails instead of writing a partial or
    // substituted string.
    EXPECT_FALSE(CFStringGetPascalString(smile, p, sizeof p, kCFStringEncodingMacJapanese));
    CFRelease(smile);
}

}  // namespace
