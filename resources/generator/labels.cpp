// The labels of both layouts and the label sheet.
#include "labels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <stdexcept>

namespace kbdgen {
namespace {

// One line in font 0, unframed, optionally bold.
LabelSpec Single(const std::string& text, short size, const std::string& name, bool boldFace = false) {
    return {{{text, 0, size, boldFace}}, false, name};
}
// Two lines of the same size: the shifted character first, the base character second.
LabelSpec Dual(const std::string& upper, const std::string& lower, const std::string& name, short size = 10) {
    return {{{upper, 0, size, false}, {lower, 0, size, false}}, false, name};
}
// One framed line in font 0, at 12 unless a size is given.
LabelSpec Keypad(const std::string& text, const std::string& name, short size = 12) {
    return {{{text, 0, size, false}}, true, name};
}
// A left modifier shows its symbol alone at 17; a right one shrinks the symbol to 12 and adds
// "right" at 7 as a second line, so DrawLabel puts each into its own half of the key top.
LabelSpec Modifier(const std::string& symbol, bool right, const std::string& name) {
    if (!right) return Single(symbol, 17, name);
    return {{{symbol, 0, 12, false}, {"right", 0, 7, false}}, false, name};
}

// What the two layouts have in common: letters, function keys, modifiers, navigation, keypad, media keys.
std::map<int, LabelSpec> CommonLabels() {
    // The map is rebuilt on each LabelFor call, and an assignment to a code replaces any earlier
    // one, which is how LayoutCharacters overrides entries from here.
    std::map<int, LabelSpec> l;
    const std::pair<int, const char*> letters[] = {
        {0x00, "A"}, {0x01, "S"}, {0x02, "D"}, {0x03, "F"}, {0x04, "H"}, {0x05, "G"}, {0x06, "Z"},
        {0x07, "X"}, {0x08, "C"}, {0x09, "V"}, {0x0B, "B"}, {0x0C, "Q"}, {0x0D, "W"}, {0x0E, "E"},
        {0x0F, "R"}, {0x10, "Y"}, {0x11, "T"}, {0x1F, "O"}, {0x20, "U"}, {0x22, "I"}, {0x23, "P"},
        {0x25, "L"}, {0x26, "J"}, {0x28, "K"}, {0x2D, "N"}, {0x2E, "M"}};
    // Each letter is both its label text and its name.
    for (auto [code, letter] : letters) l[code] = Single(letter, 14, letter);
    const std::pair<int, int> functionKeys[] = {{0x7A, 1},  {0x78, 2},  {0x63, 3},  {0x76, 4},  {0x60, 5},
                                                {0x61, 6},  {0x62, 7},  {0x64, 8},  {0x65, 9},  {0x6D, 10},
                                                {0x67, 11}, {0x6F, 12}, {0x69, 13}, {0x6B, 14}, {0x71, 15},
                                                {0x6A, 16}, {0x40, 17}, {0x4F, 18}, {0x50, 19}, {0x5A, 20}};
    for (auto [code, n] : functionKeys) {
        // The text, such as "F13", also serves as the name.
        std::string text = "F" + std::to_string(n);
        l[code] = Single(text, 10, text);
    }
    l[0x24] = Single("\u21A9", 16, "Return");
    l[0x30] = Single("\u21E5", 16, "Tab");
    l[0x31] = Single("\u2423", 16, "Space");
    l[0x33] = Single("\u232B", 16, "Delete");
    l[0x35] = Single("esc", 10, "Escape");
    l[0x37] = Modifier("\u2318", false, "Command");
    l[0x38] = Modifier("\u21E7", false, "Shift");
    l[0x39] = Single("\u21EA", 16, "Caps Lock");
    l[0x3A] = Modifier("\u2325", false, "Option");
    l[0x3B] = Modifier("\u2303", false, "Control");
    l[0x36] = Modifier("\u2318", true, "Right Command");
    l[0x3C] = Modifier("\u21E7", true, "Right Shift");
    l[0x3D] = Modifier("\u2325", true, "Right Option");
    l[0x3E] = Modifier("\u2303", true, "Right Control");
    l[0x3F] = Single("fn", 11, "Fn");
    l[0x48] = Dual("vol", "+", "Volume Up", 9);
    l[0x49] = Dual("vol", "\u2212", "Volume Down", 9);
    l[0x4A] = Single("mute", 8, "Mute");
    l[0x4D] = Single("\u23CF", 15, "Eject");
    // Font 4 is DejaVu Sans Mono, the only entry here that does not use font 0.
    l[0x7F] = {{{"\u233D", 4, 16, false}}, false, "Power"};
    l[0x6E] = Single("\u2630", 14, "Menu");
    l[0x72] = Dual("help", "ins", "Help", 8);
    l[0x73] = Single("home", 8, "Home");
    l[0x77] = Single("end", 9, "End");
    l[0x74] = Dual("page", "up", "Page Up", 8);
    l[0x79] = Dual("page", "down", "Page Down", 8);
    l[0x75] = Single("\u2326", 16, "Delete Forward");
    l[0x7B] = Single("\u2190", 15, "Left Arrow");
    l[0x7C] = Single("\u2192", 15, "Right Arrow");
    l[0x7D] = Single("\u2193", 15, "Down Arrow");
    l[0x7E] = Single("\u2191", 15, "Up Arrow");
    const std::pair<int, const char*> keypadDigits[] = {{0x52, "0"}, {0x53, "1"}, {0x54, "2"}, {0x55, "3"},
                                                        {0x56, "4"}, {0x57, "5"}, {0x58, "6"}, {0x59, "7"},
                                                        {0x5B, "8"}, {0x5C, "9"}};
    for (auto [code, digit] : keypadDigits) l[code] = Keypad(digit, std::string("Keypad ") + digit);
    l[0x41] = Keypad(".", "Keypad Decimal");
    l[0x43] = Keypad("\u00D7", "Keypad Multiply");
    l[0x45] = Keypad("+", "Keypad Plus");
    l[0x47] = Keypad("clear", "Keypad Clear", 7);
    l[0x4B] = Keypad("/", "Keypad Divide");
    l[0x4C] = Keypad("enter", "Keypad Enter", 7);
    l[0x4E] = Keypad("\u2212", "Keypad Minus");
    l[0x51] = Keypad("=", "Keypad Equals");
    l[0x5F] = Keypad(",", "Keypad Comma");
    l[0x66] = Single("\u82F1\u6570", 10, "Eisu");
    l[0x68] = Single("\u304B\u306A", 10, "Kana");
    // On layout 104, LayoutCharacters replaces this entry with a single underscore.
    l[0x5D] = Dual("|", "\u00A5", "Yen");
    l[0x5E] = Dual("_", "\\", "Underscore");
    l[0x0A] = Dual("\u00B1", "\u00A7", "Section");
    return l;
}

// The characters of the main block as each layout prints them: shifted above, unshifted below.
void LayoutCharacters(std::map<int, LabelSpec>& l, int layout) {
    // An empty upper string means the key prints no shifted character.
    struct Pair {
        int code;
        const char* upper;
        const char* lower;
        const char* name;
    };
    const Pair us[] = {{0x12, "!", "1", "1"},  {0x13, "@", "2", "2"},  {0x14, "#", "3", "3"},
                       {0x15, "$", "4", "4"},  {0x17, "%", "5", "5"},  {0x16, "^", "6", "6"},
                       {0x1A, "&", "7", "7"},  {0x1C, "*", "8", "8"},  {0x19, "(", "9", "9"},
                       {0x1D, ")", "0", "0"},  {0x1B, "_", "-", "Minus"}, {0x18, "+", "=", "Equals"},
                       {0x21, "{", "[", "Left Bracket"}, {0x1E, "}", "]", "Right Bracket"},
                       {0x2A, "|", "\\", "Backslash"}, {0x29, ":", ";", "Semicolon"}, {0x27, "\"", "'", "Quote"},
                       {0x2B, "<", ",", "Comma"}, {0x2F, ">", ".", "Period"}, {0x2C, "?", "/", "Slash"},
                       {0x32, "~", "`", "Grave"}};
    const Pair jis[] = {{0x12, "!", "1", "1"},  {0x13, "\"", "2", "2"}, {0x14, "#", "3", "3"},
                        {0x15, "$", "4", "4"},  {0x17, "%", "5", "5"},  {0x16, "&", "6", "6"},
                        {0x1A, "'", "7", "7"},  {0x1C, "(", "8", "8"},  {0x19, ")", "9", "9"},
                        {0x1D, "", "0", "0"},   {0x1B, "=", "-", "Minus"}, {0x18, "~", "^", "Caret"},
                        {0x21, "`", "@", "At"}, {0x1E, "{", "[", "Left Bracket"}, {0x2A, "}", "]", "Right Bracket"},
                        {0x29, "+", ";", "Semicolon"}, {0x27, "*", ":", "Colon"}, {0x2B, "<", ",", "Comma"},
                        {0x2F, ">", ".", "Period"}, {0x2C, "?", "/", "Slash"}, {0x32, "~", "`", "Grave"}};
    // Layout 104 picks the JIS table; any other value, not only 101, gets the US table.
    for (const Pair& p : layout == 104 ? std::vector<Pair>(std::begin(jis), std::end(jis))
                                       : std::vector<Pair>(std::begin(us), std::end(us))) {
        // With no shifted character the base character is drawn alone at 14, so the JIS 0 key
        // shows only "0".
        l[p.code] = *p.upper ? Dual(p.upper, p.lower, p.name) : Single(p.lower, 14, p.name);
    }
    // The lone underscore is then placed below the baseline by DrawLabel rather than centred.
    if (layout == 104) l[0x5E] = Single("_", 14, "Underscore");
}

// The lead byte gives the length (below 0x80 one byte, 110xxxxx two, 1110xxxx three, otherwise
// four) and each following byte adds its low 6 bits: E2 8C 98 gives 2, then 0x8C, then 0x2318.
void AppendCodePoints(const std::string& utf8, std::vector<char32_t>& out) {
    for (size_t i = 0; i < utf8.size();) {
        unsigned char b = static_cast<unsigned char>(utf8[i]);
        int length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : 4;
        char32_t cp = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
        for (int k = 1; k < length && i + size_t(k) < utf8.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + size_t(k)]) & 0x3F);
        out.push_back(cp);
        i += size_t(length);
    }
}

}  // namespace

