// XML property lists (the "PropertyList-1.0" document type): reader over pugixml and writer.
#include "plist_internal.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Concatenates only the direct text and CDATA children of the element. Comments and processing
// instructions inside it are dropped, and text inside nested elements is not included. Callers
// that must refuse nested elements check with hasChildElements separately.
std::string elementText(const pugi::xml_node& node) {
    std::string text;
    for (pugi::xml_node child : node.children())
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) text += child.value();
    return text;
}

// Strips only space, tab, CR and LF from both ends. An empty or all-whitespace input gives an
// empty string.
std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

bool hasChildElements(const pugi::xml_node& node) {
    for (pugi::xml_node child : node.children())
        if (child.type() == pugi::node_element) return true;
    return false;
}

// Maps one character of the standard base64 alphabet to its 6-bit value. Anything else gives -1,
// including the URL-safe '-' and '_'.
int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Appends the decoded bytes to out rather than replacing its contents. Whitespace is skipped
// anywhere in the text. Once an '=' has been seen, any later alphabet character fails the whole
// decode.
bool decodeBase64(const std::string& text, std::vector<UInt8>& out) {
    UInt32 accumulator = 0;
    int bits = 0;
    bool padding = false;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        if (c == '=') {
            padding = true;
            continue;
        }
        int v = base64Value(c);
        if (v < 0 || padding) return false;
        // After each byte is taken out, fewer than 8 bits are left, so at most 13 bits are live
        // and older bits falling off the 32-bit accumulator do not matter. Example "TWE=": 'T'=19
        // and 'W'=22 give 12 bits, so byte 0x4D is emitted with 4 bits left. Then 'E'=4 makes 10
        // bits, so byte 0x61 is emitted with 2 bits left.
        accumulator = (accumulator << 6) | UInt32(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(UInt8(accumulator >> bits));
        }
    }
    return true;
}

// Accepts an optional sign, then an optional 0x or 0X prefix, then at least one digit; for example
// "-0x10" gives -16. A bare "0x" or "-" fails at the size check. Positive magnitudes up to 2^64-1
// are accepted, and negative ones only down to -2^63.
bool parseInteger(const std::string& raw, CFNumberRef& number) {
    std::string text = trim(raw);
    if (text.empty()) return false;
    bool negative = text[0] == '-';
    size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
    int base = 10;
    if (text.size() > i + 1 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= text.size()) return false;
    UInt64 value = 0;
    for (; i < text.size(); i++) {
        char c = text[i];
        int digit = c >= '0' && c <= '9' ? c - '0'
                    : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                         : -1;
        if (digit < 0) return false;
        // The bound is tested before multiplying, so the magnitude is refused rather than wrapped
        // once value*base+digit would pass 2^64-1.
        if (value > (UINT64_MAX - UInt64(digit)) / UInt64(base)) return false;  // beyond 64 bits
        value = value * UInt64(base) + UInt64(digit);
    }
    if (negative) {
        if (value > UInt64(INT64_MAX) + 1) return false;
        // The magnitude 2^63 cannot be negated as a signed value, so it maps straight to
        // INT64_MIN. This lets "-9223372036854775808" parse.
        SInt64 v = value == UInt64(INT64_MAX) + 1 ? INT64_MIN : -SInt64(value);
        number = CFNumberCreate(nullptr, kCFNumberSInt64Type, &v);
    } else if (value > UInt64(INT64_MAX)) {
        number = TbxCFNumberCreateUnsigned64(value);
    } else {
        SInt64 v = SInt64(value);
        number = CFNumberCreate(nullptr, kCFNumberSInt64Type, &v);
    }
    return true;
}

// After trimming, the special words are matched case-insensitively, so "NaN" and "-Infinity" are
// accepted. Any other text must be consumed entirely by strtod and give a finite value. Text that
// overflows, such as "1e999", is therefore refused.
bool parseReal(const std::string& raw, double& value) {
    std::string text = trim(raw);
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (lower == "nan") return value = NAN, true;
    if (lower == "inf" || lower == "+inf" || lower == "infinity" || lower == "+infinity") return value = INFINITY, true;
    if (lower == "-inf" || lower == "-infinity") return value = -INFINITY, true;
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    // end points at the first character strtod did not use. Requiring it to be the terminator
    // refuses trailing text such as "1.5x".
    return end && *end == 0 && std::isfinite(value);
}

