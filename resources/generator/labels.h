// Key-top labels: a readable label for every Mac virtual key code 0 to 127 as each layout names it, one for
// the no-code state, and the label sheet that holds them all with its position list.
#pragma once

#include "canvas.h"

#include <string>
#include <vector>

namespace kbdgen {

// The cap's top surface colour (the labels' background) and the legend ink.
inline constexpr Color kCapTop{247, 247, 244};
inline constexpr Color kLegendInk{32, 33, 36};

struct LabelLine {
    std::string text;  // UTF-8
    short font = 0;    // 0 DejaVu Sans, 4 DejaVu Sans Mono (Japanese falls back to IPAGothic)
    short size = 12;
    bool bold = false;
};

struct LabelSpec {
    std::vector<LabelLine> lines;  // one or two (shifted character above the base character)
    bool keypad = false;           // framed, like the keypad's keys
    std::string name;              // what the key is called (control titles, docs)
};

// The label of a virtual key code (0..127) on the layout (101 US, 104 JIS); kNoCode for the no-code state.
constexpr int kNoCode = 0x80;
LabelSpec LabelFor(int code, int layout);

// Every code point the labels of a layout use, for the glyph check.
std::vector<char32_t> LabelCodePoints(int layout);

// The label sheet: 16 columns of labels kLabelSize square, kLabelPitch apart; the top-left cell stays empty
// (older systems copy a dragged label there). Code c sits in cell c + 1, the no-code label in cell 129.
constexpr int kLabelPitch = 28;
constexpr int kLabelColumns = 16;
constexpr int kLabelCells = 130;
PixelRect LabelRect(int code);  // code 0..127 or kNoCode
int LabelSheetWidth();
int LabelSheetHeight();

// Draws one label into a kLabelSize square whose top-left is (left, top).
void DrawLabel(Canvas& canvas, const LabelSpec& spec, int left, int top);
// The whole sheet of a layout.
Canvas DrawLabelSheet(int layout);

}  // namespace kbdgen
