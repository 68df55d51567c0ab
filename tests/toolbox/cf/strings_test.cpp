// CF strings: encodings, conversions out, formats, comparison, constants.
#include "cf_test_support.h"

#include "../text_encoding/locale_guard.h"

#include <cstring>

using namespace cftest;

TEST(CFString, MacRomanAgreesWithPythonForEveryByte) {
    // Python's mac_roman codec is an independent table; the Apple logo (0xF0) is in the private use area there too.
    std::string ours;
    for (int b = 0; b < 256; b++) {
        UInt8 byte = UInt8(b);
        Ref<CFStringRef> s(CFStringCreateWithBytes(nullptr, &byte, 1, kCFStringEncodingMacRoman, false));
        ASSERT_NE(s.get(), nullptr);
        ASSERT_EQ(CFStringGetLength(s), 1);
        ours += std::to_string(CFStringGetCharacterAtIndex(s, 0)) + " ";
        // and back to the same byte
        UInt8 back = 0;
        CFIndex used = 0;
        ASSERT_EQ(CFStringGetBytes(s, CFRangeMake(0, 1), kCFStringEncodingMacRoman, 0, false, &back, 1, &used), 1);
        EXPECT_EQ(back, byte);
    }
    std::string python = Python("print(' '.join(str(ord(bytes([b]).decode('mac_roman'))) for b in range(256)), end=' ')", {});
    EXPECT_EQ(ours, python);
}

TEST(CFString, DecodingRefusesInvalidInput) {
    const struct {
        const char* bytes;
        size_t length;
        CFStringEncoding encoding;
    } cases[] = {
        {"\xC3", 1, kCFStringEncodingUTF8},            // truncated sequence
        {"\xC0\xAF", 2, kCFStringEncodingUTF8},        // overlong
        {"\xED\xA0\x80", 3, kCFStringEncodingUTF8},    // encoded surrogate
        {"caf\xE9", 4, kCFStringEncodingASCII},        // high byte in ASCII
        {"abc", 3, kCFStringEncodingUnicode},          // odd UTF-16 length
    };
    for (auto& c : cases) {
        EXPECT_EQ(CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(c.bytes), CFIndex(c.length),
                                          c.encoding, false),
                  nullptr)
            << c.bytes;
    }
}

TEST(CFString, Utf16HonoursByteOrderMarkAsExternalRepresentation) {
    const UInt8 big[] = {0xFE, 0xFF, 0x00, 'A', 0x30, 0x42};
    const UInt8 little[] = {0xFF, 0xFE, 'A', 0x00, 0x42, 0x30};
    for (auto* bytes : {big, little}) {
        Ref<CFStringRef> s(CFStringCreateWithBytes(nullptr, bytes, 6, kCFStringEncodingUnicode, true));
        ASSERT_NE(s.get(), nullptr);
        EXPECT_EQ(Utf8(s), "A\xE3\x81\x82");
    }
}

TEST(CFString, GetBytesStopsOrSubstitutesAtUnconvertibleCharacters) {
    Ref<CFStringRef> s(Str("ab\xE2\x82\xAC\xE3\x81\x82" "c"));  // a b euro hiragana-a c
    UInt8 buffer[16] = {};
    CFIndex used = 0;
    // Mac Roman has the euro sign (0xDB) but not the hiragana: without a loss byte conversion stops there
    EXPECT_EQ(CFStringGetBytes(s, CFRangeMake(0, 5), kCFStringEncodingMacRoman, 0, false, buffer, 16, &used), 3);
    EXPECT_EQ(used, 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 3), "ab\xDB");
    EXPECT_EQ(CFStringGetBytes(s, CFRangeMake(0, 5), kCFStringEncodingMacRoman, '?', false, buffer, 16, &used), 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), size_t(used)), "ab\xDB?c");
    // a full buffer stops at a whole character; a NULL buffer only counts
    EXPECT_EQ(CFStringGetBytes(s, CFRangeMake(0, 5), kCFStringEncodingUTF8, 0, false, buffer, 4, &used), 2);
    EXPECT_EQ(used, 2);
    EXPECT_EQ(CFStringGetBytes(s, CFRangeMake(0, 5), kCFStringEncodingUTF8, 0, false, nullptr, 0, &used), 5);
    EXPECT_EQ(used, 9);
    // UTF-16 external representation starts with a byte-order mark in the host's order
    EXPECT_EQ(CFStringGetBytes(s, CFRangeMake(0, 1), kCFStringEncodingUnicode, 0, true, buffer, 16, &used), 1);
    ASSERT_EQ(used, 4);
    UniChar mark, a;
    std::memcpy(&mark, buffer, 2);
    std::memcpy(&a, buffer + 2, 2);
    EXPECT_EQ(mark, 0xFEFF);
    EXPECT_EQ(a, 'a');
}