// Converts a pugixml element tree into CF objects by recursion. The first error text goes into the
// caller's string. On every failure the reader returns NULL after releasing whatever it had built
// below that point.
class XMLReader {
public:
    XMLReader(const TbxPlistBuilder& b, std::string& e) : builder(b), error(e) {}

    // Dispatches on the element name. depth is 0 for the top value and grows by one per array or
    // dictionary level. Anything deeper than kTbxPlistMaxDepth fails, so deep nesting cannot
    // exhaust the stack.
    CFPropertyListRef value(const pugi::xml_node& node, int depth) {
        if (depth > kTbxPlistMaxDepth) return fail("nesting too deep");
        std::string name = node.name();
        if (name == "dict") return dictionary(node, depth);
        if (name == "array") return array(node, depth);
        if (name == "string" || name == "ustring") {
            // elementText ignores nested elements, so without this check <string>a<b/>c</string>
            // would silently read as "ac".
            if (hasChildElements(node)) return fail("<string> holds elements");
            CFStringRef s = TbxCFStringCreateUTF8(elementText(node));
            return s ? s : fail("<string> is not valid UTF-8");
        }
        if (name == "integer") {
            CFNumberRef n = nullptr;
            // The echoed text is cut to 40 characters to keep error messages short.
            if (!parseInteger(elementText(node), n)) return fail("bad <integer> \"" + elementText(node).substr(0, 40) + "\"");
            return n;
        }
        if (name == "real") {
            double v;
            if (!parseReal(elementText(node), v)) return fail("bad <real> \"" + elementText(node).substr(0, 40) + "\"");
            return CFNumberCreate(nullptr, kCFNumberFloat64Type, &v);
        }
        // The boolean singletons are retained so that the caller can release the result like any
        // created object.
        if (name == "true") return CFRetain(kCFBooleanTrue);
        if (name == "false") return CFRetain(kCFBooleanFalse);
        if (name == "date") {
            CFAbsoluteTime at;
            // Whitespace around the date text is trimmed before parsing, so indented or
            // line-broken dates still read.
            if (!TbxParsePlistDate(trim(elementText(node)), at)) return fail("bad <date>");
            return CFDateCreate(nullptr, at);
        }
        if (name == "data") {
            std::vector<UInt8> bytes;
            if (!decodeBase64(elementText(node), bytes)) return fail("bad base64 in <data>");
            return TbxCFDataCreate(std::move(bytes));
        }
        return fail("unknown element <" + name.substr(0, 40) + ">");
    }

private:
    // Keeps only the first message. A nested failure records the precise cause, and the outer
    // levels that then also return NULL do not overwrite it.
    CFPropertyListRef fail(const std::string& text) {
        if (error.empty()) error = text;
        return nullptr;
    }

    // Text and comments between items are skipped. If one item fails, every item already made is
    // released. On success the references are passed to builder.array and not released here.
    CFPropertyListRef array(const pugi::xml_node& node, int depth) {
        std::vector<CFTypeRef> items;
        for (pugi::xml_node child : node.children()) {
            if (child.type() != pugi::node_element) continue;
            CFTypeRef item = value(child, depth + 1);
            if (!item) {
                TbxReleaseAll(items);
                return nullptr;
            }
            items.push_back(item);
        }
        return builder.array(items);
    }

    // Children must alternate key and value, and wantKey tracks which one is expected. For
    // example, <key>a</key><integer>1</integer><key>b</key> ends with wantKey false and fails at
    // the check below.
    CFPropertyListRef dictionary(const pugi::xml_node& node, int depth) {
        std::vector<CFTypeRef> keys, values;
        bool wantKey = true;
        for (pugi::xml_node child : node.children()) {
            if (child.type() != pugi::node_element) continue;
            CFTypeRef made = nullptr;
            if (wantKey) {
                // fail only records the message. made stays NULL, so the shared cleanup below
                // releases both lists.
                if (std::strcmp(child.name(), "key") != 0) fail("<dict> entry without <key>");
                else if (!(made = TbxCFStringCreateUTF8(elementText(child)))) fail("<key> is not valid UTF-8");
            } else {
                made = value(child, depth + 1);
            }
            if (!made) {
                TbxReleaseAll(keys);
                TbxReleaseAll(values);
                return nullptr;
            }
            (wantKey ? keys : values).push_back(made);
            wantKey = !wantKey;
        }
        if (!wantKey) {
            TbxReleaseAll(keys);
            TbxReleaseAll(values);
            return fail("<key> without a value");
        }
        return builder.dictionary(keys, values);
    }

