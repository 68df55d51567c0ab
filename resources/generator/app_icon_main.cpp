// appicon: draws an application's icon into a folder as AppIcon.icns (the bundle's icon family) and AppIcon.png.
//
//   appicon --application editor|agent|installer --out DIR
#include "app_icon.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <stdexcept>

int main(int argc, char** argv) {
    CLI::App app{"Draws an application's icon as an icon family (AppIcon.icns) and a PNG (AppIcon.png)"};
    std::string application, outFolder;
    app.add_option("--application", application, "editor, agent or installer")
        ->required()
        ->check(CLI::IsMember({"editor", "agent", "installer"}));
    app.add_option("--out", outFolder, "the folder the two files are written to")->required();
    CLI11_PARSE(app, argc, argv);
    try {
        kbdgen::WriteAppIcon(kbdgen::AppIconStyleFor(application), outFolder);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "appicon: %s\n", e.what());
        return 1;
    }
    return 0;
}
