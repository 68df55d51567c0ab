// Text Utilities and the Mac Roman encoding: comparisons that ignore case and diacritical marks, numbers,
// replacement in handles, and the encoding against the characters a Mac Roman reader expects.
#include <toolbox/mac_roman.h>
#include <toolbox/memory.h>
#include <toolbox/text_utils.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Builds a Pascal string: a length byte, then the bytes, so text must be at most 255 bytes.
struct P {
    unsigned char s[256];
    explicit P(const std::string& text) {
        s[0] = (unsigned char)text.size();
        std::memcpy(s + 1, text.data(), text.size());
    }
};

// Each case gives two strings, the case and diacritical-mark sensitivity flags, and whether
// EqualString should call them equal; strings of different lengths are never equal.
TEST(TextUtilsTest, EqualStringHonoursCaseAndDiacriticalFlags) {
    struct Case {
        std::string a, b;
        bool caseSensitive, diacSensitive, equal;
    } cases[] = {
        {".Trash", ".trash", false, false, true},
        {".Trash", ".trash", true, false, false},
        {"Caf\x8E", "CAFE", false, false, true},       // é vs E
        {"Caf\x8E", "Cafe", false, true, false},
        {"\x80pfel", "\x8A" "pfel", false, true, true},  // Ä vs ä: same letter, other case
        {"\x80pfel", "\x8A" "pfel", true, true, false},
        {"abc", "abcd", false, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bool(EqualString(P(c.a).s, P(c.b).s, c.caseSensitive, c.diacSensitive)), c.equal)
            << c.a << " / " << c.b << " " << c.caseSensitive << c.diacSensitive;
}

// The list includes the most negative long, whose magnitude does not fit in a long; back starts at
// 1 so the zero case shows that StringToNum really writes its result.
TEST(TextUtilsTest, NumbersBothWays) {
    Str255 text;
    for (long n : {0L, -43L, 2052L, -2147483648L}) {
        NumToString(n, text);
        EXPECT_EQ(std::string((char*)text + 1, text[0]), std::to_string(n));
        long back = 1;
        StringToNum(text, &back);
        EXPECT_EQ(back, n);
    }
}

// With key "%s" and substitution "%s%s", "a%sb%s" becomes "a%s%sb%s%s" with a count of 2, which
// shows inserted text is not searched again.
TEST(TextUtilsTest, ReplaceTextReplacesEveryOccurrenceEvenWhenTheSubstitutionContainsTheKey) {
    Handle base = NewHandle(0);
    PtrAndHand("a%sb%s", base, 6);
    Handle sub = NewHandle(0);
    PtrAndHand("%s%s", sub, 4);
    unsigned char key[16] = {2, '%', 's'};
    EXPECT_EQ(ReplaceText(base, sub, key), 2);
    EXPECT_EQ(std::string(*base, size_t(GetHandleSize(base))), "a%s%sb%s%s");
    DisposeHandle(base);
    DisposeHandle(sub);
}

// Each of the 256 bytes must survive both paths, the single character through Unicode and the
// one-byte string through UTF-8; three fixed mappings are then checked directly.
TEST(MacRomanTest, EveryByteRoundTripsThroughUnicodeAndUtf8) {
    for (int b = 0; b < 256; b++) {
        UInt8 back = 0;
        ASSERT_TRUE(TbxUnicodeToMacRoman(TbxMacRomanToUnicode(UInt8(b)), back)) << b;
        EXPECT_EQ(back, b);
        std::string one(1, char(b)), converted;
        ASSERT_TRUE(TbxMacRomanFromUtf8(TbxUtf8FromMacRoman(one), converted, nullptr));
        EXPECT_EQ(converted, one);
    }
    EXPECT_EQ(TbxMacRomanToUnicode(0xC6), 0x2206);
    EXPECT_EQ(TbxMacRomanToUnicode(0xF0), 0xF8FF);
    EXPECT_EQ(TbxMacRomanToUnicode(0xDB), 0x20AC);
}

// A character Mac Roman lacks is refused and reported through refused, and input cut off
// mid-sequence is reported as U+FFFD.
TEST(MacRomanTest, RefusesWhatItCannotHold) {
    std::string out;
    char32_t refused = 0;
    EXPECT_FALSE(TbxMacRomanFromUtf8("\xE6\x97\xA5", out, &refused));  // a CJK character
    EXPECT_EQ(refused, char32_t(0x65E5));
    EXPECT_FALSE(TbxMacRomanFromUtf8("\xC3", out, &refused));  // cut short
    EXPECT_EQ(refused, char32_t(0xFFFD));
}

}  // namespace
