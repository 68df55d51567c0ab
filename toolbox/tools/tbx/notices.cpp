// tbx notices: the notices and alerts that programs of the world have posted, oldest first.
#include "command.h"

#include <toolbox/notifications.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <iostream>
#include <memory>

namespace {

// With --json each stored line is echoed unchanged, even one that is not valid JSON; otherwise
// each line is parsed and printed as a header line plus an indented message, and lines that are
// not JSON objects are skipped. --clear removes the log only after every line has been read.
void notices(bool json, bool clear) {
    OSErr err = noErr;
    std::filesystem::path log = TbxNoticesLogPath(&err);
    // No notices folder yet means nothing to print and nothing to clear.
    if (err == dirNFErr) return;  // nothing posted yet
    if (err != noErr) throw TbxExit(1, std::string("the notices log ") + kTbxNoticesLog + " is not inside the root");
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        if (json) {
            std::cout << line << "\n";
            continue;
        }
        // The third argument turns parse errors into a discarded value instead of an exception, so
        // one truncated line does not end the listing.
        nlohmann::json n = nlohmann::json::parse(line, nullptr, false);
        if (n.is_discarded() || !n.is_object()) continue;
        // Missing or non-string fields read as "", so a partial record still prints.
        auto text = [&](const char* key) { return n.contains(key) && n[key].is_string() ? n[key].get<std::string>() : ""; };
        std::string message = text("message");
        // Carriage returns become newlines, so "a\rb" prints as two lines.
        for (char& c : message)
            if (c == '\r') c = '\n';
        // Without a process name the sender is shown by pid, as "pid 0" when that is absent too.
        std::cout << text("time") << " " << text("kind") << " (" << text("level") << ") from "
                  << (text("process").empty() ? "pid " + std::to_string(n.value("pid", 0)) : text("process")) << "\n  "
                  << text("header") << "\n  ";
        // Two spaces after each newline keep continuation lines under the header: "a\nb" prints as
        // "  a", then "  b".
        for (char c : message) std::cout << c << (c == '\n' ? "  " : "");
        std::cout << "\n";
    }
    if (clear) {
        std::error_code ec;
        std::filesystem::remove(log, ec);
    }
}

}  // namespace

static TbxCommand registration("notices", "Print the notices and alerts posted by the world's programs",
                               [](CLI::App& command) {
                                   auto json = std::make_shared<bool>(false);
                                   auto clear = std::make_shared<bool>(false);
                                   command.add_flag("--json", *json, "Print the log's JSON lines as they are");
                                   command.add_flag("--clear", *clear, "Empty the log after printing it");
                                   command.callback([json, clear] { notices(*json, *clear); });
                               });
