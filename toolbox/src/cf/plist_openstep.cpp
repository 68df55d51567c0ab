// Old-style (OpenStep) property lists and strings files: quoted and unquoted strings, { } dictionaries,
// ( ) arrays, < > data, // and /* */ comments, backslash escapes (\n, \U00e9, octal in the NeXTSTEP encoding).
#include "plist_internal.h"

namespace {

// Characters allowed in an unquoted string. Any other character ends the string.
bool isUnquotedCharacter(char16_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
}

// Returns -1 for a character that is not a hexadecimal digit, which callers use to stop or to
// reject input.
int hexDigit(char16_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A recursive-descent parser over UTF-16 text. pos indexes code units, and text is held by
// reference, so it must outlive the reader.
class OpenStepReader {
public:
    OpenStepReader(const std::u16string& t, const TbxPlistBuilder& b, std::string& e) : text(t), builder(b), error(e) {}

    CFPropertyListRef document(bool braceless) {
        if (!skipSpace()) return nullptr;
        // A braceless body reads up to the end of the text, so no trailing-text check is needed.
        // Empty braceless input gives an empty dictionary.
        if (braceless || startsBracelessDictionary()) {
            CFPropertyListRef dict = dictionaryBody(0, false);
            return dict;
        }
        if (pos >= text.size()) return fail("empty property list");
        CFPropertyListRef value = parseValue(0);
        if (!value) return nullptr;
        // Anything after the single top-level value other than white space or comments is refused,
        // and the value already built is released.
        if (!skipSpace() || pos < text.size()) {
            CFRelease(value);
            return fail("text after the property list");
        }
        return value;
    }

private:
    CFPropertyListRef fail(const std::string& what) {
        // Only the first error is kept. The line number is computed when the error is reported.
        if (error.empty()) error = what + " at line " + std::to_string(line());
        return nullptr;
    }

    // A 1-based count of '\n' characters before pos, so an error on the third line reports 3.
    size_t line() const {
        size_t n = 1;
        for (size_t i = 0; i < pos && i < text.size(); i++)
            if (text[i] == '\n') n++;
        return n;
    }

    // Skips white space and comments; false (with the error set) for an unterminated comment.
    bool skipSpace() {
        while (pos < text.size()) {
            char16_t c = text[pos];
            // White space also includes the byte-order mark and the Unicode line and paragraph
            // separators.
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 0xFEFF || c == 0x2028 || c == 0x2029) {
                pos++;
            } else if (c == '/' && pos + 1 < text.size() && text[pos + 1] == '/') {
                while (pos < text.size() && text[pos] != '\n' && text[pos] != '\r') pos++;
            } else if (c == '/' && pos + 1 < text.size() && text[pos + 1] == '*') {
                size_t end = text.find(u"*/", pos + 2);
                if (end == std::u16string::npos) {
                    fail("unterminated comment");
                    return false;
                }
                pos = end + 2;
            } else {
                break;
            }
        }
        return true;
    }

    // A top level that starts with a string followed by '=' or ';' is a dictionary without braces.
    bool startsBracelessDictionary() {
        if (pos >= text.size() || text[pos] == '{' || text[pos] == '(' || text[pos] == '<') return false;
        // Trial parse: the position and the error text are restored afterward, so a failed
        // lookahead leaves no message behind. For example, "abc = 1;" answers true, and "abc"
        // alone answers false and is then read as a plain string.
        size_t saved = pos;
        std::string savedError = error;
        CFStringRef key = parseString();
        bool result = false;
        if (key) {
            CFRelease(key);
            result = skipSpace() && pos < text.size() && (text[pos] == '=' || text[pos] == ';');
        }
        pos = saved;
        error = savedError;
        return result;
    }

    CFPropertyListRef parseValue(int depth) {
        // Each container adds one level of depth, so input nested more than kTbxPlistMaxDepth
        // levels fails before the stack grows further.
        if (depth > kTbxPlistMaxDepth) return fail("nesting too deep");
        if (!skipSpace()) return nullptr;
        if (pos >= text.size()) return fail("value expected");
        char16_t c = text[pos];
        if (c == '{') {
            pos++;
            return dictionaryBody(depth, true);
        }
        if (c == '(') {
            pos++;
            return array(depth);
        }
        if (c == '<') {
            pos++;
            return data();
        }
        return parseString();
    }

    CFStringRef parseString() {
        if (pos >= text.size()) return static_cast<CFStringRef>(fail("string expected"));
        char16_t c = text[pos];
        if (c == '"' || c == '\'') return quoted(c);
        size_t start = pos;
        while (pos < text.size() && isUnquotedCharacter(text[pos])) pos++;
        // An empty run means the character at pos can start no value, for example a stray '}'.
        if (pos == start) return static_cast<CFStringRef>(fail("unexpected character"));
        return TbxCFStringCreate(text.substr(start, pos - start));
    }

    CFStringRef quoted(char16_t quote) {
        pos++;
        std::u16string out;
        while (true) {
            if (pos >= text.size()) return static_cast<CFStringRef>(fail("unterminated string"));
            char16_t c = text[pos++];
            if (c == quote) break;
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (pos >= text.size()) return static_cast<CFStringRef>(fail("unterminated string"));
            c = text[pos++];
            switch (c) {
                case 'a': out.push_back(u'\a'); break;
                case 'b': out.push_back(u'\b'); break;
                case 'f': out.push_back(u'\f'); break;
                case 'n': out.push_back(u'\n'); break;
                case 'r': out.push_back(u'\r'); break;
                case 't': out.push_back(u'\t'); break;
                case 'v': out.push_back(u'\v'); break;
                case 'U': {
                    char16_t value = 0;
                    // \U takes up to four hex digits and stops at the first non-digit. "\U41x"
                    // gives U+0041 followed by 'x', and no digits at all gives 0.
                    for (int k = 0; k < 4 && pos < text.size() && hexDigit(text[pos]) >= 0; k++)
                        value = char16_t(value * 16 + hexDigit(text[pos++]));
                    out.push_back(value);
                    break;
                }
                default:
                    // An octal escape takes up to three digits, so \101 is byte 65, which is
                    // mapped through the NeXTSTEP table.
                    if (c >= '0' && c <= '7') {
                        unsigned value = unsigned(c - '0');
                        for (int k = 0; k < 2 && pos < text.size() && text[pos] >= '0' && text[pos] <= '7'; k++)
                            value = value * 8 + unsigned(text[pos++] - '0');
                        out.push_back(TbxNextStepToUnicode(UInt8(value)));
                    } else {
                        out.push_back(c);  // \\, \", \' and any other character stand for themselves
                    }
            }
        }
        return TbxCFStringCreate(std::move(out));
    }

    CFPropertyListRef data() {
        std::vector<UInt8> bytes;
        int high = -1;
        while (true) {
            // White space and comments are allowed anywhere between digits, even inside a byte
            // pair, so "<0a 1B>" gives bytes 0x0A and 0x1B.
            if (!skipSpace()) return nullptr;
            if (pos >= text.size()) return fail("unterminated data");
            char16_t c = text[pos++];
            if (c == '>') break;
            int v = hexDigit(c);
            if (v < 0) return fail("bad character in data");
            // high holds the first digit of the pair until its partner arrives. A value of -1
            // means no digit is pending.
            if (high < 0) {
                high = v;
            } else {
                bytes.push_back(UInt8(high << 4 | v));
                high = -1;
            }
        }
        // A lone leftover digit cannot form a byte.
        if (high >= 0) return fail("odd number of hex digits in data");
        return TbxCFDataCreate(std::move(bytes));
    }

    CFPropertyListRef array(int depth) {
        std::vector<CFTypeRef> items;
        while (true) {
            if (!skipSpace()) break;
            if (pos >= text.size()) {
                fail("unterminated array");
                break;
            }
            if (text[pos] == ')') {
                pos++;
                return builder.array(items);
            }
            CFTypeRef item = parseValue(depth + 1);
            if (!item) break;
            items.push_back(item);
            if (!skipSpace()) break;
            // A comma may also follow the last item, so "(a, b,)" is read as two items.
            if (pos < text.size() && text[pos] == ',') {
                pos++;
            } else if (pos >= text.size() || text[pos] != ')') {
                fail("missing ',' in array");
                break;
            }
        }
        // Every failure path breaks out to here, so the items parsed so far are released exactly
        // once.
        TbxReleaseAll(items);
        return nullptr;
    }

    // Entries "key = value;" or "key;" (the key stands for its own value) up to '}' (braced) or the end.
    CFPropertyListRef dictionaryBody(int depth, bool braced) {
        std::vector<CFTypeRef> keys, values;
        while (true) {
            if (!skipSpace()) break;
            if (pos >= text.size()) {
                if (braced) {
                    fail("unterminated dictionary");
                    break;
                }
                // Without braces, the end of text ends the dictionary.
                return builder.dictionary(keys, values);
            }
            if (braced && text[pos] == '}') {
                pos++;
                return builder.dictionary(keys, values);
            }
            CFStringRef key = parseString();
            if (!key) break;
            keys.push_back(key);
            if (!skipSpace()) break;
            if (pos < text.size() && text[pos] == ';') {
                pos++;
                // In "key;" the key is also the value. The extra retain gives each vector its own
                // reference, so "a; b = c;" reads as {a: a, b: c}.
                values.push_back(CFRetain(key));
                continue;
            }
            if (pos >= text.size() || text[pos] != '=') {
                fail("missing '=' in dictionary");
                break;
            }
            pos++;
            CFTypeRef value = parseValue(depth + 1);
            if (!value) break;
            values.push_back(value);
            if (!skipSpace()) break;
            if (pos >= text.size() || text[pos] != ';') {
                fail("missing ';' in dictionary");
                break;
            }
            pos++;
        }
        // The key and value vectors may differ in length by one after a failure. Both are released
        // in full either way.
        TbxReleaseAll(keys);
        TbxReleaseAll(values);
        return nullptr;
    }

    const std::u16string& text;
    const TbxPlistBuilder& builder;
    std::string& error;
    size_t pos = 0;
};

}  // namespace

CFPropertyListRef TbxReadOpenStepPlist(const std::u16string& text, bool braceless, const TbxPlistBuilder& builder,
                                       std::string& error) {
    OpenStepReader reader(text, builder, error);
    return reader.document(braceless);
}
