// The system's text encoding: chosen by the user's language, and lenient decoding of classic text for display.
#include <toolbox/mac_roman.h>
#include <toolbox/text_encoding.h>

#include <cstdlib>

std::string TbxPreferredLanguage() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value) return std::string_view(value).starts_with("ja") ? "Japanese" : "English";
    }
    return "English";
}

TextEncoding GetApplicationTextEncoding() {
    return TbxPreferredLanguage() == "Japanese" ? kTextEncodingMacJapanese : kTextEncodingMacRoman;
}

std::u16string TbxUnicodeFromMacText(const UInt8* bytes, size_t length, TextEncoding encoding) {
    std::u16string out;
    if (!bytes) return out;
    out.reserve(length);
    if (encoding != kTextEncodingMacJapanese) {
        for (size_t i = 0; i < length; ++i) out.push_back(TbxMacRomanToUnicode(bytes[i]));
        return out;
    }
    size_t i = 0;
    while (i < length) {
        UniChar c = 0;
        size_t used = TbxMacJapaneseDecodeCharacter(bytes + i, length - i, c);
        if (used == 0) {
            // A pair without a character goes as one; a lead byte before a byte that cannot follow it goes alone,
            // so the character after it survives.
            bool pair = TbxMacJapaneseIsLeadByte(bytes[i]) && i + 1 < length && bytes[i + 1] >= 0x40 &&
                        bytes[i + 1] <= 0xFC && bytes[i + 1] != 0x7F;
            c = 0xFFFD;
            used = pair ? 2 : 1;
        }
        out.push_back(c);
        i += used;
    }
    return out;
}

std::u16string TbxUnicodeFromSystemText(const UInt8* bytes, size_t length) {
    return TbxUnicodeFromMacText(bytes, length, GetApplicationTextEncoding());
}

std::string TbxUtf8FromSystemText(const UInt8* bytes, size_t length) {
    std::string out;
    for (char16_t c : TbxUnicodeFromSystemText(bytes, length)) {  // always in the BMP, never a surrogate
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
    return out;
}
