// Reading and laying out a keyboard geometry description.
#include "geometry.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

namespace kbdgen {
namespace {

// Splits a line into words; a double-quoted word keeps its spaces; '#' outside quotes starts a comment.
std::vector<std::string> Words(const std::string& line, const std::string& where) {
    // A quoted word keeps its quotes, for Unquote to strip. For example, key 1.5 plain "Caps Lock"
    // # x gives four words, the last being "Caps Lock" with its quotes.
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == '#') break;
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        if (c == '"') {
            size_t end = line.find('"', i + 1);
            if (end == std::string::npos) throw std::runtime_error(where + ": unterminated text");
            // Characters right after the closing quote start a new word.
            words.push_back(line.substr(i, end - i + 1));
            i = end + 1;
            continue;
        }
        size_t end = i;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '#' && line[end] != '\r')
            ++end;
        words.push_back(line.substr(i, end - i));
        i = end;
    }
    return words;
}

std::string Unquote(const std::string& word, const std::string& where) {
    if (word.size() < 2 || word.front() != '"' || word.back() != '"')
        throw std::runtime_error(where + ": expected a text in double quotes, found " + word);
    return word.substr(1, word.size() - 2);
}

// Base 0 accepts 0x4F as hexadecimal and a leading 0 as octal. The whole word must be used, so 12a
// fails. A conversion that throws leaves used at 0, which is also reported as not a number.
long Integer(const std::string& word, const std::string& where, long low, long high) {
    size_t used = 0;
    long value = 0;
    try {
        value = std::stol(word, &used, 0);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != word.size() || word.empty()) throw std::runtime_error(where + ": expected a number, found " + word);
    if (value < low || value > high)
        throw std::runtime_error(where + ": " + word + " is out of range " + std::to_string(low) + ".." +
                                 std::to_string(high));
    return value;
}

