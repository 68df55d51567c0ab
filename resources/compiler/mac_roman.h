// Conversions between UTF-8 (resource sources, terminals) and Mac Roman (what resources store).
#pragma once

#include <string>

// Converts UTF-8 text to Mac Roman; false with the first character it cannot hold (U+FFFD for bad UTF-8).
bool MacRomanFromUtf8(const std::string& utf8, std::string& macRoman, char32_t& refused);
std::string Utf8FromMacRoman(const std::string& macRoman);
