// Item names: UTF-16 in the API, UTF-8 on the host, Mac Roman Pascal strings in FSSpecs. A '/' in a Mac name
// is a ':' in the host's name (and a Mac name cannot hold ':').
#include "internal.h"

#include <cstdio>
#include <vector>

namespace tbx_files {

namespace {

// Unicode of the Mac Roman bytes 0x80 to 0xFF.
const char32_t kMacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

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

int macRomanByte(char32_t c) {
    if (c < 0x80) return int(c);
    if (c == 0x0394) return 0xC6;  // GREEK CAPITAL DELTA, which some tables give for the increment sign
    for (int i = 0; i < 128; ++i)
        if (kMacRomanHigh[i] == c) return 0x80 + i;
    return -1;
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
    std::string out;
    for (int i = 1; i <= name[0]; ++i) {
        unsigned char b = name[i];
        if (b == 0 || b == ':') return bdNamErr;  // ':' would make it a classic partial path
        char32_t c = b < 0x80 ? b : kMacRomanHigh[b - 0x80];
        appendUtf8(out, c == '/' ? U':' : c);
    }
    if (!IsValidHostName(out)) return bdNamErr;
    hostName = std::move(out);
    return noErr;
}

void PascalNameForSpec(const std::string& hostName, UInt32 nodeID, Str63 out) {
    std::vector<char32_t> chars = decodeUtf8(hostName);
    std::string roman;
    bool representable = true;
    for (char32_t c : chars) {
        int b = macRomanByte(c == ':' ? U'/' : c);
        if (b < 0) {
            representable = false;
            roman += '_';
        } else {
            roman += char(b);
        }
    }
    if (representable && roman.size() <= 63) {
        out[0] = UInt8(roman.size());
        for (size_t i = 0; i < roman.size(); ++i) out[1 + i] = UInt8(roman[i]);
        return;
    }
    // Shortened: as much of the name as fits, '#', the node id in hex, and a short extension when there is one.
    std::string extension;
    if (size_t dot = roman.rfind('.'); dot != std::string::npos && dot > 0 && roman.size() - dot <= 6)
        extension = roman.substr(dot);
    char id[16];
    std::snprintf(id, sizeof id, "#%X", unsigned(nodeID));
    size_t keep = kShortenedNameLength - extension.size() - std::string(id).size();
    std::string base = roman.substr(0, std::min(keep, extension.empty() ? roman.size() : roman.rfind('.')));
    std::string shortened = base + id + extension;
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
