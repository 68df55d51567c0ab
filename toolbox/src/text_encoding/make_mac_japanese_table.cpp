// make_mac_japanese_table: writes the MacJapanese <-> Unicode tables as C++ source at build time.
//
// The JIS X 0208 characters come from the C library's Shift-JIS converter (iconv "SHIFT_JIS"); the Mac's own
// choices where the two differ are applied on top (listed below). The tool checks the result before writing it:
// every character once, the JIS X 0208 count, and no byte pair outside the rows the Mac assigns to JIS X 0208.
//
//   make_mac_japanese_table OUTPUT.inc
#include <iconv.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The single bytes where the Mac differs from the C library's Shift-JIS (or where the latter has nothing).
// 0xFF is the ellipsis only when reading: the ellipsis is written as its byte pair 0x8163.
const std::map<int, char16_t> kMacSingleBytes = {
    {0x7E, u'\x007E'},  // TILDE (the library reads OVERLINE)
    {0x80, u'\x005C'},  // REVERSE SOLIDUS (0x5C is the yen sign)
    {0xA0, u'\x00A0'},  // NO-BREAK SPACE
    {0xFD, u'\x00A9'},  // COPYRIGHT SIGN
    {0xFE, u'\x2122'},  // TRADE MARK SIGN
    {0xFF, u'\x2026'},  // HORIZONTAL ELLIPSIS (read only)
};
const int kReadOnlySingleByte = 0xFF;

// The byte pairs where the Mac's table differs from the C library's.
const std::map<int, char16_t> kMacDoubleBytes = {
    {0x815C, u'\x2014'},  // EM DASH (the library reads HORIZONTAL BAR)
};

const size_t kJisX0208Characters = 6879;

