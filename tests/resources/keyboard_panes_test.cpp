// The built keyboards of both layout windows: the label position lists, the panes and their key controls,
// item lists and outlines, checked against the rules the layout windows rely on.
#include "resource_reading.h"

#include <toolbox/quickdraw.h>

#include <set>

using namespace resources_test;

namespace {

struct Window {
    const char* name;
    int picture;   // 'PICT' picture; label sheet and position list at + 2
    int mainBase;  // key controls, lists and outlines of the main pane
    int fnBase;
    std::set<int> twins;  // usages kept in step between the panes
};
const Window kWindows[] = {
    {"US", 20000, 21000, 25000, {0x2A, 0x4C, 0x4F, 0x50, 0x51, 0x52}},
    {"JIS", 10000, 11000, 15000, {0x4F, 0x50, 0x51, 0x52}},
};

int UsageOf(int position) {
    static const int kSecond[] = {0x4A, 0x4B, 0x4D, 0x4E};
    return position >= 250 && position <= 253 ? kSecond[position - 250] : position;
}

Box PictureFrame(const std::vector<UInt8>& pict) { return RectAt(pict, 2); }

class KeyboardPanes : public ::testing::TestWithParam<Window> {
protected:
    static void SetUpTestSuite() { file_ = new ResourceFile(EditorFile()); }
    static void TearDownTestSuite() { delete file_; }
    static ResourceFile* file_;
};
ResourceFile* KeyboardPanes::file_ = nullptr;

TEST_P(KeyboardPanes, LabelPositionListHas130LabelsInsideTheSheet) {
    const Window& w = GetParam();
    auto items = ParseDitl(file_->data('DITL', w.picture + 2));
    ASSERT_EQ(items.size(), 130u);  // items 2..129 codes 0..127, item 130 the no-code state
    Box sheet = PictureFrame(file_->data('PICT', w.picture + 2));
    std::set<std::pair<int, int>> corners;
    for (size_t i = 1; i < items.size(); ++i) {
        const Box& b = items[i].bounds;
        EXPECT_EQ(b.width(), 24) << "item " << i + 1;
        EXPECT_EQ(b.height(), 24) << "item " << i + 1;
        EXPECT_TRUE(sheet.contains(b)) << "item " << i + 1;
        EXPECT_FALSE(b.top == 0 && b.left == 0) << "the sheet's origin stays free for older systems' drags";
        EXPECT_TRUE(corners.insert({b.top, b.left}).second) << "two labels share item " << i + 1 << "'s place";
    }
}

// Every key of both panes: its control, its key item and key-top item (walked in step with the positions),
// and its outline.
TEST_P(KeyboardPanes, EveryKeyLiesInItsPaneWithItsLabelAndOutline) {
    const Window& w = GetParam();
    Box mainPane = ParseCntl(file_->data('CNTL', w.mainBase + 400)).bounds;
    Box fnPane = ParseCntl(file_->data('CNTL', w.fnBase + 400)).bounds;
    EXPECT_EQ(mainPane.top, fnPane.top);  // both panes share the one keyboard picture
    EXPECT_EQ(mainPane.left, fnPane.left);
    Box picture = PictureFrame(file_->data('PICT', w.picture));
    EXPECT_EQ(picture.height(), mainPane.height());
    EXPECT_EQ(picture.width(), mainPane.width());

    for (int base : {w.mainBase, w.fnBase}) {
        SCOPED_TRACE(base);
        Box pane = ParseCntl(file_->data('CNTL', base + 400)).bounds;
        Box paneLocal{0, 0, pane.height(), pane.width()};
        auto keys = ParseDitl(file_->data('DITL', base));
        auto tops = ParseDitl(file_->data('DITL', base + 2));
        size_t item = 1;  // item k + 2 for the k-th key, counted from 0
        for (int n = 0; n < 256; ++n) {
            const TbxResource* r = file_->find('CNTL', base + n);
            if (!r) continue;
            SCOPED_TRACE("position " + std::to_string(n));
            Control c = ParseCntl(r->data);
            ASSERT_LT(item, keys.size());
            ASSERT_LT(item, tops.size());
            const Box key = keys[item].bounds, top = tops[item].bounds;
            ++item;
            EXPECT_TRUE(paneLocal.contains(key));
            EXPECT_TRUE(key.contains(top));
            EXPECT_EQ(top.width(), 24);
            EXPECT_EQ(top.height(), 24);
            EXPECT_EQ(c.bounds.top, key.top + pane.top);  // the control's rectangle is the key's, in the window
            EXPECT_EQ(c.bounds.left, key.left + pane.left);
            EXPECT_TRUE(c.proc == 2048 || c.proc == 2049);
            EXPECT_GE(c.max, c.value);
            const TbxResource* icon = file_->find('cicn', base + c.value);
            ASSERT_NE(icon, nullptr) << "no outline";
            IconMask mask = ParseCicnMask(icon->data);
            EXPECT_EQ(mask.bounds.width(), key.width());
            EXPECT_EQ(mask.bounds.height(), key.height());
            // Rounded: the corner is outside the outline, the middle of the top edge inside.
            EXPECT_FALSE(mask.at(0, 0));
            EXPECT_TRUE(mask.at(key.width() / 2, 1));
        }
        EXPECT_EQ(item, keys.size()) << "the key item list has more items than keys";
        EXPECT_EQ(item, tops.size());
    }
}

TEST_P(KeyboardPanes, KeyControlsCarryTheUsagesOfTheirPositions) {
    const Window& w = GetParam();
    std::set<int> mainUsages, fnUsages;
    for (int base : {w.mainBase, w.fnBase}) {
        for (int n = 0; n < 256; ++n) {
            const TbxResource* r = file_->find('CNTL', base + n);
            if (!r) continue;
            Control c = ParseCntl(r->data);
            EXPECT_EQ(c.value, UsageOf(n)) << "position " << n;
            if (n >= 250 && n <= 253) { EXPECT_EQ(base, w.fnBase) << "second navigation keys live in the Fn pane"; }
            if (n >= 254) { EXPECT_EQ(c.proc, 2049) << "an Fn key shows the picture's legend, not a label"; }
            (base == w.mainBase ? mainUsages : fnUsages).insert(c.value);
        }
    }
    EXPECT_TRUE(mainUsages.count(254));
    EXPECT_TRUE(fnUsages.count(254));
    for (int u : {250, 251, 252, 253}) EXPECT_TRUE(file_->find('CNTL', w.fnBase + u)) << u;
    for (int u : {0x4A, 0x4B, 0x4D, 0x4E}) EXPECT_TRUE(fnUsages.count(u)) << u;
    // A usage in both panes outside the window's twin table would overwrite the main pane's change on apply.
    for (int u : fnUsages)
        if (u < 254 && mainUsages.count(u)) { EXPECT_TRUE(w.twins.count(u)) << "usage " << u << " in both panes"; }
}

INSTANTIATE_TEST_SUITE_P(Windows, KeyboardPanes, ::testing::ValuesIn(kWindows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KeyboardPanesUs, SwitchedKeysAreThere) {
    ResourceFile file(EditorFile());
    // SW3: Backspace and Delete Forward at the same place; SW4: Option and Command on both sides.
    Control backspace = ParseCntl(file.data('CNTL', 21000 + 0x2A));
    Control forward = ParseCntl(file.data('CNTL', 21000 + 0x4C));
    EXPECT_EQ(backspace.bounds.top, forward.bounds.top);
    EXPECT_EQ(backspace.bounds.left, forward.bounds.left);
    for (int u : {0xE2, 0xE3, 0xE6, 0xE7}) EXPECT_TRUE(file.find('CNTL', 21000 + u)) << u;
    for (int u : {0x4F, 0x50, 0x51, 0x52}) EXPECT_FALSE(file.find('CNTL', 21000 + u)) << "arrows live on Fn";
    Box leftOption = ParseCntl(file.data('CNTL', 21000 + 0xE2)).bounds;
    Box space = ParseCntl(file.data('CNTL', 21000 + 0x2C)).bounds;
    Box rightOption = ParseCntl(file.data('CNTL', 21000 + 0xE6)).bounds;
    EXPECT_LT(leftOption.right, space.left);
    EXPECT_GT(rightOption.left, space.right);
}

TEST(KeyboardPanesJis, JapaneseKeysAndArrowsAreOnTheMainLayer) {
    ResourceFile file(EditorFile());
    for (int u : {0x87, 0x89, 0x90, 0x91, 0x4F, 0x50, 0x51, 0x52})
        EXPECT_TRUE(file.find('CNTL', 11000 + u)) << u;
}

// The pictures decode with QuickDraw and are not blank: the key caps differ from the case.
TEST(KeyboardPictures, DecodeAndShowKeys) {
    ResourceFile file(EditorFile());
    for (int id : {10000, 10002, 20000, 20002}) {
        SCOPED_TRACE(id);
        const auto& pict = file.data('PICT', id);
        Box frame = RectAt(pict, 2);
        Rect bounds{0, 0, SInt16(frame.height()), SInt16(frame.width())};
        GWorldPtr world = nullptr;
        ASSERT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), noErr);
        CGrafPtr savedPort;
        GDHandle savedDevice;
        GetGWorld(&savedPort, &savedDevice);
        SetGWorld(world, nullptr);
        std::string why;
        EXPECT_EQ(TbxDrawPictureData(pict.data(), pict.size(), &bounds, &why), noErr) << why;
        std::set<UInt32> colours;
        for (int y = 0; y < frame.height(); y += 3)
            for (int x = 0; x < frame.width(); x += 3) {
                RGBColor c;
                GetCPixel(short(x), short(y), &c);
                colours.insert(UInt32(c.red >> 11) << 10 | UInt32(c.green >> 11) << 5 | UInt32(c.blue >> 11));
            }
        EXPECT_GT(colours.size(), 8u);
        SetGWorld(savedPort, savedDevice);
        DisposeGWorld(world);
    }
}

}  // namespace