// The no-code value 0x80 is handled before the range check, which would otherwise reject it.
LabelSpec LabelFor(int code, int layout) {
    if (code == kNoCode) return Single("\u2205", 15, "No Code");
    if (code < 0 || code > 127) throw std::runtime_error("no label for code " + std::to_string(code));
    auto labels = CommonLabels();
    LayoutCharacters(labels, layout);
    auto it = labels.find(code);
    if (it != labels.end()) return it->second;
    // A code that no key of either keyboard produces shows its number.
    char hex[8];
    // For example, code 0x34 appears in no table, so it gets "0x" at 7 above "34" at 10 and the
    // name "Code 0x34".
    std::snprintf(hex, sizeof hex, "%02X", code);
    return {{{"0x", 0, 7, false}, {hex, 0, 10, false}}, false, std::string("Code 0x") + hex};
}

std::vector<char32_t> LabelCodePoints(int layout) {
    std::vector<char32_t> points;
    // The loop runs through kNoCode inclusive, so the no-code label's characters are checked too;
    // sorting and unique then leave each code point once, in ascending order.
    for (int code = 0; code <= kNoCode; ++code)
        for (auto& line : LabelFor(code, layout).lines) AppendCodePoints(line.text, points);
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    return points;
}

PixelRect LabelRect(int code) {
    // Code 18 sits in cell 19, column 3 of row 1, so its square runs from left 86, top 30 to 110,
    // 54; the no-code label in cell 129 is at column 1 of row 8, left 30, top 226.
    int cell = code == kNoCode ? 129 : code + 1;
    int left = 2 + (cell % kLabelColumns) * kLabelPitch, top = 2 + (cell / kLabelColumns) * kLabelPitch;
    return {top, left, top + kLabelSize, left + kLabelSize};
}