bool isLeadByte(int b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool isTrailByte(int b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }
int leadIndex(int b) { return b <= 0x9F ? b - 0x81 : b - 0xE0 + 31; }

// The one UTF-16 unit the converter gives for the bytes; 0 when it gives an error or more than one unit.
char16_t convert(iconv_t converter, const unsigned char* bytes, size_t count) {
    char in[2] = {char(bytes[0]), count > 1 ? char(bytes[1]) : '\0'};
    char out[8];
    char* inPtr = in;
    char* outPtr = out;
    size_t inLeft = count, outLeft = sizeof out;
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    if (iconv(converter, &inPtr, &inLeft, &outPtr, &outLeft) == size_t(-1) || inLeft != 0) return 0;
    if (sizeof out - outLeft != 2) return 0;
    return char16_t((unsigned char)out[0] << 8 | (unsigned char)out[1]);
}

std::string hex(unsigned value, int digits) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%0*X", digits, value);
    return buffer;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_mac_japanese_table OUTPUT.inc\n");
        return 2;
    }
    iconv_t converter = iconv_open("UTF-16BE", "SHIFT_JIS");
    if (converter == iconv_t(-1)) {
        std::fprintf(stderr, "make_mac_japanese_table: the C library has no SHIFT_JIS converter\n");
        return 1;
    }
    // Single bytes: 0xFFFF marks lead bytes and bytes without a character.
    std::vector<char16_t> single(256, u'\xFFFF');
    for (int b = 0; b < 256; ++b) {
        if (isLeadByte(b)) continue;
        unsigned char byte = (unsigned char)b;
        if (b < 0x80 && b != 0x5C) {
            single[size_t(b)] = char16_t(b);  // ASCII (NUL included)
            continue;
        }
        char16_t c = convert(converter, &byte, 1);  // 0x5C: the yen sign, as on the Mac
        if (c) single[size_t(b)] = c;
    }
    for (auto [b, c] : kMacSingleBytes) single[size_t(b)] = c;

    // Byte pairs: 60 lead bytes x 188 trail bytes (0x40-0xFC without 0x7F); 0 marks no character.
    std::vector<char16_t> pairs(60 * 188, 0);
    std::map<char16_t, unsigned> reverse;  // character -> bytes (one byte or a pair)
    std::vector<std::string> problems;
    for (int b = 0; b < 256; ++b) {
        char16_t c = single[size_t(b)];
        if (c != u'\xFFFF' && !(b < 0x80 && c == char16_t(b)) && b != kReadOnlySingleByte) reverse[c] = unsigned(b);
    }
    size_t held = 0;
    for (int lead = 0; lead < 256; ++lead) {
        if (!isLeadByte(lead)) continue;
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
            if (!isTrailByte(trail)) continue;
            unsigned code = unsigned(lead << 8 | trail);
            unsigned char bytes[2] = {(unsigned char)lead, (unsigned char)trail};
            char16_t c = convert(converter, bytes, 2);
            if (auto mac = kMacDoubleBytes.find(int(code)); mac != kMacDoubleBytes.end()) c = mac->second;
            if (!c) continue;
            bool jisRows = (lead >= 0x81 && lead <= 0x84) || (lead >= 0x88 && lead <= 0xEA);
            if (!jisRows) problems.push_back("pair " + hex(code, 4) + " lies outside the JIS X 0208 rows");
            if (c >= 0xD800 && c <= 0xDFFF) problems.push_back("pair " + hex(code, 4) + " gives a surrogate");
            if (!reverse.emplace(c, code).second)
                problems.push_back("character " + hex(c, 4) + " has two byte sequences");
            pairs[size_t(leadIndex(lead) * 188 + (trail < 0x7F ? trail - 0x40 : trail - 0x41))] = c;
            ++held;
        }
    }
    iconv_close(converter);
    for (int b = 0; b < 0x80; ++b)
        if (b != 0x5C && reverse.count(char16_t(b))) problems.push_back("ASCII " + hex(unsigned(b), 2) + " is written otherwise");
    if (held != kJisX0208Characters)
        problems.push_back(std::to_string(held) + " pairs, not the " + std::to_string(kJisX0208Characters) +
                           " characters of JIS X 0208");
    if (!problems.empty()) {
        for (auto& p : problems) std::fprintf(stderr, "make_mac_japanese_table: %s\n", p.c_str());
        return 1;
    }

    std::ostringstream out;
    out << "// Generated by make_mac_japanese_table from the C library's SHIFT_JIS converter and the Mac's own\n"
           "// choices. Do not edit.\n\n";
    out << "// Single bytes (0xFFFF: a lead byte).\nconst UniChar kMacJapaneseSingle[256] = {";
    for (size_t i = 0; i < single.size(); ++i) out << (i % 12 ? " " : "\n    ") << hex(single[i], 4) << ",";
    out << "\n};\n\n";
    out << "// Byte pairs by lead byte (0x81-0x9F, 0xE0-0xFC) and trail byte (0x40-0xFC without 0x7F); 0: none.\n";
    out << "const UniChar kMacJapanesePairs[60][188] = {";
    for (size_t lead = 0; lead < 60; ++lead) {
        out << "\n    {";
        for (size_t t = 0; t < 188; ++t) out << (t % 12 ? " " : "\n        ") << hex(pairs[lead * 188 + t], 4) << ",";
        out << "\n    },";
    }
    out << "\n};\n\n";
    out << "// Characters not written as their own ASCII byte, with their bytes (one byte, or a pair with the lead\n"
           "// byte high), by character.\n";
    out << "const UInt32 kMacJapaneseReverse[" << reverse.size() << "][2] = {";
    size_t n = 0;
    for (auto [c, code] : reverse) out << (n++ % 6 ? " " : "\n    ") << "{" << hex(c, 4) << ", " << hex(code, 4) << "},";
    out << "\n};\n";
    out << "const size_t kMacJapanesePairCount = " << held << ";\n";

    std::string temporary = std::string(argv[1]) + ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << out.str();
        if (!file.flush()) {
            std::fprintf(stderr, "make_mac_japanese_table: %s cannot be written\n", temporary.c_str());
            return 1;
        }
    }
    if (std::rename(temporary.c_str(), argv[1]) != 0) {
        std::fprintf(stderr, "make_mac_japanese_table: %s cannot be written\n", argv[1]);
        return 1;
    }
    return 0;
}
