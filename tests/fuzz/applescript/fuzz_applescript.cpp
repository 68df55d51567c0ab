// The stand-in osascript's parser on arbitrary scripts: it must never crash, never accept a script it cannot
// give commands for, and every accepted name or path must read back the same through a string literal.
#include "applescript.h"

#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string script(reinterpret_cast<const char*>(data), size);
    std::vector<loginwindow::ScriptCommand> commands;
    loginwindow::ScriptError error;
    if (!loginwindow::ParseLoginItemScript(script, commands, error)) {
        if (!commands.empty() || error.message.empty() || error.offset > script.size()) std::abort();
        return 0;
    }
    if (commands.empty()) std::abort();
    for (const auto& c : commands) {
        const std::string& text = c.kind == loginwindow::ScriptCommand::Kind::Make ? c.path : c.name;
        std::vector<loginwindow::ScriptCommand> again;
        if (!loginwindow::ParseLoginItemScript("tell app \"System Events\" to delete login item " +
                                                   loginwindow::AppleScriptStringLiteral(text),
                                               again, error) ||
            again.size() != 1 || again[0].name != text)
            std::abort();
    }
    return 0;
}
