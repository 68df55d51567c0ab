// kbdgen: makes a keyboard's pictures, label sheet, item lists, key controls and outlines from its geometry
// description, as a resource source for rescomp and picture files, and PNG previews.
//
//   kbdgen --geometry us.kbd --picture-id 20000 --pane-at 12,12 --out DIR --stem us [--previews DIR]
#include "canvas.h"
#include "geometry.h"
#include "glyph_check.h"
#include "keyboard_picture.h"
#include "labels.h"
#include "resource_writer.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

// The glyph check runs before any drawing or writing, so a label character that no font covers
// stops the run before any output file is made.
int main(int argc, char** argv) {
    CLI::App app{"Makes a keyboard's pictures, label sheet, item lists, key controls and outlines"};
    std::string geometryPath, outFolder, stem, previewFolder, paneAt = "12,12";
    int pictureId = 0;
    app.add_option("--geometry", geometryPath, "the keyboard's geometry description (.kbd)")->required();
    app.add_option("--picture-id", pictureId, "the id of the keyboard picture; the other ids follow from it")
        ->required()
        ->check(CLI::Range(128, 30000));
    app.add_option("--pane-at", paneAt, "top,left of the panes in the window's content");
    app.add_option("--out", outFolder, "folder for the resource source and the picture files")->required();
    app.add_option("--stem", stem, "file name stem (us, jis)")->required();
    app.add_option("--previews", previewFolder, "folder for PNG previews");
    // On a parse error or a help request, this macro returns from main with CLI11's exit code.
    CLI11_PARSE(app, argc, argv);

    try {
        int paneTop = 0, paneLeft = 0;
        // The value must be two integers separated by a comma, top first, such as the default
        // "12,12".
        if (std::sscanf(paneAt.c_str(), "%d,%d", &paneTop, &paneLeft) != 2)
            throw std::runtime_error("--pane-at expects top,left");
        kbdgen::Keyboard keyboard = kbdgen::ReadKeyboard(geometryPath);
        // The check uses the layout read from the geometry description, so only that layout's
        // labels are tested.
        auto missing = kbdgen::UncoveredCodePoints(kbdgen::LabelCodePoints(keyboard.layout));
        if (!missing.empty()) {
            std::string list;
            for (char32_t cp : missing) {
                char text[16];
                // Each missing character is listed as " U+" and at least four hex digits, such as
                // " U+2318".
                std::snprintf(text, sizeof text, " U+%04X", unsigned(cp));
                list += text;
            }
            throw std::runtime_error("no font has a glyph for" + list);
        }
        kbdgen::Canvas picture = kbdgen::DrawKeyboardPicture(keyboard);
        kbdgen::Canvas labels = kbdgen::DrawLabelSheet(keyboard.layout);
        std::filesystem::create_directories(outFolder);
        kbdgen::WriteKeyboardResources(keyboard, kbdgen::WindowIds{pictureId}, paneTop, paneLeft, picture, labels,
                                       outFolder, stem);
        if (!previewFolder.empty()) {
            std::filesystem::create_directories(previewFolder);
            std::filesystem::path folder(previewFolder);
            auto write = [&](const kbdgen::Canvas& canvas, const std::string& name) {
                // Each preview is named after the stem and its kind, such as us_picture.png.
                kbdgen::WritePng(canvas.Pixels(), canvas.width(), canvas.height(), folder / (stem + "_" + name + ".png"));
            };
            write(picture, "picture");
            write(labels, "labels");
            // The two composed panes differ only in the flag passed and are written as main and
            // fn.
            write(kbdgen::ComposePane(keyboard, picture, labels, false), "main");
            write(kbdgen::ComposePane(keyboard, picture, labels, true), "fn");
        }
    } catch (const std::exception& e) {
        // Every failure, including the file:line messages from ReadKeyboard, ends here with the
        // message on stderr and an exit status of 1.
        std::fprintf(stderr, "kbdgen: %s\n", e.what());
        return 1;
    }
    return 0;
}
