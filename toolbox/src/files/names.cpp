// Item names: UTF-16 in the API, UTF-8 on the host, Pascal strings in the system encoding (Mac Roman, or
// MacJapanese for a Japanese user) in FSSpecs. A '/' in a Mac name is a ':' in the host's name (and a Mac name
// cannot hold ':').
#include "internal.h"

#include <toolbox/mac_roman.h>
#include <toolbox/text_encoding.h>

#include <cstdio>
#include <vector>

namespace tbx_files {

namespace {

const size_t kMaxNameUnits = 255;
const size_t kMaxHostNameBytes = 255;
const size_t kShortenedNameLength = 31;

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// Decodes UTF-8; a byte that does not start a valid sequence stands for itself (Latin-1), so every host name
// has some Unicode form.
std::vector<char32_t> decodeUtf8(const std::string& s) {
    std::vector<char32_t> out;
    size_t i = 0;
    while (i < s.size()) {
        unsigned char b = s[i];
        int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        bool ok = extra >= 0;
        for (int k = 1; ok && k <= extra; ++k) {
            if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) >> 6) != 2) {
                ok = false;
                break;
            }
            c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        }
        if (ok && extra > 0 && (c < char32_t(extra == 1 ? 0x80 : extra == 2 ? 0x800 : 0x10000) || c > 0x10FFFF ||
                                (c >= 0xD800 && c <= 0xDFFF)))
            ok = false;
        if (!ok) {
            out.push_back(b);
            ++i;
        } else {
            out.push_back(c);
            i += size_t(extra) + 1;
        }
    }
    return out;
}

// Only the character the byte reads back as: a spec name must name its item again (GREEK CAPITAL DELTA is not
// 0xC6, which reads as the increment sign U+2206; such a name is shortened with its id instead).
int macRomanByte(char32_t c) {
    UInt8 byte;
    return TbxUnicodeToMacRoman(c, byte) ? byte : -1;
}

// The character at the start of a Pascal name's bytes in the encoding, and how many bytes it takes (1, or 2 for a
// MacJapanese pair); 0 when the bytes are not a character (a cut pair, a pair without a character).
size_t decodeNameCharacter(const UInt8* bytes, size_t length, TextEncoding encoding, char32_t& c) {
    if (encoding == kTextEncodingMacJapanese) {
        UniChar unit = 0;
        size_t used = TbxMacJapaneseDecodeCharacter(bytes, length, unit);
        c = unit;
        return used;
    }
    c = TbxMacRomanToUnicode(bytes[0]);
    return 1;
}

// The bytes of a character in the encoding; empty when the encoding cannot hold it.
std::string encodeNameCharacter(char32_t c, TextEncoding encoding) {
    if (encoding == kTextEncodingMacJapanese) {
        UInt8 bytes[2];
        size_t n = TbxMacJapaneseEncodeCharacter(c, bytes);
        return std::string(reinterpret_cast<const char*>(bytes), n);
    }
    int b = macRomanByte(c);
    return b < 0 ? std::string() : std::string(1, char(b));
}

}  // namespace

bool IsValidHostName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos && !TbxIsSidecarName(name) && name.size() <= kMaxHostNameBytes;
}

OSErr HostNameFromUnicode(const UniChar* name, UniCharCount length, std::string& hostName) {
    if (length > 0 && !name) return paramErr;
    if (length == 0) return bdNamErr;
    if (length > kMaxNameUnits) return errFSNameTooLong;
    std::string out;
    for (UniCharCount i = 0; i < length; ++i) {
        char32_t c = name[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= length || name[i + 1] < 0xDC00 || name[i + 1] > 0xDFFF) return bdNamErr;
            c = 0x10000 + ((c - 0xD800) << 10) + (name[++i] - 0xDC00);
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return bdNamErr;
        }
        if (c == 0 || c == ':') return bdNamErr;
        appendUtf8(out, c == '/' ? U':' : c);
    }
    if (out.size() > kMaxHostNameBytes) return errFSNameTooLong;
    if (!IsValidHostName(out)) return bdNamErr;
    hostName = std::move(out);
    return noErr;
}

void UnicodeNameFromHost(const std::string& hostName, HFSUniStr255& out) {
    out.length = 0;
    for (char32_t c : decodeUtf8(hostName)) {
        if (c == ':') c = '/';
        if (c >= 0x10000) {
            if (size_t(out.length) + 2 > kMaxNameUnits) break;
            c -= 0x10000;
            out.unicode[out.length++] = UniChar(0xD800 + (c >> 10));
            out.unicode[out.length++] = UniChar(0xDC00 + (c & 0x3FF));
        } else {
            if (size_t(out.length) + 1 > kMaxNameUnits) break;
            out.unicode[out.length++] = UniChar(c);
        }
    }
}

