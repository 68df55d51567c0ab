// The keyboard picture: the case with its name plate and every key cap without labels (the key controls draw
// the labels from the label sheet), and each key's outline.
#pragma once

#include "canvas.h"
#include "geometry.h"

#include <cstdint>
#include <vector>

namespace kbdgen {

inline constexpr Color kWindowBackground{236, 236, 236};

// The cap's outline as a shape in pane coordinates.
Shape KeyShape(const Key& key);
// The picture of the whole pane.
Canvas DrawKeyboardPicture(const Keyboard& keyboard);

// A one-bit mask of the key's outline over its rectangle: rowBytes bytes per row, most significant bit first.
struct KeyMask {
    int width = 0, height = 0, rowBytes = 0;
    std::vector<uint8_t> bits;
    bool at(int x, int y) const { return bits[size_t(y) * size_t(rowBytes) + size_t(x / 8)] & (0x80 >> (x % 8)); }
};
KeyMask MakeKeyMask(const Key& key);

}  // namespace kbdgen
