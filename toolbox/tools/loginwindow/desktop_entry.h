// XDG desktop entries ("[Desktop Entry]" files), as far as login items need them: writing one entry for a login
// item and reading the keys back. Values are escaped as the desktop entry format says (\s \n \t \r \\).
#pragma once

#include <map>
#include <optional>
#include <string>

namespace loginwindow {

// The escaped form of a string value; nullopt when the text holds a control character the format cannot carry
// (other than newline, tab and carriage return).
std::optional<std::string> EscapeDesktopValue(const std::string& text);
std::string UnescapeDesktopValue(const std::string& value);

// One argument of an Exec line, quoted when it must be (", `, $ and \ escaped inside the quotes; % doubled).
std::string QuoteExecArgument(const std::string& argument);

// The keys of the "[Desktop Entry]" group, unescaped. Other groups, comments and malformed lines are skipped.
std::map<std::string, std::string> ParseDesktopEntry(const std::string& text);

}  // namespace loginwindow
