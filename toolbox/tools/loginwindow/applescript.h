// The AppleScript the stand-in osascript understands: the System Events login-item commands, nothing else.
//
//   tell application "System Events" to make [new] login item at end [of login items]
//                                         with properties {path:"…", hidden:false}
//   tell application "System Events" to delete login item "…"
//   tell application "System Events" to [get] [the] name of every login item      (also: path of every …)
//   tell application "System Events" to count [of] login items
//
// "app" may stand for "application"; keywords are case-insensitive; several commands may stand in a
// "tell application "System Events"" … "end tell" block, one a line; "--" starts a comment. String literals take
// the escapes \" \\ \n \r \t. Anything else is a syntax error: the script is refused and nothing is run.
#pragma once

#include <string>
#include <vector>

namespace loginwindow {

struct ScriptCommand {
    enum class Kind { Make, Delete, GetNames, GetPaths, Count };
    Kind kind = Kind::Count;
    std::string path;     // Make
    bool hidden = false;  // Make
    std::string name;     // Delete
};

struct ScriptError {
    size_t offset = 0;    // where in the script (bytes)
    std::string message;
    int code = -2741;     // the AppleScript error number (-2741: syntax error; -1708: not understood)
};

bool ParseLoginItemScript(const std::string& script, std::vector<ScriptCommand>& commands, ScriptError& error);

// A string literal that reads back as exactly the text: quotes and backslashes escaped, newline, return and tab
// written as \n \r \t.
std::string AppleScriptStringLiteral(const std::string& text);

}  // namespace loginwindow