OSErr HostNameFromPascal(ConstStr255Param name, std::string& hostName) {
    if (!name || name[0] == 0) return bdNamErr;
    TextEncoding encoding = GetApplicationTextEncoding();
    std::string out;
    size_t end = size_t(name[0]) + 1;
    for (size_t i = 1; i < end;) {
        char32_t c = 0;
        size_t used = decodeNameCharacter(name + i, end - i, encoding, c);
        if (used == 0) return bdNamErr;           // not a name in the system encoding
        if (c == 0 || c == ':') return bdNamErr;  // ':' would make it a classic partial path
        appendUtf8(out, c == '/' ? U':' : c);
        i += used;
    }
    if (!IsValidHostName(out)) return bdNamErr;
    hostName = std::move(out);
    return noErr;
}

void PascalNameForSpec(const std::string& hostName, UInt32 nodeID, Str63 out) {
    TextEncoding encoding = GetApplicationTextEncoding();
    std::vector<size_t> characterEnds;  // where each character's bytes end, so shortening never splits a pair
    std::string encoded;
    bool representable = true;
    for (char32_t c : decodeUtf8(hostName)) {
        std::string bytes = encodeNameCharacter(c == ':' ? U'/' : c, encoding);
        if (bytes.empty()) {
            representable = false;
            bytes.assign(1, '_');  // (assign: g++ 12 warns wrongly about bytes = "_")
        }
        encoded += bytes;
        characterEnds.push_back(encoded.size());
    }
    if (representable && encoded.size() <= 63) {
        out[0] = UInt8(encoded.size());
        for (size_t i = 0; i < encoded.size(); ++i) out[1 + i] = UInt8(encoded[i]);
        return;
    }
    // Shortened: as much of the name as fits, '#', the node id in hex, and a short extension when there is one.
    // ('.' is never the second byte of a MacJapanese pair, so a '.' byte is a full stop in both encodings.)
    std::string extension;
    size_t dot = encoded.rfind('.');
    // An extension with a '#' is left out: the id must be the last '#' of the name, or it is read from the wrong
    // place and the FSSpec names nothing (or another item).
    if (dot != std::string::npos && dot > 0 && encoded.size() - dot <= 6 && encoded.find('#', dot) == std::string::npos)
        extension = encoded.substr(dot);
    char id[16];
    std::snprintf(id, sizeof id, "#%X", unsigned(nodeID));
    size_t keep = std::min(kShortenedNameLength - extension.size() - std::string(id).size(),
                           extension.empty() ? encoded.size() : dot);
    size_t cut = 0;
    for (size_t characterEnd : characterEnds) {
        if (characterEnd > keep) break;
        cut = characterEnd;
    }
    std::string shortened(encoded, 0, cut);
    shortened.append(id).append(extension);
    // A leading '.' and a replaced character would make a sidecar's name ("._"), which no spec may carry.
    if (shortened.compare(0, 2, "._") == 0) shortened[1] = '-';
    out[0] = UInt8(shortened.size());
    for (size_t i = 0; i < shortened.size(); ++i) out[1 + i] = UInt8(shortened[i]);
}

std::optional<UInt32> IdInShortenedName(const std::string& hostName) {
    size_t hash = hostName.rfind('#');
    if (hash == std::string::npos) return std::nullopt;
    size_t end = hostName.find('.', hash);
    if (end == std::string::npos) end = hostName.size();
    if (end == hash + 1 || end - hash - 1 > 8) return std::nullopt;
    UInt32 id = 0;
    for (size_t i = hash + 1; i < end; ++i) {
        char c = hostName[i];
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0) return std::nullopt;
        id = id * 16 + UInt32(digit);
    }
    return id;
}

}  // namespace tbx_files

bool TbxIsSidecarName(const std::string& hostName) { return hostName.size() >= 2 && hostName.compare(0, 2, "._") == 0; }

bool TbxIsBookkeepingName(const std::string& hostName) {
    return TbxIsSidecarName(hostName) || (hostName.size() >= 2 && hostName.compare(0, 2, ".~") == 0);
}

std::string TbxHostNameFromUnicode(const UniChar* name, UniCharCount length) {
    std::string hostName;
    if (tbx_files::HostNameFromUnicode(name, length, hostName) != noErr) return {};
    return hostName;
}

UniCharCount TbxUnicodeFromHostName(const std::string& hostName, UniChar* out, UniCharCount capacity) {
    HFSUniStr255 name;
    tbx_files::UnicodeNameFromHost(hostName, name);
    UniCharCount count = std::min<UniCharCount>(name.length, capacity);
    for (UniCharCount i = 0; i < count; ++i) out[i] = name.unicode[i];
    return count;
}
