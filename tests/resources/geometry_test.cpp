// The geometry reader refuses descriptions the layout windows could not work with, naming the line.
#include "geometry.h"
#include "labels.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

const char* kHeader = "keyboard \"K\" variant \"US\" layout 101\nunit 36\nrow\n";

std::string ErrorOf(const std::string& body) {
    try {
        kbdgen::ParseKeyboard(kHeader + body, "test.kbd");
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

TEST(Geometry, RefusesWhatTheWindowsCannotUse) {
    struct Case {
        const char* body;
        const char* message;
    };
    const Case cases[] = {
        {"key 1 main 4\nkey 1 main 4\n", "test.kbd:5: usage 4 appears twice in the main pane"},
        {"key 1 main 4 fn 7\nkey 1 main 7\n", "is in both panes but the layout window does not keep it in step"},
        {"key 1 main 4 fn 9\nkey 1 main 5 fn 9\n", "usage 9 appears twice in the Fn pane"},
        {"key 1 main 251\n", "250 to 253 belong to the Fn pane"},
        {"key 0.3 main 4\n", "widths are multiples of 0.25 units"},
        {"key 1 main 256\n", "out of range"},
        {"key 1 main 4 tall 2\n", "needs a lower width"},
        {"key 1 main 4 plain\n", "plain needs a legend"},
        {"key 1 fn 4\n", "a key needs a main usage"},
        {"key 1 main 4 sideways\n", "unknown word sideways"},
    };
    for (const Case& c : cases) EXPECT_NE(ErrorOf(c.body).find(c.message), std::string::npos) << c.body << ErrorOf(c.body);
    EXPECT_EQ(ErrorOf("key 1 main 0x2A fn 0x2A\nkey 1 main 0x4C\n"), "") << "the US window keeps 0x2A in step";
}

TEST(Geometry, LaysOutKeysAndLabels) {
    kbdgen::Keyboard k = kbdgen::ParseKeyboard(
        std::string(kHeader) + "key 1.5 main 0x2B\ngap 0.5\nkey 1 main 4 fn 250\nrow\nkey 1.5 main 0x28 tall 2 lower 1.25\n",
        "test.kbd");
    ASSERT_EQ(k.keys.size(), 3u);
    const auto& tab = k.keys[0];
    EXPECT_EQ(tab.bounds.width(), 54 - 2);
    EXPECT_EQ(k.keys[1].bounds.left, kbdgen::kCaseMargin + 72 + kbdgen::kKeyGap);
    const auto& enter = k.keys[2];
    EXPECT_EQ(enter.bounds.height(), 2 * 36 - 2);
    EXPECT_EQ(enter.lower.right, enter.upper.right);
    EXPECT_EQ(enter.lower.width(), 45 - 2);
    for (auto& key : k.keys) {
        EXPECT_EQ(key.keytop.width(), kbdgen::kLabelSize);
        EXPECT_GE(key.keytop.left, key.upper.left);
        EXPECT_LE(key.keytop.right, key.upper.right);
    }
    auto fn = kbdgen::PanePositions(k, true);
    ASSERT_EQ(fn.size(), 1u);
    EXPECT_EQ(fn[0].position, 250);
    EXPECT_EQ(fn[0].value, 0x4A);  // the second Home key sends Home
}

TEST(Labels, EveryCodeHasALabelInBothLayouts) {
    for (int layout : {101, 104}) {
        for (int code = 0; code <= kbdgen::kNoCode; ++code) {
            auto spec = kbdgen::LabelFor(code, layout);
            EXPECT_FALSE(spec.lines.empty()) << code;
            EXPECT_FALSE(spec.name.empty()) << code;
        }
        EXPECT_EQ(kbdgen::LabelFor(0x5D, 104).lines.back().text, "\u00A5");
        EXPECT_EQ(kbdgen::LabelFor(0x66, layout).lines[0].text, "\u82F1\u6570");
    }
    EXPECT_EQ(kbdgen::LabelFor(0x13, 101).lines[0].text, "@");   // US Shift-2
    EXPECT_EQ(kbdgen::LabelFor(0x13, 104).lines[0].text, "\"");  // JIS Shift-2
}

// The rows of a drawn label that hold ink (darker than the cap top by far), top to bottom.
std::vector<int> InkRows(int code, int layout) {
    kbdgen::Canvas canvas(kbdgen::kLabelSize, kbdgen::kLabelSize, kbdgen::kCapTop);
    kbdgen::DrawLabel(canvas, kbdgen::LabelFor(code, layout), 0, 0);
    std::vector<int> rows;
    for (int y = 0; y < kbdgen::kLabelSize; ++y)
        for (int x = 0; x < kbdgen::kLabelSize; ++x)
            if (canvas.at(x, y).r < 150) {
                rows.push_back(y);
                break;
            }
    return rows;
}

// An underscore sits low, where it does on the cap, and does not read as a minus sign centred in its box.
TEST(Labels, UnderscoresSitBelowTheBaseline) {
    std::vector<int> jis = InkRows(0x5E, 104);
    ASSERT_FALSE(jis.empty());
    EXPECT_GE(jis.front(), kbdgen::kLabelSize * 2 / 3) << "the JIS underscore key's label is a centred line";
    // The US minus key: "_" above "-"; the underscore is at the bottom of the upper half, not in its middle.
    std::vector<int> us = InkRows(0x1B, 101);
    ASSERT_FALSE(us.empty());
    EXPECT_GE(us.front(), 8);
}

}  // namespace
