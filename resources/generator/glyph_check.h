// Makes sure every character of the labels has a glyph in the fonts the labels are drawn with, so that no
// label shows a missing-glyph box.
#pragma once

#include <string>
#include <vector>

namespace kbdgen {

// The code points that none of the fonts covers (empty when all are covered). Throws when fontconfig fails.
std::vector<char32_t> UncoveredCodePoints(const std::vector<char32_t>& points);

}  // namespace kbdgen
