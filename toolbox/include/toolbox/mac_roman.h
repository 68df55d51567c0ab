// Mac Roman, the system's text encoding: bytes 0x00-0x7F are ASCII, the upper half maps to the characters of
// one fixed table (0xC6 is U+2206 INCREMENT, 0xF0 the Apple logo U+F8FF, 0xDB the euro sign).
#pragma once

#include <toolbox/types.h>

#include <string>
#include <string_view>

UniChar TbxMacRomanToUnicode(UInt8 byte);
// The Mac Roman byte of a character; false when the encoding cannot hold it.
bool TbxUnicodeToMacRoman(char32_t character, UInt8& byte);

std::string TbxUtf8FromMacRoman(std::string_view macRoman);
// Converts UTF-8 text; false for malformed UTF-8 (refused = U+FFFD) or a character Mac Roman cannot hold
// (refused = that character). refused may be null.
bool TbxMacRomanFromUtf8(std::string_view utf8, std::string& macRoman, char32_t* refused);
