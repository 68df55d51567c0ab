// MacJapanese: every byte pair the table holds, the Mac's single bytes and choices, bad input, the system
// encoding chosen by the language.
#include "locale_guard.h"

#include <toolbox/text_encoding.h>

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdio>
#include <set>

namespace {

// The C library's Shift-JIS reading of a byte pair (0 when it has none): an independent reader of the bytes.
char16_t LibraryShiftJis(UInt16 pair) {
    iconv_t converter = iconv_open("UTF-16BE", "SHIFT_JIS");
    if (converter == iconv_t(-1)) return 0;
    char in[2] = {char(pair >> 8), char(pair & 0xFF)};
    unsigned char out[4];
    char* inPtr = in;
    char* outPtr = reinterpret_cast<char*>(out);
    size_t inLeft = 2, outLeft = sizeof out;
    size_t done = iconv(converter, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(converter);
    if (done == size_t(-1) || sizeof out - outLeft != 2) return 0;
    return char16_t(out[0] << 8 | out[1]);
}

TEST(MacJapanese, EveryBytePairOfTheTableRoundTrips) {
    std::vector<UInt16> pairs = TbxMacJapaneseDoubleBytes();
    EXPECT_EQ(pairs.size(), 6879u) << "the characters of JIS X 0208";
    std::set<UniChar> seen;
    for (UInt16 pair : pairs) {
        const UInt8 bytes[2] = {UInt8(pair >> 8), UInt8(pair)};
        UniChar c = 0;
        ASSERT_EQ(TbxMacJapaneseDecodeCharacter(bytes, 2, c), 2u) << std::hex << pair;
        EXPECT_TRUE(seen.insert(c).second) << "two pairs give U+" << std::hex << c;
        UInt8 back[2] = {0, 0};
        ASSERT_EQ(TbxMacJapaneseEncodeCharacter(c, back), 2u) << std::hex << pair;
        EXPECT_EQ(UInt16(back[0] << 8 | back[1]), pair);
        if (pair != 0x815C) {
            EXPECT_EQ(c, LibraryShiftJis(pair)) << std::hex << pair;
        }
    }
    // Every pair the C library reads in the JIS rows is in the table.
    size_t library = 0;
    for (unsigned lead = 0x81; lead <= 0xEF; ++lead)
        for (unsigned trail = 0x40; trail <= 0xFC; ++trail)
            if (trail != 0x7F && LibraryShiftJis(UInt16(lead << 8 | trail))) ++library;
    EXPECT_EQ(library, pairs.size());
}

TEST(MacJapanese, SingleBytesAndTheMacsChoices) {
    struct Case {
        std::vector<UInt8> bytes;
        UniChar character;
        bool writtenBack;  // the character is written as these bytes again
    } cases[] = {
        {{0x00}, 0x0000, true},
        {{'A'}, u'A', true},
        {{0x5C}, 0x00A5, true},    // the yen sign
        {{0x80}, 0x005C, true},    // the backslash
        {{0x7E}, 0x007E, true},    // the tilde, not the overline
        {{0xA0}, 0x00A0, true},
        {{0xA1}, 0xFF61, true},    // half-width katakana
        {{0xDF}, 0xFF9F, true},
        {{0xFD}, 0x00A9, true},
        {{0xFE}, 0x2122, true},
        {{0xFF}, 0x2026, false},   // read only: the ellipsis is written as 0x8163
        {{0x81, 0x63}, 0x2026, true},
        {{0x81, 0x5C}, 0x2014, true},  // EM DASH
        {{0x81, 0x60}, 0x301C, true},  // WAVE DASH
        {{0x81, 0x5F}, 0xFF3C, true},
        {{0x81, 0x7C}, 0x2212, true},
        {{0x82, 0xA0}, 0x3042, true},  // あ
        {{0x88, 0x9F}, 0x4E9C, true},  // 亜
        {{0xEA, 0xA4}, 0x7199, true},  // the last kanji
    };
    for (const Case& c : cases) {
        UniChar got = 0;
        ASSERT_EQ(TbxMacJapaneseDecodeCharacter(c.bytes.data(), c.bytes.size(), got), c.bytes.size());
        EXPECT_EQ(got, c.character) << std::hex << int(c.bytes[0]);
        UInt8 back[2] = {0, 0};
        size_t count = TbxMacJapaneseEncodeCharacter(c.character, back);
        EXPECT_EQ(count == c.bytes.size() && std::equal(back, back + count, c.bytes.begin()), c.writtenBack)
            << std::hex << c.character;
    }
}

TEST(MacJapanese, BytesWithoutACharacterAreRefusedOrShownAsReplacements) {
    UniChar c = 0;
    const UInt8 leadAtEnd[] = {0x82};
    const UInt8 unassigned[] = {0x85, 0x40};  // the Mac's own symbol rows are not held
    const UInt8 badTrail[] = {0x82, 0x20};
    const UInt8 userDefined[] = {0xF0, 0x40};
    EXPECT_EQ(TbxMacJapaneseDecodeCharacter(leadAtEnd, 1, c), 0u);
    EXPECT_EQ(TbxMacJapaneseDecodeCharacter(unassigned, 2, c), 0u);
    EXPECT_EQ(TbxMacJapaneseDecodeCharacter(badTrail, 2, c), 0u);
    EXPECT_EQ(TbxMacJapaneseDecodeCharacter(userDefined, 2, c), 0u);

    std::string utf8;
    EXPECT_FALSE(TbxUtf8FromMacJapanese(std::string("a\x82", 2), utf8));
    // For display nothing is refused: a bad pair is one replacement, a lead byte before ASCII leaves the ASCII.
    const UInt8 mixed[] = {0x85, 0x40, 'x', 0x82, ' ', 'y', 0x82};
    EXPECT_EQ(TbxUnicodeFromMacText(mixed, sizeof mixed, kTextEncodingMacJapanese), u"\uFFFDx\uFFFD y\uFFFD");
    EXPECT_EQ(TbxUnicodeFromMacText(mixed, sizeof mixed, 0), u"\u00D6@x\u00C7 y\u00C7");  // Mac Roman

    char32_t refused = 0;
    std::string bytes;
    EXPECT_FALSE(TbxMacJapaneseFromUtf8("caf\xC3\xA9", bytes, &refused));
    EXPECT_EQ(refused, U'\u00E9');
    EXPECT_FALSE(TbxMacJapaneseFromUtf8("\xF0\x9F\x98\x80", bytes, &refused));  // beyond the BMP
    EXPECT_EQ(refused, U'\U0001F600');
    EXPECT_FALSE(TbxMacJapaneseFromUtf8("\xE3\x81", bytes, &refused));  // cut short
    EXPECT_EQ(refused, U'\uFFFD');
}

TEST(MacJapanese, TextsConvertBothWays) {
    // "環境設定…" and "¥100\" as a Japanese system stores them.
    const std::string utf8 = "\xE7\x92\xB0\xE5\xA2\x83\xE8\xA8\xAD\xE5\xAE\x9A\xE2\x80\xA6 \xC2\xA5" "100\\";
    const std::string stored = "\x8A\xC2\x8B\xAB\x90\xDD\x92\xE8\x81\x63 \x5C" "100\x80";
    std::string bytes, back;
    ASSERT_TRUE(TbxMacJapaneseFromUtf8(utf8, bytes, nullptr));
    EXPECT_EQ(bytes, stored);
    ASSERT_TRUE(TbxUtf8FromMacJapanese(bytes, back));
    EXPECT_EQ(back, utf8);
}

TEST(SystemEncoding, FollowsTheLanguageOfTheLocaleVariables) {
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        TextEncoding expected;
    } cases[] = {
        {nullptr, nullptr, nullptr, 0},
        {nullptr, nullptr, "ja_JP.UTF-8", kTextEncodingMacJapanese},
        {nullptr, nullptr, "en_US.UTF-8", 0},
        {nullptr, "ja_JP.eucJP", "en_US.UTF-8", kTextEncodingMacJapanese},
        {"C", "ja_JP.UTF-8", "ja_JP.UTF-8", 0},  // LC_ALL wins
        {"", nullptr, "ja", kTextEncodingMacJapanese},  // an empty variable counts as unset
        {"ja_JP.UTF-8", nullptr, "en_US.UTF-8", kTextEncodingMacJapanese},
    };
    for (const Case& c : cases) {
        LocaleGuard guard;
        if (c.lcAll) ::setenv("LC_ALL", c.lcAll, 1);
        if (c.lcMessages) ::setenv("LC_MESSAGES", c.lcMessages, 1);
        if (c.lang) ::setenv("LANG", c.lang, 1);
        EXPECT_EQ(GetApplicationTextEncoding(), c.expected) << (c.lcAll ? c.lcAll : "-") << " "
                                                            << (c.lcMessages ? c.lcMessages : "-") << " "
                                                            << (c.lang ? c.lang : "-");
        EXPECT_EQ(TbxPreferredLanguage(), c.expected ? "Japanese" : "English");
        const UInt8 yen[] = {0x5C};
        EXPECT_EQ(TbxUnicodeFromSystemText(yen, 1), c.expected ? u"\u00A5" : u"\\");
        const UInt8 word[] = {0x83, 0x4C, 0x81, 0x5B, 0xA5};  // キー and a half-width middle dot
        EXPECT_EQ(TbxUtf8FromSystemText(word, sizeof word),
                  c.expected ? "\xE3\x82\xAD\xE3\x83\xBC\xEF\xBD\xA5" : "\xC3\x89L\xC3\x85[\xE2\x80\xA2");
    }
}

}  // namespace
