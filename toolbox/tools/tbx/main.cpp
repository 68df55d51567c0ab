// tbx: the command-line tool of the emulated Mac world, for people and tests alike.
#include "command.h"

#include <toolbox/root.h>
#include <toolbox/security.h>

#include <iostream>
#include <vector>

namespace {

// One subcommand waiting to be added to the app: its name and help text, and a builder that adds
// its options, flags and callback to the CLI::App made for it.
struct Registered {
    const char* name;
    const char* description;
    std::function<void(CLI::App&)> build;
};

// A function-local static is built on first use, so TbxCommand objects defined at namespace scope
// in other files can register during static initialization whatever order their files are
// initialized in.
std::vector<Registered>& registry() {
    static std::vector<Registered> commands;
    return commands;
}

}  // namespace

// Runs before main, from each file's static TbxCommand object; the name and description pointers
// are kept as given, so they must outlive main, as string literals do.
TbxCommand::TbxCommand(const char* name, const char* description, std::function<void(CLI::App&)> build) {
    registry().push_back({name, description, std::move(build)});
}

// Base 0 accepts decimal, 0x hexadecimal and leading-0 octal ("0x10" gives 16, "010" gives 8); the
// whole text must be consumed, so "12abc" stops with used 2 of 5 and fails, as do no digits or
// overflow, which stol throws for.
long TbxParseNumber(const std::string& text) {
    try {
        size_t used = 0;
        long value = std::stol(text, &used, 0);
        if (used == text.size()) return value;
    } catch (const std::exception&) {
    }
    throw CLI::ValidationError("not a number: " + text);
}

int main(int argc, char** argv) {
    TbxBecomeWorldOwner();  // tbx lays out the world: outside its privilege model
    CLI::App app{"tbx: create and drive the emulated Mac world of Velkora"};
    app.require_subcommand(1);
    app.fallthrough();  // --root is accepted after the subcommand too
    app.add_option_function<std::string>(
           "--root", [](const std::string& dir) { TbxSetRootDir(dir); },
           "The world's root folder (default: $TBX_ROOT, else ~/.local/share/velkora/root)")
        ->envname("TBX_ROOT");
    // Sorting by name before adding the subcommands makes their order, and so the help listing,
    // independent of the order the static registrations ran in.
    std::sort(registry().begin(), registry().end(),
              [](const Registered& a, const Registered& b) { return std::string(a.name) < b.name; });
    for (auto& command : registry()) command.build(*app.add_subcommand(command.name, command.description));
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    } catch (const TbxExit& e) {
        // An empty message means the command already reported what it needed, so only the status
        // is returned.
        if (e.what()[0]) std::cerr << "tbx: " << e.what() << "\n";
        return e.status;
    }
    return 0;
}
