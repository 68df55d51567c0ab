// The keyboard geometry description (resources/geometry/*.kbd): the physical keys of one keyboard, each with
// what it sends in the main pane and with Fn held, laid out in rows of key units.
#pragma once

#include <string>
#include <vector>

namespace kbdgen {

// A rectangle in pixels, top/left inclusive, bottom/right exclusive (QuickDraw's convention).
struct PixelRect {
    int top = 0, left = 0, bottom = 0, right = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};

struct Key {
    int line = 0;            // line of the description, for messages
    int row = 0;             // 0 = the top row
    double x = 0;            // left edge in key units
    double width = 1;        // width in key units (of the upper part for an L-shaped key)
    int rows = 1;            // 2 for an L-shaped key
    double lowerWidth = 0;   // width of the lower part of an L-shaped key (flush right)
    std::vector<int> main;   // usages in the main pane (two: stacked keys, one shown at a time)
    int fn = -1;             // usage with Fn held, or -1
    bool plain = false;      // drawn without a key-top label
    std::string legend;      // what the picture prints on a plain key
    bool homing = false;

    // In pixels, relative to the pane's top-left corner.
    PixelRect bounds;        // the key's rectangle (the cap's bounding box)
    PixelRect upper;         // the upper part of an L-shaped key (== bounds otherwise)
    PixelRect lower;         // the lower part of an L-shaped key (empty otherwise)
    PixelRect keytop;        // where the label is drawn
};

struct Keyboard {
    std::string name;        // "Tavlin Quor5"
    std::string variant;     // "US", "JIS"
    int layout = 0;          // 101 US, 104 JIS
    int unit = 36;           // pixels per key unit
    int columns = 15;        // width of the widest row in key units (rounded up)
    std::vector<Key> keys;   // in the order of the description
    int paneWidth = 0, paneHeight = 0;
};

// Sizes shared by the picture, the label sheet and the key list: every label is kLabelSize square.
constexpr int kLabelSize = 24;
constexpr int kCaseMargin = 14;   // case around the keys, left, right and bottom
constexpr int kCaseTop = 30;      // case above the keys (carries the name plate)
constexpr int kKeyGap = 1;        // a key is its unit cell inset by this on every side

// The cap's top surface inside the key's rectangle: inset left/right, top and bottom.
constexpr int kTopInsetSide = 3, kTopInsetTop = 2, kTopInsetBottom = 5;

// Reads a description; throws std::runtime_error naming file:line on any mistake.
Keyboard ReadKeyboard(const std::string& path);
Keyboard ParseKeyboard(const std::string& text, const std::string& fileName);

// The positions of one pane in order, with the key each belongs to: position n is usage n, except that the
// Fn pane's second navigation keys and the Fn keys are 250 to 255.
struct PanePosition {
    int position;    // index in the pane's key-control table
    int value;       // the control's value: the usage it sends (0x4A, 0x4B, 0x4D, 0x4E for 250..253)
    const Key* key;
};
// The usage a Fn-pane position sends: the second navigation keys 250..253 send Home, Page Up, End, Page Down.
int UsageOfPosition(int position);
std::vector<PanePosition> PanePositions(const Keyboard& keyboard, bool fnPane);

}  // namespace kbdgen
