// Text encodings of the system: which classic encoding Str255s and C strings are in, and MacJapanese.
//
// The system encoding follows the user's language, as on a Mac installed in that language: Japanese (LC_ALL,
// else LC_MESSAGES, else LANG starting with "ja") gives MacJapanese, anything else Mac Roman (mac_roman.h).
// The resource texts of a Japanese localisation are stored in MacJapanese, so Str255s are read in it while the
// Japanese language is in use.
//
// MacJapanese is the Mac's Shift-JIS: bytes 0x00-0x7F are ASCII except 0x5C, the yen sign (the backslash is
// 0x80); 0xA0 is the no-break space, 0xA1-0xDF the half-width katakana, 0xFD (c) 0xFE (TM) 0xFF the ellipsis
// (read only: the ellipsis is written as the double-byte 0x8163); 0x81-0x9F and 0xE0-0xFC lead a byte pair. The
// pairs held are the JIS X 0208 characters (rows 0x81-0x84 and 0x88-0xEA), with the Mac's choices where
// mappings differ (0x815C is U+2014 EM DASH, 0x8160 the wave dash U+301C, 0x815F U+FF3C, 0x8161 U+2016,
// 0x817C U+2212, 0x8191/0x8192 U+00A2/U+00A3, 0x81CA U+00AC). The Mac's own extensions (the symbol rows
// 0x85-0x86, vertical forms 0xEB-0xED, user-defined 0xF0-0xFC) are not held: such pairs do not convert.
#pragma once

#include <toolbox/types.h>

#include <string>
#include <string_view>
#include <vector>

// The classic encodings the system knows (the values of the Text Encoding Converter's base encodings).
typedef UInt32 TextEncoding;
enum : TextEncoding {
    kTextEncodingMacRoman = 0,
    kTextEncodingMacJapanese = 1,
    kTextEncodingUnknown = 0xFFFF,  // "no hint" in the File Manager's calls
};

// The encoding of the application's resource texts and Str255s (file names in FSSpecs included):
// kTextEncodingMacJapanese (1) when the preferred language is Japanese, else kTextEncodingMacRoman (0). Read from the environment at every call.
TextEncoding GetApplicationTextEncoding();

// ---- Platform-layer helpers (not Carbon calls) ----

// The user's preferred language from the locale variables (the first of LC_ALL, LC_MESSAGES, LANG that is set
// and not empty): "Japanese" for a value starting with "ja", else "English".
std::string TbxPreferredLanguage();

// MacJapanese, one character at a time. Decoding reads the character starting at bytes[0] (length > 0) and
// returns how many bytes it used (1 or 2), or 0 when the bytes are not a character the table holds (a lead
// byte at the end, a pair without a character). Encoding writes 1 or 2 bytes and returns their count, or 0
// when MacJapanese cannot hold the character.
size_t TbxMacJapaneseDecodeCharacter(const UInt8* bytes, size_t length, UniChar& character);
size_t TbxMacJapaneseEncodeCharacter(char32_t character, UInt8 bytes[2]);
bool TbxMacJapaneseIsLeadByte(UInt8 byte);
// Every byte pair the table holds, lead byte high, in byte order (each converts to a character and back).
std::vector<UInt16> TbxMacJapaneseDoubleBytes();

// Whole texts. Strict conversions fail (false) on bytes or characters the encoding cannot hold; refused (may be
// null) then gets the character (U+FFFD for malformed input).
bool TbxUtf8FromMacJapanese(std::string_view macJapanese, std::string& utf8);
bool TbxMacJapaneseFromUtf8(std::string_view utf8, std::string& macJapanese, char32_t* refused);

// Text of a classic encoding (Mac Roman or MacJapanese) as UTF-16 for drawing and showing: bytes that are not a
// character become U+FFFD and decoding goes on, so nothing is ever refused.
std::u16string TbxUnicodeFromMacText(const UInt8* bytes, size_t length, TextEncoding encoding);
// The same in the application's text encoding, as UTF-16 or as UTF-8 (for the FreeType text of widgets, menus,
// window titles).
std::u16string TbxUnicodeFromSystemText(const UInt8* bytes, size_t length);
std::string TbxUtf8FromSystemText(const UInt8* bytes, size_t length);