    // Both members are references, so the reader must not outlive the builder or the error string
    // passed to it.
    const TbxPlistBuilder& builder;
    std::string& error;
};

// Writer.

void appendEscaped(std::string& out, const std::string& text) {
    // Escapes &, < and > so that the text cannot end the element early. Quotes need no escaping in
    // element content.
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            // (no comment added; the existing comment covers the reason)
            case '\r': out += "&#13;"; break;  // survives the end-of-line normalisation of readers
            default: out += c;
        }
    }
}

// Refuses UTF-16 units that XML 1.0 cannot carry even as character references. These are C0
// controls other than tab, LF and CR, and the units U+FFFE and U+FFFF.
bool xmlSafe(const std::u16string& units) {
    for (char16_t c : units)
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE || c == 0xFFFF) return false;
    return true;
}

// Produces standard padded base64. Each line holds at most 68 characters (17 groups, 51 input
// bytes), is prefixed with indent and ends with a newline. Empty input gives an empty string. For
// example, the two bytes 0x4D 0x61 give n = 0x4D6100, which yields three characters and one '='.
std::string base64(const std::vector<UInt8>& bytes, const std::string& indent) {
    static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string line, out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        UInt32 n = UInt32(bytes[i]) << 16;
        if (i + 1 < bytes.size()) n |= UInt32(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) n |= bytes[i + 2];
        line += table[n >> 18 & 63];
        line += table[n >> 12 & 63];
        line += i + 1 < bytes.size() ? table[n >> 6 & 63] : '=';
        line += i + 2 < bytes.size() ? table[n & 63] : '=';
        if (line.size() >= 68) {
            out += indent + line + "\n";
            line.clear();
        }
    }
    if (!line.empty()) out += indent + line + "\n";
    return out;
}

// Appends one value at a tab indent of depth. On failure it sets error and returns false, leaving
// a partial document in out for the caller to discard.
bool writeValue(CFPropertyListRef plist, int depth, std::string& out, std::string& error) {
    std::string indent(size_t(depth), '\t');
    CFTypeID type = CFGetTypeID(plist);
    if (type == kTbxTypeIDString) {
        auto s = static_cast<CFStringRef>(plist);
        // The check runs before anything is appended for this string, so no half-written element
        // is left behind.
        if (!xmlSafe(TbxCFStringUnits(s))) {
            error = "a string holds a control character that XML cannot carry";
            return false;
        }
        out += indent + "<string>";
        appendEscaped(out, TbxCFStringUTF8(s));
        out += "</string>\n";
    } else if (type == kTbxTypeIDNumber) {
        auto n = static_cast<CFNumberRef>(plist);
        char text[64];
        if (CFNumberIsFloatType(n)) {
            double v;
            CFNumberGetValue(n, kCFNumberFloat64Type, &v);
            // These spellings are among those parseReal accepts, so non-finite values survive a
            // round trip.
            if (std::isnan(v)) std::snprintf(text, sizeof text, "nan");
            else if (std::isinf(v)) std::snprintf(text, sizeof text, v > 0 ? "+infinity" : "-infinity");
            else std::snprintf(text, sizeof text, "%.17g", v);
            out += indent + "<real>" + text + "</real>\n";
        } else {
            SInt64 v;
            CFNumberGetValue(n, kCFNumberSInt64Type, &v);
            // For numbers flagged as unsigned 64-bit, the 64 bits read as SInt64 are printed as
            // UInt64. This pairs with the unsigned creator used in parseInteger.
            if (TbxCFNumberIsUnsigned64(n)) std::snprintf(text, sizeof text, "%llu", (unsigned long long)UInt64(v));
            else std::snprintf(text, sizeof text, "%lld", (long long)v);
            out += indent + "<integer>" + text + "</integer>\n";
        }
    } else if (type == kTbxTypeIDBoolean) {
        out += indent + (CFBooleanGetValue(static_cast<CFBooleanRef>(plist)) ? "<true/>\n" : "<false/>\n");
    } else if (type == kTbxTypeIDDate) {
        out += indent + "<date>" + TbxFormatPlistDate(CFDateGetAbsoluteTime(static_cast<CFDateRef>(plist))) + "</date>\n";
    } else if (type == kTbxTypeIDData) {
        auto d = static_cast<CFDataRef>(plist);
        std::vector<UInt8> bytes(CFDataGetBytePtr(d), CFDataGetBytePtr(d) + CFDataGetLength(d));
        // The base64 lines share the element's indent, and the tags sit on their own lines. The
        // reader skips this whitespace while decoding.
        out += indent + "<data>\n" + base64(bytes, indent) + indent + "</data>\n";
    } else if (type == kTbxTypeIDArray) {
        auto a = static_cast<CFArrayRef>(plist);
        // Empty containers are written self-closed. The reader accepts them because they hold no
        // element children.
        if (CFArrayGetCount(a) == 0) {
            out += indent + "<array/>\n";
            return true;
        }
        out += indent + "<array>\n";
        for (CFIndex i = 0; i < CFArrayGetCount(a); i++)
            if (!writeValue(CFArrayGetValueAtIndex(a, i), depth + 1, out, error)) return false;
        out += indent + "</array>\n";
    } else if (type == kTbxTypeIDDictionary) {
        auto d = static_cast<CFDictionaryRef>(plist);
        CFIndex count = CFDictionaryGetCount(d);
        if (count == 0) {
            out += indent + "<dict/>\n";
            return true;
        }
        std::vector<const void*> keys(static_cast<size_t>(count)), values(static_cast<size_t>(count));
        CFDictionaryGetKeysAndValues(d, keys.data(), values.data());
        std::vector<size_t> order(static_cast<size_t>(count));
        for (size_t i = 0; i < order.size(); i++) order[i] = i;
        // Sorting the keys with CFStringCompare makes the output independent of hash order, so the
        // same dictionary always serialises identically. The cast assumes every key is a CFString.
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            return CFStringCompare(static_cast<CFStringRef>(keys[a]), static_cast<CFStringRef>(keys[b]), 0) < 0;
        });
        out += indent + "<dict>\n";
        for (size_t i : order) {
            auto key = static_cast<CFStringRef>(keys[i]);
            if (!xmlSafe(TbxCFStringUnits(key))) {
                error = "a key holds a control character that XML cannot carry";
                return false;
            }
            out += indent + "\t<key>";
            appendEscaped(out, TbxCFStringUTF8(key));
            out += "</key>\n";
            // Values are written one level deeper than <dict>, the same depth as the <key> line.
            if (!writeValue(values[i], depth + 1, out, error)) return false;
        }
        out += indent + "</dict>\n";
    } else {
        error = "not a property-list object";
        return false;
    }
    return true;
}

}  // namespace

