// Desktop entry values: escaping, Exec quoting and reading the main group back.
#include "desktop_entry.h"

#include <sstream>

namespace loginwindow {

// Works byte by byte, and only a space at index 0 becomes \s: " a b" becomes "\sa b". Bytes of
// 0x80 and above pass unchanged, so UTF-8 text survives. Any other control byte, or DEL, refuses
// the whole value.
std::optional<std::string> EscapeDesktopValue(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case ' ': out += i == 0 ? "\\s" : " "; break;  // a leading space would be trimmed by readers
        default:
            if (c < 0x20 || c == 0x7F) return std::nullopt;
            out += char(c);
        }
    }
    return out;
}

// A backslash as the last byte is copied as it is. An unknown escape keeps both characters, so
// "\x" stays "\x". Every output of EscapeDesktopValue reads back to its input.
std::string UnescapeDesktopValue(const std::string& value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        char next = value[++i];
        switch (next) {
        case 's': out += ' '; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '\\': out += '\\'; break;
        default: out += '\\', out += next;  // not an escape of the format: kept as written
        }
    }
    return out;
}

// Quotes only when the argument is empty or holds a reserved character, but % is doubled either
// way. a$b becomes "a\$b", and 50% becomes 50%% without quotes.
std::string QuoteExecArgument(const std::string& argument) {
    static const std::string reserved = " \t\n\"'\\><~|&;$*?#()`";
    bool quote = argument.empty() || argument.find_first_of(reserved) != std::string::npos;
    std::string out;
    for (char c : argument) {
        if (c == '%') {
            out += "%%";
        } else if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) {
            out += '\\', out += c;
        } else {
            out += c;
        }
    }
    return quote ? "\"" + out + "\"" : out;
}

// Reads line by line, stripping a trailing \r so CRLF files parse too. Only a header exactly equal
// to "[Desktop Entry]" turns the main group on; any other header turns it off.
std::map<std::string, std::string> ParseDesktopEntry(const std::string& text) {
    std::map<std::string, std::string> keys;
    std::istringstream lines(text);
    std::string line;
    bool inMainGroup = false;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        size_t equals = line.find('=');
        if (!inMainGroup || equals == std::string::npos) continue;
        std::string key = line.substr(0, equals), value = line.substr(equals + 1);
        while (!key.empty() && key.back() == ' ') key.pop_back();
        size_t start = value.find_first_not_of(' ');
        value = start == std::string::npos ? "" : value.substr(start);
        // Keys lose trailing spaces and values lose leading ones, which is why a leading space is
        // written as \s. The first occurrence of a key wins over later duplicates.
        if (!key.empty() && !keys.count(key)) keys[key] = UnescapeDesktopValue(value);
    }
    return keys;
}

}  // namespace loginwindow
