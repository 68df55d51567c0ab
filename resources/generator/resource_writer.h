// Writes the resources of one keyboard: the two pictures as 'PICT' files and a resource source (.r) with the
// label position list, both panes' rectangles, key item lists, key-top item lists, key controls and outlines.
#pragma once

#include "canvas.h"
#include "geometry.h"

#include <array>
#include <filesystem>
#include <string>

namespace kbdgen {

// The resource ids of one layout window. The window's ids follow one scheme: the picture P, the label sheet
// and its position list P + 2, the main pane's lists, key controls and outlines from P + 1000 with its
// rectangle at P + 1400, the Fn pane's from P + 5000 with its rectangle at P + 5400.
struct WindowIds {
    int picture;
    int labels() const { return picture + 2; }
    int mainBase() const { return picture + 1000; }
    int fnBase() const { return picture + 5000; }
    int paneRect(int base) const { return base + 400; }
};

// The default virtual key codes of a layout (the built-in table adjusted as on systems from 10.3 on).
std::array<uint8_t, 256> DefaultCodes(int layout);

struct Output {
    std::filesystem::path source;         // <stem>_keyboard.r
    std::filesystem::path picture;        // <stem>_picture.pict
    std::filesystem::path labels;         // <stem>_labels.pict
};

// paneTop/paneLeft: where both panes sit in the window's content.
Output WriteKeyboardResources(const Keyboard& keyboard, const WindowIds& ids, int paneTop, int paneLeft,
                              const Canvas& picture, const Canvas& labelSheet, const std::filesystem::path& folder,
                              const std::string& stem);

// The pane as the editor shows it with the default codes: the main pane (stacked keys show their last usage,
// as with SW3 off) or the Fn pane with its Fn keys held down.
Canvas ComposePane(const Keyboard& keyboard, const Canvas& picture, const Canvas& labelSheet, bool fnPane);

// Writes a file through a temporary file, fsync and rename.
void WriteFileAtomically(const std::filesystem::path& path, const std::string& bytes);

}  // namespace kbdgen
