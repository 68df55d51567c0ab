// The decoders of the GUI resources ('MENU', 'MBAR', 'CNTL', 'ldes', 'DLOG', 'DITL') and the managers' refusal
// of truncated resources and resources that name missing ones.
#include <toolbox/controls.h>
#include <toolbox/dialogs.h>
#include <toolbox/menus.h>
#include <toolbox/resources.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<UInt8> Bytes(std::initializer_list<int> values) {
    std::vector<UInt8> out;
    for (int v : values) out.push_back(UInt8(v));
    return out;
}

TEST(GuiResourceDecoding, MenuWithItemsAndEnableBits) {
    // id 129, width 0, height 0, definition 0, enable flags 0b101 (menu and item 2), title "File",
    // items "Open" key O and "Quit" marked, then the end byte.
    std::vector<UInt8> menu = Bytes({0, 129, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 4, 'F', 'i', 'l', 'e',
                                     4, 'O', 'p', 'e', 'n', 0, 'O', 0, 0,
                                     4, 'Q', 'u', 'i', 't', 0, 0, 0x12, 1, 0});
    TbxMenuTemplate decoded;
    ASSERT_EQ(TbxDecodeMenuTemplate(menu.data(), menu.size(), &decoded), noErr);
    EXPECT_EQ(decoded.id, 129);
    EXPECT_EQ(decoded.title, "File");
    ASSERT_EQ(decoded.items.size(), 2u);
    EXPECT_EQ(decoded.items[0].key, 'O');
    EXPECT_EQ(decoded.items[1].mark, 0x12);
    EXPECT_EQ(decoded.items[1].style, 1);
    EXPECT_EQ(decoded.enableFlags, 5u);
    // Every truncation is refused (the end byte missing included).
    for (size_t n = 0; n < menu.size(); ++n)
        EXPECT_EQ(TbxDecodeMenuTemplate(menu.data(), n, &decoded), menuInvalidErr) << n;
}

TEST(GuiResourceDecoding, MenuBarAndControlAndListDescription) {
    std::vector<UInt8> mbar = Bytes({0, 2, 0, 128, 0, 129});
    std::vector<MenuID> ids;
    ASSERT_EQ(TbxDecodeMenuBarTemplate(mbar.data(), mbar.size(), &ids), noErr);
    EXPECT_EQ(ids, (std::vector<MenuID>{128, 129}));
    EXPECT_NE(TbxDecodeMenuBarTemplate(mbar.data(), 5, &ids), noErr);

    // Rect 10,20,30,120; value 3; visible; max 7; min 1; procID 2048; refCon 0x01020304; title "Go".
    std::vector<UInt8> cntl = Bytes({0, 10, 0, 20, 0, 30, 0, 120, 0, 3, 1, 0, 0, 7, 0, 1, 8, 0, 1, 2, 3, 4, 2, 'G', 'o'});
    TbxControlTemplate control;
    ASSERT_EQ(TbxDecodeControlTemplate(cntl.data(), cntl.size(), &control), noErr);
    EXPECT_EQ(control.bounds.right, 120);
    EXPECT_EQ(control.value, 3);
    EXPECT_EQ(control.maximum, 7);
    EXPECT_EQ(control.minimum, 1);
    EXPECT_EQ(control.procID, 2048);
    EXPECT_EQ(control.refCon, 0x01020304);
    EXPECT_EQ(control.title, "Go");
    for (size_t n = 0; n < cntl.size(); ++n) EXPECT_NE(TbxDecodeControlTemplate(cntl.data(), n, &control), noErr) << n;

    std::vector<UInt8> ldes = Bytes({0, 0, 0, 2, 0, 1, 0, 37, 0, 34, 0, 0, 1, 0, 0, 128, 0, 0});
    TbxListDescription description;
    ASSERT_EQ(TbxDecodeListDescription(ldes.data(), ldes.size(), &description), noErr);
    EXPECT_EQ(description.rows, 2);
    EXPECT_EQ(description.cellHeight, 37);
    EXPECT_EQ(description.cellWidth, 34);
    EXPECT_FALSE(description.vertScroll);
    EXPECT_TRUE(description.horizScroll);
    EXPECT_EQ(description.ldefID, 128);
    ldes[1] = 1;  // an unknown version
    EXPECT_NE(TbxDecodeListDescription(ldes.data(), ldes.size(), &description), noErr);
}