int LabelSheetWidth() { return 2 + kLabelColumns * kLabelPitch; }
// 130 cells in 16 columns round up to 9 rows, giving a height of 2 + 9 * 28 = 254 and a width of 2
// + 16 * 28 = 450.
int LabelSheetHeight() { return 2 + ((kLabelCells + kLabelColumns - 1) / kLabelColumns) * kLabelPitch; }

void DrawLabel(Canvas& canvas, const LabelSpec& spec, int left, int top) {
    auto centreInk = [&](const TextMask& mask, int boxTop, int boxHeight) {
        int inkWidth = mask.inkRight - mask.inkLeft, inkHeight = mask.inkBottom - mask.inkTop;
        // A label with no ink, or one wider than kLabelSize - 1 or taller than its box, throws, so
        // no label spills out of its square.
        if (inkWidth <= 0) throw std::runtime_error("label " + spec.name + " draws nothing");
        if (inkWidth > kLabelSize - 1 || inkHeight > boxHeight)
            throw std::runtime_error("label " + spec.name + " does not fit its key top");
        // Centring goes by the ink, not the advance box, so labels with side bearings still look
        // centred.
        int x = left + (kLabelSize - inkWidth + 1) / 2, y = boxTop + (boxHeight - inkHeight + 1) / 2;
        canvas.Draw(mask, x, y, kLegendInk, true);
    };
    // An underscore centred by its ink would read as a minus sign: it sits below the baseline of a capital
    // centred in the same box, as on the cap (kept inside the box).
    auto underBaseline = [&](const TextMask& mask, const LabelLine& line, int boxTop, int boxHeight) {
        // The capital H is centred in the same box to find where its baseline would fall; the
        // underscore then keeps its own offset from that baseline, and the min pulls it up if its
        // bottom would leave the box.
        TextMask capital = RenderText("H", line.font, line.size, line.bold);
        int capitalTop = boxTop + (boxHeight - (capital.inkBottom - capital.inkTop) + 1) / 2;
        int baseline = capitalTop + (capital.baseline - capital.inkTop);
        int inkHeight = mask.inkBottom - mask.inkTop;
        int y = std::min(baseline + (mask.inkTop - mask.baseline), boxTop + boxHeight - inkHeight);
        int inkWidth = mask.inkRight - mask.inkLeft;
        if (inkWidth <= 0 || inkWidth > kLabelSize - 1 || inkHeight > boxHeight)
            throw std::runtime_error("label " + spec.name + " does not fit its key top");
        canvas.Draw(mask, left + (kLabelSize - inkWidth + 1) / 2, y, kLegendInk, true);
    };
    auto place = [&](const LabelLine& line, int boxTop, int boxHeight) {
        TextMask mask = RenderText(line.text, line.font, line.size, line.bold);
        // Only a line that is exactly "_" gets the baseline placement.
        if (line.text == "_")
            underBaseline(mask, line, boxTop, boxHeight);
        else
            centreInk(mask, boxTop, boxHeight);
    };
    if (spec.keypad) {
        float l = float(left) + 1.5f, t = float(top) + 1.5f;
        // The frame's outline runs from about left + 1 to left + 23 in the 24 px square, and only
        // a one-pixel ring of it is filled at 0.45.
        Shape outer = RoundRect(l - 0.5f, t - 0.5f, l + float(kLabelSize) - 2.5f, t + float(kLabelSize) - 2.5f, 5);
        Shape ring = [outer](float x, float y) { return std::fabs(outer(x, y) + 0.5f) - 0.5f; };
        canvas.Fill(ring, kLegendInk, 0.45f);
    }
    if (spec.lines.size() == 1) {
        place(spec.lines[0], top, kLabelSize);
    } else if (spec.lines.size() == 2) {
        // The shifted character in the upper half, the base character in the lower half, as on the caps.
        for (size_t i = 0; i < 2; ++i) place(spec.lines[i], top + (i == 0 ? 1 : 13), 11);
    } else {
        // Zero lines, or more than two, are refused.
        throw std::runtime_error("label " + spec.name + " has no text");
    }
}

// Cell 0 and the cells past 129 keep the sheet's grey; every label square is filled with the cap
// colour first, so each label is drawn over the same surface the key tops show.
Canvas DrawLabelSheet(int layout) {
    Canvas sheet(LabelSheetWidth(), LabelSheetHeight(), Color{228, 229, 231});
    for (int code = 0; code <= kNoCode; ++code) {
        PixelRect r = LabelRect(code);
        sheet.FillRect(r, kCapTop);
        DrawLabel(sheet, LabelFor(code, layout), r.left, r.top);
    }
    return sheet;
}

}  // namespace kbdgen