// parse_ws_pcdata keeps whitespace-only text, so <string>  </string> keeps its spaces. Clearing
// parse_eol keeps CR characters inside strings. encoding_auto detects the encoding from a byte
// order mark or the XML declaration.
CFPropertyListRef TbxReadXMLPlist(const UInt8* bytes, size_t length, const TbxPlistBuilder& builder, std::string& error) {
    pugi::xml_document document;
    pugi::xml_parse_result parsed =
        document.load_buffer(bytes, length, (pugi::parse_default | pugi::parse_ws_pcdata) & ~pugi::parse_eol,
                             pugi::encoding_auto);  // line ends inside strings are kept as written
    if (!parsed) {
        // parsed.offset is a byte position in the input buffer.
        error = std::string("XML error at byte ") + std::to_string(parsed.offset) + ": " + parsed.description();
        return nullptr;
    }
    pugi::xml_node root = document.document_element();
    if (!root) {
        error = "XML document without an element";
        return nullptr;
    }
    // A document whose root is not <plist> is read with that root as the single value.
    pugi::xml_node top = root;
    if (std::strcmp(root.name(), "plist") == 0) {
        top = pugi::xml_node();
        for (pugi::xml_node child : root.children()) {
            if (child.type() != pugi::node_element) continue;
            // A second element child means the <plist> wrapper holds more than one value, which is
            // refused.
            if (top) {
                error = "<plist> holds more than one value";
                return nullptr;
            }
            top = child;
        }
        if (!top) {
            error = "<plist> holds no value";
            return nullptr;
        }
    }
    XMLReader reader(builder, error);
    return reader.value(top, 0);
}

// out is overwritten rather than appended. On failure it holds a partial document.
bool TbxWriteXMLPlist(CFPropertyListRef plist, std::string& out, std::string& error) {
    out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
          "<plist version=\"1.0\">\n";
    if (!writeValue(plist, 0, out, error)) return false;
    out += "</plist>\n";
    return true;
}