TEST(GuiResourceDecoding, ItemListAndDialogTemplate) {
    // Three items: a button "OK" (padded to even), a disabled static text "Hi" and a control item with id 300.
    std::vector<UInt8> ditl = Bytes({0, 2,
                                     0, 0, 0, 0, 0, 10, 0, 10, 0, 30, 0, 80, 4, 2, 'O', 'K',
                                     0, 0, 0, 0, 0, 40, 0, 10, 0, 60, 0, 80, 8 | 0x80, 3, 'H', 'i', '!', 0,
                                     0, 0, 0, 0, 0, 70, 0, 10, 0, 90, 0, 80, 7, 2, 0x01, 0x2C});
    std::vector<TbxDialogItemTemplate> items;
    ASSERT_EQ(TbxDecodeItemList(ditl.data(), ditl.size(), &items), noErr);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].type, 4);
    EXPECT_EQ(std::string(items[0].data.begin(), items[0].data.end()), "OK");
    EXPECT_EQ(items[1].type, 0x88);
    EXPECT_EQ(std::string(items[1].data.begin(), items[1].data.end()), "Hi!");
    EXPECT_EQ(items[2].bounds.top, 70);
    EXPECT_EQ((items[2].data[0] << 8) | items[2].data[1], 300);
    for (size_t n = 0; n + 1 < ditl.size(); ++n) EXPECT_NE(TbxDecodeItemList(ditl.data(), n, &items), noErr) << n;

    std::vector<UInt8> dlog = Bytes({0, 40, 0, 40, 0, 200, 1, 44, 4, 19, 1, 0, 0, 0, 0, 0, 0, 7, 0, 128,
                                     3, 'A', 'b', 'c', 0x30, 0x0A});
    TbxDialogTemplate dialog;
    ASSERT_EQ(TbxDecodeDialogTemplate(dlog.data(), dlog.size(), &dialog), noErr);
    EXPECT_EQ(dialog.procID, 1043);
    EXPECT_TRUE(dialog.visible);
    EXPECT_EQ(dialog.refCon, 7);
    EXPECT_EQ(dialog.itemsID, 128);
    EXPECT_EQ(dialog.title, "Abc");
    EXPECT_TRUE(dialog.hasPosition);
    EXPECT_EQ(dialog.position, 0x300A);
    for (size_t n = 0; n < 24; ++n) EXPECT_NE(TbxDecodeDialogTemplate(dlog.data(), n, &dialog), noErr) << n;
}

class GuiResourceFailures : public ::testing::Test {
protected:
    void SetUp() override {
        ResFileRefNum refNum = 0;
        ASSERT_EQ(TbxOpenApplicationResFile(GUI_TEST_RESOURCES, &refNum), noErr);
    }
    void TearDown() override { TbxCloseAllResFilesWithoutWriting(); }
};

// Resources that are cut short or name missing ones make the calls fail with an error, before any window exists.
TEST_F(GuiResourceFailures, TruncatedOrMissingResourcesFail) {
    EXPECT_EQ(GetNewDialog(129, nullptr, nullptr), nullptr);
    EXPECT_EQ(TbxLastDialogError(), paramErr);
    EXPECT_EQ(GetNewDialog(130, nullptr, nullptr), nullptr);
    EXPECT_EQ(TbxLastDialogError(), resNotFound);
    EXPECT_EQ(GetNewDialog(4242, nullptr, nullptr), nullptr);
    EXPECT_EQ(GetNewControl(140, nullptr), nullptr);
    EXPECT_EQ(TbxLastControlError(), paramErr);
    EXPECT_EQ(GetMenu(141), nullptr);
    EXPECT_EQ(TbxLastMenuError(), menuInvalidErr);
    EXPECT_EQ(GetNewMBar(129), nullptr);  // names the missing menu 777
    EXPECT_EQ(TbxLastMenuError(), resNotFound);
    MenuRef menu = GetMenu(129);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(CountMenuItems(menu), 5);
    EXPECT_TRUE(IsMenuItemEnabled(menu, 1));
    EXPECT_FALSE(IsMenuItemEnabled(menu, 2));
    DisposeMenu(menu);
}

}  // namespace