double Units(const std::string& word, const std::string& where) {
    size_t used = 0;
    double value = 0;
    try {
        value = std::stod(word, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    // !(value > 0) also rejects NaN. Widths above 30 units are refused.
    if (used != word.size() || !(value > 0) || value > 30)
        throw std::runtime_error(where + ": expected a width in key units, found " + word);
    // Quarter units only, so that every edge falls on a whole pixel for any unit divisible by 4.
    if (std::fabs(value * 4 - std::round(value * 4)) > 1e-9)
        throw std::runtime_error(where + ": widths are multiples of 0.25 units, found " + word);
    return value;
}

// Rounds to the nearest pixel: 1.25 units at a unit of 48 gives 60.
int Pixels(double units, int unit) { return int(std::lround(units * unit)); }

void Layout(Keyboard& keyboard) {
    const int unit = keyboard.unit;
    double widest = 0;
    for (auto& key : keyboard.keys) widest = std::max(widest, key.x + key.width);
    // The small epsilon keeps a sum such as 15.000000000001 at 15 columns, while 15.25 still gives
    // 16.
    keyboard.columns = int(std::ceil(widest - 1e-9));
    int rows = 0;
    // A tall key adds its second row, so a two-row key in the last row counts one row more.
    for (auto& key : keyboard.keys) rows = std::max(rows, key.row + key.rows);
    keyboard.paneWidth = kCaseMargin * 2 + keyboard.columns * unit;
    // The top uses kCaseTop and the bottom kCaseMargin, so the case is taller at the top than at
    // the sides.
    keyboard.paneHeight = kCaseTop + rows * unit + kCaseMargin;
    for (auto& key : keyboard.keys) {
        // Edges come from rounding each absolute position, not from adding rounded widths, so gaps
        // between keys cannot drift.
        int left = kCaseMargin + Pixels(key.x, unit);
        int top = kCaseTop + key.row * unit;
        int right = kCaseMargin + Pixels(key.x + key.width, unit);
        // Order is top, left, bottom, right, with kKeyGap taken off every side of the key's cell.
        key.upper = {top + kKeyGap, left + kKeyGap, top + unit - kKeyGap, right - kKeyGap};
        key.bounds = key.upper;
        if (key.rows == 2) {
            // The lower part is aligned to the right edge of the upper part. Its left edge is
            // right minus lowerWidth, so a 1.5-unit key with lower 1.25 at a unit of 48 loses 12
            // pixels on the left below.
            int lowerLeft = right - Pixels(key.lowerWidth, unit);
            key.lower = {top + unit - kKeyGap, lowerLeft + kKeyGap, top + 2 * unit - kKeyGap, right - kKeyGap};
            // The bounds cover both parts, taking the leftmost of their two left edges.
            key.bounds.bottom = key.lower.bottom;
            key.bounds.left = std::min(key.upper.left, key.lower.left);
        }
        // The label sits in the middle of the cap's top surface (of the upper part), one pixel below its top
        // edge, which carries the highlight.
        int surfaceLeft = key.upper.left + kTopInsetSide, surfaceRight = key.upper.right - kTopInsetSide;
        // Integer division puts an odd leftover pixel on the right.
        int labelLeft = surfaceLeft + (surfaceRight - surfaceLeft - kLabelSize) / 2;
        int labelTop = key.upper.top + kTopInsetTop + 1;
        key.keytop = {labelTop, labelLeft, labelTop + kLabelSize, labelLeft + kLabelSize};
    }
}

// The rules the layout windows rely on: one key per position and pane, usages in both panes only where the
// window keeps the two in step, second navigation keys only for the usages that have them.
void Validate(const Keyboard& keyboard, const std::string& fileName) {
    // The usages allowed in both panes depend on whether the layout is 104.
    std::set<int> twins = keyboard.layout == 104 ? std::set<int>{0x4F, 0x50, 0x51, 0x52}
                                                 : std::set<int>{0x2A, 0x4C, 0x4F, 0x50, 0x51, 0x52};
    std::map<int, const Key*> mainUsage, fnUsage;
    for (auto& key : keyboard.keys) {
        std::string where = fileName + ":" + std::to_string(key.line);
        if (key.main.empty()) throw std::runtime_error(where + ": a key needs a main usage");
        for (int u : key.main) {
            // emplace fails when the usage is already present, which catches duplicates across
            // keys and within one key.
            if (!mainUsage.emplace(u, &key).second)
                throw std::runtime_error(where + ": usage " + std::to_string(u) + " appears twice in the main pane");
            if (u >= 250 && u <= 253) throw std::runtime_error(where + ": 250 to 253 belong to the Fn pane");
        }
        // A negative fn means the key has no Fn usage.
        if (key.fn >= 0 && !fnUsage.emplace(key.fn, &key).second)
            throw std::runtime_error(where + ": usage " + std::to_string(key.fn) + " appears twice in the Fn pane");
        if (key.plain && key.legend.empty()) throw std::runtime_error(where + ": a plain key needs a legend");
    }
    for (auto& [usage, key] : fnUsage) {
        std::string where = fileName + ":" + std::to_string(key->line);
        // Usages 254 and 255 skip the check for being in both panes.
        if (usage >= 254) continue;  // the Fn keys are never edited
        if (mainUsage.count(usage) && !twins.count(usage))
            throw std::runtime_error(where + ": usage " + std::to_string(usage) +
                                     " is in both panes but the layout window does not keep it in step");
    }
    // Runs after Layout, since the size check needs the key's pixels. The upper part must hold the
    // label and its insets.
    for (auto& key : keyboard.keys)
        if (key.upper.width() < kLabelSize + 2 * kTopInsetSide ||
            key.upper.height() < kLabelSize + kTopInsetTop + 1 + kTopInsetBottom)
            throw std::runtime_error(fileName + ":" + std::to_string(key.line) + ": the key is too small for a label");
}

}  // namespace

// Lines are read in order. row starts a new row and resets x; gap moves x; key records x and then
// moves it. The keyboard and unit lines may appear anywhere, and a later one replaces an earlier
// one. Layout runs only after all lines are read, so it uses the final unit.
Keyboard ParseKeyboard(const std::string& text, const std::string& fileName) {
    Keyboard keyboard;
    std::istringstream in(text);
    std::string line;
    int number = 0, row = -1;
    double x = 0;
    bool sawKeyboard = false;
    while (std::getline(in, line)) {
        ++number;
        std::string where = fileName + ":" + std::to_string(number);
        auto words = Words(line, where);
        if (words.empty()) continue;
        const std::string& verb = words[0];
        if (verb == "keyboard") {
            if (words.size() != 6 || words[2] != "variant" || words[4] != "layout")
                throw std::runtime_error(where + ": expected keyboard \"name\" variant \"X\" layout N");
            keyboard.name = Unquote(words[1], where);
            keyboard.variant = Unquote(words[3], where);
            keyboard.layout = int(Integer(words[5], where, 1, 255));
            sawKeyboard = true;
        } else if (verb == "unit") {
            if (words.size() != 2) throw std::runtime_error(where + ": expected unit N");
            // A unit divisible by 4 together with quarter-unit widths puts every key edge on a
            // whole pixel.
            keyboard.unit = int(Integer(words[1], where, 32, 64));
            if (keyboard.unit % 4) throw std::runtime_error(where + ": the unit must be divisible by 4");
        } else if (verb == "row") {
            if (words.size() != 1) throw std::runtime_error(where + ": row takes nothing");
            ++row;
            x = 0;
        } else if (verb == "gap" || verb == "key") {
            if (row < 0) throw std::runtime_error(where + ": " + verb + " before the first row");
            if (words.size() < 2) throw std::runtime_error(where + ": " + verb + " needs a width");
            double width = Units(words[1], where);
            if (verb == "gap") {
                if (words.size() != 2) throw std::runtime_error(where + ": gap takes only a width");
                x += width;
                continue;
            }
            Key key;
            key.line = number;
            key.row = row;
            key.x = x;
            key.width = width;
            for (size_t i = 2; i < words.size(); ++i) {
                const std::string& word = words[i];
                // next advances i past the word it returns, so the loop does not read that word
                // again as a keyword.
                auto next = [&](const char* what) -> const std::string& {
                    if (i + 1 >= words.size()) throw std::runtime_error(where + ": " + word + " needs " + what);
                    return words[++i];
                };
                if (word == "main") {
                    // main may be repeated; the number of main usages is checked after the loop.
                    key.main.push_back(int(Integer(next("a usage"), where, 0, 255)));
                } else if (word == "fn") {
                    if (key.fn >= 0) throw std::runtime_error(where + ": one fn usage per key");
                    key.fn = int(Integer(next("a usage"), where, 0, 255));
                } else if (word == "plain") {
                    key.plain = true;
                    key.legend = Unquote(next("a legend"), where);
                } else if (word == "tall") {
                    // The range 2..2 makes tall accept only 2.
                    key.rows = int(Integer(next("a number of rows"), where, 2, 2));
                } else if (word == "lower") {
                    key.lowerWidth = Units(next("a width"), where);
                } else if (word == "homing") {
                    key.homing = true;
                } else {
                    throw std::runtime_error(where + ": unknown word " + word);
                }
            }
            if (key.main.size() > 2) throw std::runtime_error(where + ": at most two stacked keys");
            // The lower width is checked only after all words, since lower may come before tall.
            if (key.rows == 2 && !(key.lowerWidth > 0 && key.lowerWidth <= key.width))
                throw std::runtime_error(where + ": an L-shaped key needs a lower width no wider than the key");
            if (key.rows == 1 && key.lowerWidth > 0) throw std::runtime_error(where + ": lower without tall");
            x += width;
            // x has already moved past this key, so the next key starts at its right edge.
            keyboard.keys.push_back(key);
        } else {
            throw std::runtime_error(where + ": unknown line " + verb);
        }
    }
    if (!sawKeyboard) throw std::runtime_error(fileName + ": no keyboard line");
    // The empty check comes before Layout, which takes maxima over the keys.
    if (keyboard.keys.empty()) throw std::runtime_error(fileName + ": no keys");
    Layout(keyboard);
    Validate(keyboard, fileName);
    return keyboard;
}

// The path serves as the file name in error messages.
Keyboard ReadKeyboard(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(path + ": cannot be read");
    std::ostringstream text;
    text << in.rdbuf();
    return ParseKeyboard(text.str(), path);
}

int UsageOfPosition(int position) {
    static const int kSecondNavigation[] = {0x4A, 0x4B, 0x4D, 0x4E};
    // Positions 250..253 map to the table in order, so 251 gives 0x4B. Every other position is its
    // own usage.
    return position >= 250 && position <= 253 ? kSecondNavigation[position - 250] : position;
}

// Each entry points into keyboard.keys, so the keyboard must outlive the result and its keys must
// not be added or removed meanwhile. Validate keeps positions unique within a pane, so sorting by
// position gives one fixed order.
std::vector<PanePosition> PanePositions(const Keyboard& keyboard, bool fnPane) {
    std::vector<PanePosition> positions;
    for (auto& key : keyboard.keys) {
        if (fnPane) {
            // In the Fn pane, the position is the key's fn value and the usage is its mapped
            // value.
            if (key.fn >= 0) positions.push_back({key.fn, UsageOfPosition(key.fn), &key});
        } else {
            // A key with two stacked main usages gives two entries, and each main usage is its own
            // position.
            for (int u : key.main) positions.push_back({u, u, &key});
        }
    }
    std::sort(positions.begin(), positions.end(),
              [](const PanePosition& a, const PanePosition& b) { return a.position < b.position; });
    return positions;
}

}  // namespace kbdgen
