// Text encodings of CF strings: Mac Roman and MacJapanese (the system encodings), NeXTSTEP (old-style
// property-list escapes), ISO Latin 1, ASCII, UTF-8 and UTF-16.
#include "runtime.h"
#include "string_encoding.h"

#include <toolbox/text_encoding.h>

#include <bit>
#include <cstring>

namespace {

// Unicode of the NeXTSTEP characters 0x80..0xFF (0xFE and 0xFF are undefined).
const UniChar kNextStepHigh[128] = {
    0x00A0, 0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD,
    0x00CE, 0x00CF, 0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD,
    0x00DE, 0x00B5, 0x00D7, 0x00F7, 0x00A9, 0x00A1, 0x00A2, 0x00A3, 0x2044, 0x00A5, 0x0192, 0x00A7, 0x00A4, 0x2019,
    0x201C, 0x00AB, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x00AE, 0x2013, 0x2020, 0x2021, 0x00B7, 0x00A6, 0x00B6, 0x2022,
    0x201A, 0x201E, 0x201D, 0x00BB, 0x2026, 0x2030, 0x00AC, 0x00BF, 0x00B9, 0x02CB, 0x00B4, 0x02C6, 0x02DC, 0x00AF,
    0x02D8, 0x02D9, 0x00A8, 0x00B2, 0x02DA, 0x00B8, 0x00B3, 0x02DD, 0x02DB, 0x02C7, 0x2014, 0x00B1, 0x00BC, 0x00BD,
    0x00BE, 0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00C6,
    0x00ED, 0x00AA, 0x00EE, 0x00EF, 0x00F0, 0x00F1, 0x0141, 0x00D8, 0x0152, 0x00BA, 0x00F2, 0x00F3, 0x00F4, 0x00F5,
    0x00F6, 0x00E6, 0x00F9, 0x00FA, 0x00FB, 0x0131, 0x00FC, 0x00FD, 0x0142, 0x00F8, 0x0153, 0x00DF, 0x00FE, 0x00FF,
    0xFFFD, 0xFFFD,
};

// Together with the next function, this classifies a UTF-16 unit as the first or second half of a
// surrogate pair. TbxEncodeCharacter uses them to refuse unpaired halves or to join pairs.
bool isHighSurrogate(UniChar c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(UniChar c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Appends a code point as one UTF-16 unit when it is below 0x10000, otherwise as a surrogate pair.
// For example, 0x1F600 minus 0x10000 is 0xF600: its top ten bits 0x3D give 0xD83D and its low ten
// bits 0x200 give 0xDE00. Callers must pass no more than 0x10FFFF, which TbxDecodeUTF8 checks
// before calling.
void appendCodePoint(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(char16_t(cp));
    } else {
        cp -= 0x10000;
        out.push_back(char16_t(0xD800 + (cp >> 10)));
        out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    }
}

// Appends the units of a UTF-16 byte run to out and fails on an odd byte count. With honourMark, a
// leading FE FF or FF FE mark overrides bigEndian and is skipped, so FF FE 41 00 yields the single
// unit 0x0041. Without it, a mark stays as an ordinary unit. Surrogates are copied as they are,
// paired or not.
bool decodeUTF16(const UInt8* bytes, size_t length, bool bigEndian, bool honourMark, std::u16string& out) {
    if (length % 2) return false;
    size_t i = 0;
    if (honourMark && length >= 2) {
        if (bytes[0] == 0xFE && bytes[1] == 0xFF) bigEndian = true, i = 2;
        else if (bytes[0] == 0xFF && bytes[1] == 0xFE) bigEndian = false, i = 2;
    }
    out.reserve(out.size() + (length - i) / 2);
    for (; i < length; i += 2)
        out.push_back(bigEndian ? char16_t(bytes[i] << 8 | bytes[i + 1]) : char16_t(bytes[i + 1] << 8 | bytes[i]));
    return true;
}

}  // namespace

// Bytes below 0x80 map to themselves; the rest index the table, where 0xFE and 0xFF give U+FFFD.
UniChar TbxNextStepToUnicode(UInt8 byte) { return byte < 0x80 ? byte : kNextStepHigh[byte - 0x80]; }

// Decodes strict UTF-8 and appends to out. On false, out keeps whatever was decoded before the bad
// sequence. Reserving length units is enough because every byte yields at most one unit and a
// four-byte sequence yields two.
bool TbxDecodeUTF8(const UInt8* bytes, size_t length, std::u16string& out) {
    out.reserve(out.size() + length);
    size_t i = 0;
    while (i < length) {
        UInt8 b = bytes[i];
        if (b < 0x80) {
            out.push_back(b);
            i++;
            continue;
        }
        int extra;
        char32_t cp, min;
        // The lead byte sets how many continuation bytes follow, its payload bits, and the
        // smallest code point that length may carry. Lead bytes 0x80..0xBF and 0xF8..0xFF match no
        // case and are rejected.
        if ((b & 0xE0) == 0xC0) extra = 1, cp = b & 0x1F, min = 0x80;
        else if ((b & 0xF0) == 0xE0) extra = 2, cp = b & 0x0F, min = 0x800;
        else if ((b & 0xF8) == 0xF0) extra = 3, cp = b & 0x07, min = 0x10000;
        else return false;
        // All continuation bytes must lie inside the buffer, so a sequence cut off at the end
        // fails instead of reading past it.
        if (i + size_t(extra) >= length) return false;
        for (int k = 1; k <= extra; k++) {
            UInt8 c = bytes[i + size_t(k)];
            if ((c & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82, then
            // 0x20AC.
            cp = cp << 6 | (c & 0x3F);
        }
        // Rejects overlong forms (C0 80 gives 0, below the two-byte minimum 0x80), values past
        // U+10FFFF and encoded surrogates.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        appendCodePoint(out, cp);
        i += size_t(extra) + 1;
    }
    return true;
}

// Never fails: a unit that TbxEncodeCharacter refuses is written as EF BF BD and the loop goes on.
std::string TbxEncodeUTF8(const std::u16string& units) {
    std::string out;
    out.reserve(units.size());
    for (size_t i = 0; i < units.size(); i++) {
        UInt8 buffer[4];
        size_t n = 0;
        // For a pair, TbxEncodeCharacter advances i to the low surrogate, and the loop's i++ then
        // steps past it.
        if (!TbxEncodeCharacter(units, i, kCFStringEncodingUTF8, buffer, n)) {
            out += "\xEF\xBF\xBD";  // a lone surrogate
            continue;
        }
        out.append(reinterpret_cast<const char*>(buffer), n);
    }
    return out;
}

// Appends the decoded units to out without clearing it first. It returns false for an encoding not
// listed here or for invalid input, and out may then hold a partial result. external marks bytes
// from outside the program; only then is a UTF-8 or UTF-16 byte-order mark honoured.
bool TbxDecodeBytes(const UInt8* bytes, size_t length, CFStringEncoding encoding, bool external, std::u16string& out) {
    switch (encoding) {
        case kCFStringEncodingMacRoman:
            for (size_t i = 0; i < length; i++) out.push_back(TbxMacRomanToUnicode(bytes[i]));
            return true;
        case kCFStringEncodingMacJapanese:
            for (size_t i = 0; i < length;) {
                UniChar c = 0;
                // A return of 0 means the bytes at i do not start a valid MacJapanese character.
                size_t used = TbxMacJapaneseDecodeCharacter(bytes + i, length - i, c);
                if (used == 0) return false;
                out.push_back(c);
                i += used;
            }
            return true;
        case kCFStringEncodingNextStepLatin:
            for (size_t i = 0; i < length; i++) out.push_back(TbxNextStepToUnicode(bytes[i]));
            return true;
        case kCFStringEncodingISOLatin1:
            // ISO Latin 1 equals the first 256 code points, so each byte is its own unit.
            for (size_t i = 0; i < length; i++) out.push_back(bytes[i]);
            return true;
        case kCFStringEncodingASCII:
            for (size_t i = 0; i < length; i++) {
                if (bytes[i] >= 0x80) return false;
                out.push_back(bytes[i]);
            }
            return true;
        case kCFStringEncodingUTF8:
            // The mark EF BB BF is dropped rather than decoded to U+FEFF.
            if (external && length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
                bytes += 3;
                length -= 3;
            }
            return TbxDecodeUTF8(bytes, length, out);
        case kCFStringEncodingUnicode:
            // Uses native byte order unless an external buffer starts with a mark.
            return decodeUTF16(bytes, length, std::endian::native == std::endian::big, external, out);
        case kCFStringEncodingUTF16BE:
            // The explicit-order forms never look for a mark, so a leading mark stays in the text
            // as U+FEFF.
            return decodeUTF16(bytes, length, true, false, out);
        case kCFStringEncodingUTF16LE:
            return decodeUTF16(bytes, length, false, false, out);
        default:
            return false;
    }
}

// Reads units[index], so index must be in range. count and out mean something only on true, since
// several branches write them before the check.
bool TbxEncodeCharacter(const std::u16string& units, size_t& index, CFStringEncoding encoding, UInt8* out,
                        size_t& count) {
    UniChar c = units[index];
    switch (encoding) {
        case kCFStringEncodingMacRoman:
            count = 1;
            return TbxUnicodeToMacRoman(c, out[0]);
        case kCFStringEncodingMacJapanese:
            // Surrogates are refused before the lookup, and a count of 0 from the encoder means
            // the character has no MacJapanese form.
            count = isHighSurrogate(c) || isLowSurrogate(c) ? 0 : TbxMacJapaneseEncodeCharacter(c, out);
            return count != 0;
        case kCFStringEncodingISOLatin1:
            count = 1;
            out[0] = UInt8(c);
            return c < 0x100;
        case kCFStringEncodingNextStepLatin:
            count = 1;
            if (c < 0x80) {
                out[0] = UInt8(c);
                return true;
            }
            // Searches the table linearly for the inverse mapping. Only the first 126 entries are
            // searched, so U+FFFD, the filler for 0xFE and 0xFF, never encodes as either byte.
            for (int i = 0; i < 126; i++) {
                if (kNextStepHigh[i] == c) {
                    out[0] = UInt8(0x80 + i);
                    return true;
                }
            }
            return false;
        case kCFStringEncodingASCII:
            count = 1;
            out[0] = UInt8(c);
            return c < 0x80;
        case kCFStringEncodingUTF8: {
            char32_t cp = c;
            if (isHighSurrogate(c)) {
                if (index + 1 >= units.size() || !isLowSurrogate(units[index + 1])) return false;
                // Joins the pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                cp = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (units[index + 1] - 0xDC00);
            } else if (isLowSurrogate(c)) {
                // A low surrogate not preceded by a high one cannot be encoded.
                return false;
            }
            if (cp < 0x80) {
                out[0] = UInt8(cp);
                count = 1;
            } else if (cp < 0x800) {
                out[0] = UInt8(0xC0 | cp >> 6);
                out[1] = UInt8(0x80 | (cp & 0x3F));
                count = 2;
            } else if (cp < 0x10000) {
                out[0] = UInt8(0xE0 | cp >> 12);
                out[1] = UInt8(0x80 | (cp >> 6 & 0x3F));
                out[2] = UInt8(0x80 | (cp & 0x3F));
                count = 3;
            } else {
                // Only a joined pair reaches this branch, because a single unit is always below
                // 0x10000.
                out[0] = UInt8(0xF0 | cp >> 18);
                out[1] = UInt8(0x80 | (cp >> 12 & 0x3F));
                out[2] = UInt8(0x80 | (cp >> 6 & 0x3F));
                out[3] = UInt8(0x80 | (cp & 0x3F));
                count = 4;
                index++;  // the low surrogate went with it
            }
            return true;
        }
        // Each UTF-16 unit is written as is, surrogates included, so a pair takes two calls.
        // kCFStringEncodingUnicode uses native order and writes no byte-order mark.
        case kCFStringEncodingUnicode:
        case kCFStringEncodingUTF16BE:
        case kCFStringEncodingUTF16LE: {
            bool big = encoding == kCFStringEncodingUTF16BE ||
                       (encoding == kCFStringEncodingUnicode && std::endian::native == std::endian::big);
            out[big ? 0 : 1] = UInt8(c >> 8);
            out[big ? 1 : 0] = UInt8(c);
            count = 2;
            return true;
        }
        default:
            return false;
    }
}

// Lists the same nine encodings that TbxEncodeCharacter and TbxDecodeBytes handle.
bool TbxEncodingKnown(CFStringEncoding encoding) {
    switch (encoding) {
        case kCFStringEncodingMacRoman:
        case kCFStringEncodingMacJapanese:
        case kCFStringEncodingISOLatin1:
        case kCFStringEncodingNextStepLatin:
        case kCFStringEncodingASCII:
        case kCFStringEncodingUTF8:
        case kCFStringEncodingUnicode:
        case kCFStringEncodingUTF16BE:
        case kCFStringEncodingUTF16LE:
            return true;
        default:
            return false;
    }
}
