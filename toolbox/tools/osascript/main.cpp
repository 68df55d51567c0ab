// osascript, the stand-in of the world: runs the System Events login-item commands of the scripts given with -e
// against the user's login items, and refuses every other script without running anything.
//
//   osascript [-l AppleScript] [-s h|s] -e STATEMENT [-e STATEMENT ...]
//
// Several -e statements form one script, one line each. Results go to standard output as osascript prints them
// (-s h: human readable, the default; -s s: as source, strings quoted). Errors go to standard error in
// osascript's form ("…: execution error: … (-1728)") with exit status 1.
#include "applescript.h"
#include "login_items.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using loginwindow::ScriptCommand;

bool g_sourceForm = false;

std::string shown(const std::string& text) {
    return g_sourceForm ? loginwindow::AppleScriptStringLiteral(text) : text;
}

std::string list(const std::vector<std::string>& items) {
    std::string out = g_sourceForm ? "{" : "";
    for (size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + shown(items[i]);
    return out + (g_sourceForm ? "}" : "");
}

int executionError(const std::string& message, int code) {
    std::fprintf(stderr, "execution error: System Events got an error: %s (%d)\n", message.c_str(), code);
    return 1;
}

// Runs one command; the result text (may be empty) or an error status.
int run(const ScriptCommand& c, std::string& result) {
    switch (c.kind) {
    case ScriptCommand::Kind::Make: {
        loginwindow::LoginItem made;
        OSStatus err = loginwindow::AddLoginItem(c.path, c.hidden, &made);
        if (err == fnfErr || err == dirNFErr) return executionError("File " + shown(c.path) + " wasn’t found.", -43);
        if (err == paramErr || err == bdNamErr) return executionError("Can’t make a login item for " + shown(c.path) + ".", -10000);
        if (err != noErr) return executionError("The login item could not be written.", int(err));
        result = "login item " + loginwindow::AppleScriptStringLiteral(made.name);
        return 0;
    }
    case ScriptCommand::Kind::Delete: {
        for (const loginwindow::LoginItem& item : loginwindow::ListLoginItems()) {
            if (item.name != c.name) continue;
            OSStatus err = loginwindow::DeleteLoginItem(item);
            if (err != noErr) return executionError("The login item could not be deleted.", int(err));
            result.clear();
            return 0;
        }
        return executionError("Can’t get login item " + loginwindow::AppleScriptStringLiteral(c.name) + ".", -1728);
    }
    case ScriptCommand::Kind::GetNames:
    case ScriptCommand::Kind::GetPaths: {
        std::vector<std::string> values;
        for (const loginwindow::LoginItem& item : loginwindow::ListLoginItems())
            values.push_back(c.kind == ScriptCommand::Kind::GetNames ? item.name : item.path);
        result = list(values);
        return 0;
    }
    case ScriptCommand::Kind::Count:
        result = std::to_string(loginwindow::ListLoginItems().size());
        return 0;
    }
    return 1;
}

int usage(const char* message) {
    std::fprintf(stderr, "osascript: %s\nusage: osascript [-l AppleScript] [-s h|s] -e statement [-e statement ...]\n",
                 message);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string script;
    bool haveScript = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-e" && i + 1 < argc) {
            if (haveScript) script += "\n";
            script += argv[++i];
            haveScript = true;
        } else if (arg == "-l" && i + 1 < argc) {
            if (std::strcmp(argv[++i], "AppleScript") != 0) return usage("only AppleScript is understood");
        } else if (arg == "-s" && i + 1 < argc) {
            for (const char* f = argv[++i]; *f; ++f) {
                if (*f == 's') g_sourceForm = true;
                else if (*f == 'h') g_sourceForm = false;
                else if (*f != 'o' && *f != 'e') return usage("unknown output flag");
            }
        } else {
            return usage(("scripts come with -e here; not understood: " + arg).c_str());
        }
    }
    if (!haveScript) return usage("no script given");

    std::vector<ScriptCommand> commands;
    loginwindow::ScriptError error;
    if (!loginwindow::ParseLoginItemScript(script, commands, error)) {
        std::fprintf(stderr, "%zu:%zu: %s: %s (%d)\n", error.offset, error.offset,
                     error.code == -2741 ? "syntax error" : "execution error", error.message.c_str(), error.code);
        return 1;
    }
    std::string result;
    for (const ScriptCommand& c : commands) {
        if (int status = run(c, result); status != 0) return status;
    }
    if (!result.empty()) std::printf("%s\n", result.c_str());
    return 0;
}
