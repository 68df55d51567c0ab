// rescomp: compiles resource sources into one resource file (map in the data fork), written atomically.
//
//   rescomp [-I folder]... -o out.rsrc [--depfile out.d] source.r...
//
// Errors name file:line and leave the output untouched; the status is 1 for a source error, 2 for a usage
// error, 3 when the output cannot be written.
#include "source_parser.h"

#include <toolbox/errors.h>

#include <CLI/CLI.hpp>

#include <fstream>
#include <iostream>
#include <map>

namespace {

std::string typeText(ResType type) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) s.push_back(char((type >> shift) & 0xFF));
    return s;
}

// A Makefile rule naming every file the output was made from, for the build's dependency tracking.
bool writeDepfile(const std::filesystem::path& depfile, const std::filesystem::path& output,
                  const std::vector<std::filesystem::path>& dependencies) {
    auto escape = [](const std::string& s) {
        std::string out;
        for (char c : s) {
            if (c == ' ' || c == '#' || c == '\\') out.push_back('\\');
            if (c == '$') out.push_back('$');
            out.push_back(c);
        }
        return out;
    };
    std::ofstream out(depfile);
    out << escape(output.string()) << ":";
    for (const auto& d : dependencies) out << " \\\n  " << escape(d.string());
    out << "\n";
    return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app("Compiles resource sources into a resource file (map in the data fork).", "rescomp");
    std::vector<std::string> includeDirs, sources;
    std::string output, depfile;
    app.add_option("-I,--include", includeDirs, "Folder searched for files named by `file` after the source's own");
    app.add_option("-o,--output", output, "The resource file to write")->required();
    app.add_option("--depfile", depfile, "Also write a Makefile rule of the files read");
    app.add_option("sources", sources, "Resource sources")->required();
    CLI11_PARSE(app, argc, argv);

    CompileOptions options;
    for (const auto& d : includeDirs) options.includeDirs.emplace_back(d);
    std::vector<CompiledResource> compiled;
    std::vector<std::filesystem::path> dependencies;
    try {
        for (const auto& source : sources) CompileSourceFile(source, options, compiled, dependencies);
        std::map<std::pair<ResType, ResID>, SourceLocation> seen;
        for (const auto& c : compiled) {
            auto key = std::make_pair(c.resource.type, c.resource.id);
            auto [it, inserted] = seen.emplace(key, c.where);
            if (!inserted)
                throw CompileError(c.where, "'" + typeText(c.resource.type) + "' " + std::to_string(c.resource.id) +
                                                " is already defined at " + it->second.text());
        }
    } catch (const CompileError& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }

    TbxResourceImage image;
    for (auto& c : compiled) image.resources.push_back(std::move(c.resource));
    std::vector<UInt8> bytes;
    if (OSErr err = TbxBuildResourceImage(image, bytes); err != noErr) {
        std::cerr << "rescomp: the resources do not fit in one resource file (" << TbxErrorText(err) << ")\n";
        return 1;
    }
    if (OSErr err = TbxWriteFileAtomically(output, bytes); err != noErr) {
        std::cerr << "rescomp: cannot write " << output << " (" << TbxErrorText(err) << ")\n";
        return 3;
    }
    if (!depfile.empty() && !writeDepfile(depfile, std::filesystem::absolute(output), dependencies)) {
        std::cerr << "rescomp: cannot write " << depfile << "\n";
        return 3;
    }
    return 0;
}
