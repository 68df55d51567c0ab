// tbx gui TARGET ...: drives a GUI process through its control channel (click, drag or a drag in parts, keys,
// screenshots, the window list, waiting until it is idle). TARGET is a pid or the four-character signature of a
// running process.
#include "command.h"
#include "stand_in_tools.h"

#include <toolbox/control_channel.h>
#include <toolbox/events.h>
#include <toolbox/processes.h>

#include <nlohmann/json.hpp>

#include <string.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <iostream>

using nlohmann::json;

namespace {

// Holds the options of every gui subcommand. CLI11 fills them while parsing and the callbacks read
// them. Positions are bound as text (sx1, sy1, sx2, sy2) so that coordinate() can parse and
// range-check them. Several subcommands share sx1, sy1 and key, which works because exactly one
// subcommand runs per invocation.
struct GuiOptions {
    std::string target;
    double timeout = 30;
    bool json = false;
    bool cmd = false, shift = false, option = false, control = false;
    long x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    std::string sx1, sy1, sx2, sy2;
    long steps = 10;
    long moveSteps = 1;
    std::string key;
    std::string file;
    std::string focus;
    std::vector<std::string> args;
};

// A single process-wide instance, so the option bindings made at registration and the callbacks
// that run later see the same fields.
GuiOptions& options() {
    static GuiOptions o;
    return o;
}

// A target made only of digits is taken as a pid, with no check that such a process exists. Any
// other target must be exactly four characters, packed big-endian into an OSType; for example,
// "PCxp" gives 'P'<<24 | 'C'<<16 | 'x'<<8 | 'p'.
pid_t resolveTarget(const std::string& target) {
    bool digits = !target.empty();
    for (char c : target) digits = digits && std::isdigit(static_cast<unsigned char>(c));
    if (digits) return pid_t(std::stol(target));
    if (target.size() != 4) throw TbxExit(2, "TARGET is a pid or a four-character signature: " + target);
    OSType signature = 0;
    for (char c : target) signature = (signature << 8) | static_cast<unsigned char>(c);
    TbxProcessEntry entry;
    if (TbxFindProcessBySignature(signature, entry) != noErr)
        throw TbxExit(3, "no running process with signature '" + target + "'");
    return entry.pid;
}

// Resolves the target again for each request. A request that cannot be delivered, or gets no
// answer within --timeout, ends with status 3. A reply without a true "ok" ends with status 1 and
// the program's error text.
json ask(json request) {
    json reply;
    std::string why;
    if (!TbxControlRequest(resolveTarget(options().target), request, reply, options().timeout, &why))
        throw TbxExit(3, why);
    if (!reply.value("ok", false)) throw TbxExit(1, reply.value("error", std::string("the program refused")));
    return reply;
}

long coordinate(const std::string& text) {
    // Accepts only values that fit a signed 16-bit coordinate, from -32768 to 32767. Anything else
    // is a usage error (status 2), raised before any request is sent.
    long v = TbxParseNumber(text);
    if (v < -32768 || v > 32767) throw TbxExit(2, "coordinate out of range: " + text);
    return v;
}

// Combines the held-key flags into one event-modifier mask. With no flags set the mask is 0.
long modifiers() {
    const GuiOptions& o = options();
    return (o.cmd ? cmdKey : 0) | (o.shift ? shiftKey : 0) | (o.option ? optionKey : 0) | (o.control ? controlKey : 0);
}

void addModifierFlags(CLI::App* app) {
    app->add_flag("--cmd", options().cmd, "Hold the command key");
    app->add_flag("--shift", options().shift, "Hold the shift key");
    app->add_flag("--option", options().option, "Hold the option key");
    app->add_flag("--control", options().control, "Hold the control key");
}

// Formats a rectangle as (left,top)-(right,bottom). 64 bytes hold four ints together with the
// punctuation.
std::string rectText(const json& r) {
    char text[64];
    std::snprintf(text, sizeof text, "(%d,%d)-(%d,%d)", r["left"].get<int>(), r["top"].get<int>(),
                  r["right"].get<int>(), r["bottom"].get<int>());
    return text;
}

// With --json the windows array is printed as it comes. Otherwise there is one line per window and
// one indented line per control, and values printed straight from the JSON (kind, id, value)
// appear in their JSON form.
void printWindows(const json& reply) {
    if (options().json) {
        std::cout << reply["windows"].dump(2) << "\n";
        return;
    }
    for (const json& w : reply["windows"]) {
        std::cout << "\"" << w["title"].get<std::string>() << "\" kind " << w["kind"] << " content "
                  << rectText(w["content"]) << (w["visible"].get<bool>() ? " visible" : " hidden")
                  << (w["hilited"].get<bool>() ? " active" : "") << "\n";
        for (const json& c : w["controls"])
            std::cout << "  control " << c["id"] << " \"" << c["title"].get<std::string>() << "\" value " << c["value"]
                      << " " << rectText(c["bounds"]) << "\n";
    }
}

// The usage line of a gui subcommand names the target before it ("tbx gui TARGET click [OPTIONS] X Y"), as it
// must be typed.
class GuiHelpFormatter : public CLI::Formatter {
public:
    // For a usage name such as "tbx gui click", " TARGET" is inserted before the last occurrence
    // of " click", which gives "tbx gui TARGET click". The usage of other commands is left
    // unchanged.
    std::string make_usage(const CLI::App* app, std::string name) const override {
        const CLI::App* parent = app->get_parent();
        if (parent && parent->get_name() == "gui") {
            size_t at = name.rfind(" " + app->get_name());
            if (at != std::string::npos) name.insert(at, " TARGET");
        }
        return CLI::Formatter::make_usage(app, name);
    }
};

// Help texts shared by the subcommands that take a single position.
const char kX[] = "Horizontal screen position: pixels from the screen's left edge (see windows)";
const char kY[] = "Vertical screen position: pixels from the screen's top edge, the menu bar included";

}  // namespace