TEST(CFString, PascalAndCStringConversionsFailRatherThanCut) {
    Ref<CFStringRef> fits(Str(std::string(255, 'x')));
    Ref<CFStringRef> tooLong(Str(std::string(256, 'x')));
    Ref<CFStringRef> noRoman(Str("\xE3\x81\x82"));
    Str255 p;
    EXPECT_TRUE(CFStringGetPascalString(fits, p, 256, kCFStringEncodingMacRoman));
    EXPECT_EQ(p[0], 255);
    EXPECT_FALSE(CFStringGetPascalString(tooLong, p, 256, kCFStringEncodingMacRoman));
    EXPECT_FALSE(CFStringGetPascalString(noRoman, p, 256, kCFStringEncodingMacRoman));
    char c[4];
    Ref<CFStringRef> three(Str("abc"));
    EXPECT_TRUE(CFStringGetCString(three, c, 4, kCFStringEncodingASCII));
    EXPECT_STREQ(c, "abc");
    EXPECT_FALSE(CFStringGetCString(three, c, 3, kCFStringEncodingASCII));
    // round trip of a Pascal string in the system encoding, which is Mac Roman for an English user
    LocaleGuard english("en_US.UTF-8");
    const unsigned char roman[] = {4, 'c', 'a', 'f', 0x8E};
    Ref<CFStringRef> cafe(CFStringCreateWithPascalString(nullptr, roman, CFStringGetSystemEncoding()));
    EXPECT_EQ(Utf8(cafe), "caf\xC3\xA9");
}

TEST(CFString, FormatsUsedByTheSystem) {
    LocaleGuard english("en_US.UTF-8");  // %s reads its bytes in the system encoding: Mac Roman in English
    // the error text: "%d," per entry, then "\r%@" to join it to a message
    Ref<CFMutableStringRef> text(CFStringCreateMutableCopy(nullptr, 0, CFSTR("Header ")));
    for (int code : {2052, -43}) CFStringAppendFormat(text, nullptr, CFSTR("%d,"), code);
    Ref<CFMutableStringRef> message(CFStringCreateMutableCopy(nullptr, 0, CFSTR("Failed")));
    CFStringAppendFormat(message, nullptr, CFSTR("\r%@"), text.get());
    EXPECT_EQ(Utf8(message), "Failed\rHeader 2052,-43,");

    int sevenValue = 7;
    Ref<CFNumberRef> seven(CFNumberCreate(nullptr, kCFNumberIntType, &sevenValue));
    Ref<CFStringRef> all(CFStringCreateWithFormat(
        nullptr, nullptr, CFSTR("%@|%@|%s|%u|%x|%ld|%c|%%|%5d|%-3s|%.2f|%@"), CFSTR("str"), seven.get(), "c\x8E", 4000000000u,
        255u, -9000000000L, 'A', 42, "ab", 1.005, nullptr));
    EXPECT_EQ(Utf8(all), "str|7|c\xC3\xA9|4000000000|ff|-9000000000|A|%|   42|ab |1.00|(null)");
}

TEST(CFString, CompareFindAndSplit) {
    EXPECT_EQ(CFStringCompare(CFSTR("abc"), CFSTR("ABD"), kCFCompareCaseInsensitive), kCFCompareLessThan);
    EXPECT_EQ(CFStringCompare(CFSTR("abc"), CFSTR("ABC"), 0), kCFCompareGreaterThan);
    EXPECT_EQ(CFStringCompare(CFSTR("v10"), CFSTR("v9"), kCFCompareNumerically), kCFCompareGreaterThan);
    EXPECT_EQ(CFStringCompare(CFSTR("v10"), CFSTR("v9"), 0), kCFCompareLessThan);
    CFRange r = CFStringFind(CFSTR("a.b.c"), CFSTR("."), kCFCompareBackwards);
    EXPECT_EQ(r.location, 3);
    EXPECT_EQ(CFStringFind(CFSTR("abc"), CFSTR("x"), 0).location, kCFNotFound);
    Ref<CFArrayRef> parts(CFStringCreateArrayBySeparatingStrings(nullptr, CFSTR("a,,b"), CFSTR(",")));
    ASSERT_EQ(CFArrayGetCount(parts), 3);
    Ref<CFStringRef> joined(CFStringCreateByCombiningStrings(nullptr, parts, CFSTR("+")));
    EXPECT_EQ(Utf8(joined), "a++b");
    EXPECT_EQ(CFStringGetIntValue(CFSTR(" -42abc")), -42);
}

TEST(CFString, ConstantsAreSharedAndImmortalCopiesAreIndependent) {
    EXPECT_EQ(CFSTR("same"), CFSTR("same"));
    CFRelease(CFSTR("same"));  // harmless
    EXPECT_EQ(Utf8(CFSTR("same")), "same");
    Ref<CFMutableStringRef> m(CFStringCreateMutableCopy(nullptr, 0, CFSTR("x")));
    Ref<CFStringRef> copy(CFStringCreateCopy(nullptr, m));
    CFStringAppend(m, CFSTR("y"));
    EXPECT_EQ(Utf8(copy), "x");
    EXPECT_EQ(Utf8(m), "xy");
    Ref<CFStringRef> immutable(Str("z"));
    Ref<CFStringRef> same(CFStringCreateCopy(nullptr, immutable));
    EXPECT_EQ(same.get(), immutable.get());
    EXPECT_EQ(CFGetRetainCount(immutable), 2);
    EXPECT_TRUE(CFEqual(CFSTR("z"), immutable));
    EXPECT_EQ(CFHash(CFSTR("z")), CFHash(immutable));
}
