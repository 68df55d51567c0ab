// MacJapanese <-> Unicode over the tables made at build time (mac_japanese_table.inc).
#include <toolbox/text_encoding.h>

#include <algorithm>
#include <iterator>

namespace {

#include "mac_japanese_table.inc"

// Trail bytes run from 0x40 to 0xFC without 0x7F, which gives 188 values, the column count of
// kMacJapanesePairs.
bool isTrailByte(UInt8 b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

UniChar pairCharacter(UInt8 lead, UInt8 trail) {
    if (!TbxMacJapaneseIsLeadByte(lead) || !isTrailByte(trail)) return 0;
    // Rows 0 to 30 are the lead bytes 0x81–0x9F and rows 31 to 59 are 0xE0–0xFC. Columns skip
    // 0x7F, so the pair 0x88 0x9F lands in row 7, column 94. A table entry of 0 means the pair has
    // no character, and that same 0 is the failure return.
    size_t row = lead <= 0x9F ? size_t(lead - 0x81) : size_t(lead - 0xE0 + 31);
    size_t column = trail < 0x7F ? size_t(trail - 0x40) : size_t(trail - 0x41);
    return kMacJapanesePairs[row][column];
}

// Appends one UTF-8 sequence to out.
void appendUtf8(std::string& out, char32_t c) {
    // Emits one to three bytes, which covers the 16-bit UniChar values that the only caller here
    // passes.
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

// The next UTF-8 character of text at i (moving i on); U+FFFD for malformed input.
char32_t nextUtf8(std::string_view text, size_t& i) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
    // An unknown lead byte, or a sequence cut off by the end of text, moves i to the end, so the
    // caller's loop stops after this U+FFFD.
    if (length == 0 || i + length > text.size()) {
        i = text.size();
        return 0xFFFD;
    }
    char32_t c = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
    for (size_t k = 1; k < length; ++k) {
        unsigned char next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) {
            i = text.size();
            return 0xFFFD;
        }
        c = (c << 6) | (next & 0x3F);
    }
    // Indexed by sequence length. It rejects overlong forms such as C0 80, which decodes to 0,
    // below the minimum 0x80. Values past U+10FFFF and surrogates are rejected as well.
    static const char32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    i += length;
    if (c < kSmallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        i = text.size();
        return 0xFFFD;
    }
    return c;
}

}  // namespace

bool TbxMacJapaneseIsLeadByte(UInt8 byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }

size_t TbxMacJapaneseDecodeCharacter(const UInt8* bytes, size_t length, UniChar& character) {
    // Returns the number of bytes consumed, with 0 meaning nothing decodable at the start.
    // character is written only on success.
    if (!bytes || length == 0) return 0;
    UInt8 first = bytes[0];
    if (!TbxMacJapaneseIsLeadByte(first)) {
        // 0xFFFF in the single-byte table marks a byte without a character.
        if (kMacJapaneseSingle[first] == 0xFFFF) return 0;
        character = kMacJapaneseSingle[first];
        return 1;
    }
    // A lead byte as the last byte is a cut-off pair and fails; it is not read on its own.
    if (length < 2) return 0;
    UniChar c = pairCharacter(first, bytes[1]);
    if (c == 0) return 0;
    character = c;
    return 2;
}

size_t TbxMacJapaneseEncodeCharacter(char32_t character, UInt8 bytes[2]) {
    // ASCII maps to itself except 0x5C, which the single-byte table holds as the yen sign.
    // Backslash and every other character are looked up in kMacJapaneseReverse.
    if (character < 0x80 && character != 0x5C) {
        bytes[0] = UInt8(character);
        return 1;
    }
    // The binary search needs kMacJapaneseReverse sorted by character, which the generator
    // guarantees by writing it from an ordered map.
    auto found = std::lower_bound(std::begin(kMacJapaneseReverse), std::end(kMacJapaneseReverse), character,
                                  [](const UInt32(&entry)[2], char32_t c) { return entry[0] < c; });
    if (found == std::end(kMacJapaneseReverse) || (*found)[0] != character) return 0;
    UInt32 code = (*found)[1];
    // Codes up to 0xFF are single bytes. Larger codes are pairs with the lead byte high, so 0x8163
    // gives 0x81 then 0x63.
    if (code <= 0xFF) {
        bytes[0] = UInt8(code);
        return 1;
    }
    bytes[0] = UInt8(code >> 8);
    bytes[1] = UInt8(code);
    return 2;
}

std::vector<UInt16> TbxMacJapaneseDoubleBytes() {
    std::vector<UInt16> pairs;
    pairs.reserve(kMacJapanesePairCount);
    // Applies the inverse of pairCharacter's index mapping, so the codes come out ordered by lead
    // byte, then by trail byte.
    for (size_t row = 0; row < 60; ++row) {
        UInt8 lead = UInt8(row < 31 ? 0x81 + row : 0xE0 + row - 31);
        for (size_t column = 0; column < 188; ++column) {
            if (kMacJapanesePairs[row][column] == 0) continue;
            UInt8 trail = UInt8(column < 63 ? 0x40 + column : 0x41 + column);
            pairs.push_back(UInt16(lead << 8 | trail));
        }
    }
    return pairs;
}

bool TbxUtf8FromMacJapanese(std::string_view macJapanese, std::string& utf8) {
    utf8.clear();
    const UInt8* bytes = reinterpret_cast<const UInt8*>(macJapanese.data());
    size_t i = 0;
    while (i < macJapanese.size()) {
        UniChar c = 0;
        size_t used = TbxMacJapaneseDecodeCharacter(bytes + i, macJapanese.size() - i, c);
        // Stops at the first undecodable byte, and utf8 keeps what was converted before it.
        if (used == 0) return false;
        appendUtf8(utf8, c);
        i += used;
    }
    return true;
}

bool TbxMacJapaneseFromUtf8(std::string_view utf8, std::string& macJapanese, char32_t* refused) {
    macJapanese.clear();
    size_t i = 0;
    while (i < utf8.size()) {
        char32_t c = nextUtf8(utf8, i);
        UInt8 bytes[2];
        // Malformed UTF-8 arrives as U+FFFD and is refused here, so a genuine U+FFFD in the input
        // is refused too; refused then receives 0xFFFD.
        size_t count = c == 0xFFFD ? 0 : TbxMacJapaneseEncodeCharacter(c, bytes);
        if (count == 0) {
            if (refused) *refused = c;
            return false;
        }
        macJapanese.append(reinterpret_cast<const char*>(bytes), count);
    }
    return true;
}