static TbxCommand registration("gui", "Drive a GUI process through its control channel", [](CLI::App& gui) {
    GuiOptions& o = options();
    gui.formatter(std::make_shared<GuiHelpFormatter>());  // before the subcommands, which inherit it
    gui.add_option("TARGET", o.target,
                   "The program: its pid or its four-character signature (PCxp the editor; tbx ps lists them)")
        ->required();
    // CLI11's Range check limits the wait to between 0 and 3600 seconds.
    gui.add_option("--timeout", o.timeout, "Seconds to wait for the program's answer (default 30)")
        ->check(CLI::Range(0.0, 3600.0));
    gui.require_subcommand(1);

    auto* windows = gui.add_subcommand("windows", "List the windows front to back with their controls");
    windows->add_flag("--json", o.json, "As JSON");
    windows->callback([] { printWindows(ask({{"cmd", "windows"}})); });

    auto* click = gui.add_subcommand("click", "Click at a global screen position");
    click->add_option("X", o.sx1, kX)->required();
    click->add_option("Y", o.sy1, kY)->required();
    addModifierFlags(click);
    click->callback([] {
        // Both coordinates are checked before the request is built, so a bad one sends nothing.
        ask({{"cmd", "click"}, {"x", coordinate(options().sx1)}, {"y", coordinate(options().sy1)}, {"modifiers", modifiers()}});
    });

    auto* drag = gui.add_subcommand("drag", "Press at X1 Y1, move in steps to X2 Y2, release");
    drag->add_option("X1", o.sx1, "Where to press: horizontal screen position")->required();
    drag->add_option("Y1", o.sy1, "Where to press: vertical screen position")->required();
    drag->add_option("X2", o.sx2, "Where to release: horizontal screen position")->required();
    drag->add_option("Y2", o.sy2, "Where to release: vertical screen position")->required();
    // The step count is passed to the program as given.
    drag->add_option("--steps", o.steps, "Moves between press and release (default 10)");
    addModifierFlags(drag);
    drag->callback([] {
        GuiOptions& g = options();
        ask({{"cmd", "drag"}, {"x1", coordinate(g.sx1)}, {"y1", coordinate(g.sy1)}, {"x2", coordinate(g.sx2)},
             {"y2", coordinate(g.sy2)}, {"steps", g.steps}, {"modifiers", modifiers()}});
    });

    // A drag in parts, to look at the program while the button is held.
    auto* mouseDown = gui.add_subcommand("mouse-down", "Press at X Y and keep the button down (until mouse-up)");
    mouseDown->add_option("X", o.sx1, kX)->required();
    mouseDown->add_option("Y", o.sy1, kY)->required();
    addModifierFlags(mouseDown);
    mouseDown->callback([] {
        ask({{"cmd", "mouse-down"}, {"x", coordinate(options().sx1)}, {"y", coordinate(options().sy1)},
             {"modifiers", modifiers()}});
    });

    auto* mouseMove = gui.add_subcommand("mouse-move", "Move to X Y in even steps from the last position, the button "
                                                       "held or not");
    mouseMove->add_option("X", o.sx1, kX)->required();
    mouseMove->add_option("Y", o.sy1, kY)->required();
    mouseMove->add_option("STEPS", o.moveSteps, "Moves on the way, 1 to 10000 (default 1)");
    mouseMove->callback([] {
        GuiOptions& g = options();
        ask({{"cmd", "mouse-move"}, {"x", coordinate(g.sx1)}, {"y", coordinate(g.sy1)}, {"steps", g.moveSteps}});
    });

    auto* mouseUp = gui.add_subcommand("mouse-up", "Release the button held by mouse-down (at X Y, else where the "
                                                   "pointer is)");
    mouseUp->add_option("X", o.sx1, "Where to release (with Y): horizontal screen position");
    mouseUp->add_option("Y", o.sy1, "Where to release (with X): vertical screen position");
    mouseUp->callback([] {
        GuiOptions& g = options();
        // Whether X was given decides the form. Without X, a bare mouse-up releases the button
        // wherever the pointer is. An X without a Y is refused as a usage error.
        if (g.sx1.empty()) {
            ask({{"cmd", "mouse-up"}});
            return;
        }
        if (g.sy1.empty()) throw TbxExit(2, "mouse-up takes both X and Y, or neither");
        ask({{"cmd", "mouse-up"}, {"x", coordinate(g.sx1)}, {"y", coordinate(g.sy1)}});
    });

    auto* key = gui.add_subcommand("key", "Type a key: return, enter, escape, tab, delete, space, arrows, f1..f12, "
                                          "home, end, pageup, pagedown, or one character");
    key->add_option("NAME", o.key, "The key's name (return, escape, f1, ...) or one character")->required();
    addModifierFlags(key);
    key->callback([] { ask({{"cmd", "key"}, {"key", options().key}, {"modifiers", modifiers()}}); });

    auto* type = gui.add_subcommand("type", "Type a text into the focused field, one key per character (\"-\": "
                                            "the text is read from standard input, for passwords)");
    type->add_option("text", o.key)->required();
    type->callback([] {
        // Works on a copy so that the "-" case can replace it with a line read from the terminal.
        std::string text = options().key;
        if (text == "-") text = TbxReadSecretLine("Text to type: ");
        // one key per character: a character beyond ASCII goes whole (its UTF-8 bytes), and the program says
        // whether it has a key for it
        for (size_t at = 0; at < text.size();) {
            unsigned char lead = static_cast<unsigned char>(text[at]);
            // The length of each character comes from its UTF-8 lead byte: 0xF0 and above gives 4
            // bytes, 0xE0 gives 3, 0xC0 gives 2, and anything else 1. For example, "é" (C3 A9)
            // goes as one two-byte key name. substr stops at the end of the text, so a cut-off
            // sequence at the end is sent as it is.
            size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            std::string name = text.substr(at, length);
            // A space goes by its key name, space, as the key subcommand also names it.
            if (name == " ") name = "space";
            // Each character is its own request. A refusal partway through stops with status 1,
            // and the characters before it have already been typed.
            ask({{"cmd", "key"}, {"key", name}, {"modifiers", 0}});
            at += length;
        }
        // Clears the local copy, which may hold a secret read from standard input.
        explicit_bzero(text.data(), text.size());
    });

    auto* beeps = gui.add_subcommand("beeps", "Print how many times the program has beeped");
    // The reply's beeps value is printed in its JSON form.
    beeps->callback([] { std::cout << ask({{"cmd", "beeps"}})["beeps"] << "\n"; });

    auto* screenshot = gui.add_subcommand("screenshot", "Save the program's screen as PNG");
    screenshot->add_option("FILE", o.file, "The PNG file to write (host path)")->required();
    screenshot->callback([] {
        // The path is made absolute against this tool's working folder before it is sent, because
        // the target program is the one that writes the file.
        std::filesystem::path path = std::filesystem::absolute(options().file);
        ask({{"cmd", "screenshot"}, {"path", path.string()}});
    });

    auto* idle = gui.add_subcommand("wait-idle", "Return when the program waits for events with nothing pending "
                                                 "(or for the pointer while mouse-down holds the button)");
    idle->callback([] { ask({{"cmd", "wait-idle"}}); });

    auto* focus = gui.add_subcommand("focus", "The program's display gains (in) or loses (out) the input focus");
    // Only in or out pass the check, and the request carries the choice as a boolean.
    focus->add_option("STATE", o.focus, "in or out")->required()->check(CLI::IsMember({"in", "out"}));
    focus->callback([] { ask({{"cmd", "focus"}, {"in", options().focus == "in"}}); });

    auto* menuBar = gui.add_subcommand("menu-bar", "Ask the program's menu bar (arguments as the Menu Manager takes them)");
    // The words are passed on unparsed, and the whole reply is printed as indented JSON.
    menuBar->add_option("ARGS", o.args, "The request's words, passed on as they are");
    menuBar->callback([] { std::cout << ask({{"cmd", "menu-bar"}, {"args", options().args}}).dump(2) << "\n"; });

    const char* footer = "TARGET is the program's pid or four-character signature (PCxp: the editor). Positions are "
                         "global screen pixels, as windows --json gives them. Exit status 1 when the program "
                         "refuses, 2 for bad arguments, 3 when it cannot be reached or does not answer within "
                         "--timeout seconds (tbx gui TARGET --timeout 5 ...).";
    gui.footer(footer);
    // An empty filter returns every subcommand, so each one's help shows the same exit-status
    // footer.
    for (CLI::App* sub : gui.get_subcommands({})) sub->footer(footer);
});
