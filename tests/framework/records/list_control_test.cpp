// The editor's list control: the shared list definition forwards to each list's own routine, and the key filter
// moves the single selection with the arrow keys only.
#include "framework/list_control.h"
#include "tests/framework/records/headless_screen.h"

namespace {

int g_messages[4] = {};
void countingRoutine(SInt16 message, Boolean, Rect*, Cell, SInt16, SInt16, ListHandle) {
    if (message >= 0 && message < 4) ++g_messages[message];
}

enum : SInt16 { kDown = 0x1F, kUp = 0x1E, kRight = 0x1D, kLeft = 0x1C };

}  // namespace

class ListControl : public HeadlessScreen {
protected:
    void SetUp() override {
        HeadlessScreen::SetUp();
        static bool registered = false;
        if (!registered) {
            ASSERT_EQ(Register_Ldef(kListDefinitionId), 0);
            registered = true;
        }
        window_ = Document();
        // Three rows of 16 pixels are visible; the list has six. 'ldes' 300 names list definition 128.
        ResFileRefNum resources = 0;
        ASSERT_EQ(TbxOpenResFileAtPath(FWTEST_EDITOR_RSRC, fsRdPerm, &resources), noErr);
        Rect bounds{10, 10, 58, 110};
        control_ = NewControl(window_, &bounds, reinterpret_cast<const unsigned char*>(""), true, 300, 0, 0,
                              kControlListBoxProc, 0);
        CloseResFile(resources);
        ASSERT_NE(control_, nullptr);
        ASSERT_EQ(Setup_Dispatch_Listcontrol(control_, 16, 1, countingRoutine), 0);
        ASSERT_EQ(Getlist_Listcontrol(control_, &list_), 0);
        LAddRow(6, 0, list_);
    }
    // Sends a key through the control's key handling (the filter sees it first).
    void Key(SInt16 charCode) { HandleControlKey(control_, 0, charCode, 0); }
    SInt16 TopVisible() {
        ListBounds visible;
        GetListVisibleCells(list_, &visible);
        return visible.top;
    }
    WindowRef window_ = nullptr;
    ControlRef control_ = nullptr;
    ListHandle list_ = nullptr;
};

TEST_F(ListControl, SetUpGivesSingleSelectionCellWidthAndTheRoutine) {
    EXPECT_EQ(SInt8(GetListSelectionFlags(list_)), lOnlyOne);
    Point size;
    GetListCellSize(list_, &size);
    EXPECT_EQ(size.h, 100 - 15);
    EXPECT_EQ(size.v, 16);
    EXPECT_EQ(Count_Row_Listcontrol(control_), 6);
    for (int& m : g_messages) m = 0;
    Draw1Control(control_);
    EXPECT_GT(g_messages[lDrawMsg], 0) << "the list's own routine draws its cells";
    // Without a routine the definition draws nothing and does not fail.
    SetListUserHandle(list_, nullptr);
    for (int& m : g_messages) m = 0;
    Draw1Control(control_);
    EXPECT_EQ(g_messages[lDrawMsg], 0);
}

TEST_F(ListControl, ArrowKeysMoveTheSelectionAndFallOffBothEnds) {
    EXPECT_EQ(Get_Selectrow_Listcontrol(control_), -1);
    Key(kDown);
    EXPECT_EQ(Get_Selectrow_Listcontrol(control_), TopVisible());
    for (int i = 0; i < 5; ++i) Key(kRight);
    EXPECT_EQ(Get_Selectrow_Listcontrol(control_), 5);
    // Past the last row: no selection; the next down arrow selects the top visible row.
    Key(kDown);
    EXPECT_EQ(Get_Selectrow_Listcontrol(control_), -1);
    Key(kDown);
    EXPECT_EQ(Get_Selectrow_Listcontrol(control_), TopVisible());
    Set_Selectrow_Listcontrol(control_, 0);
    Key(kUp);
    EXPECT_EQ(Get_Selectrow_Listcontrol(control_), -1);
    Set_Selectrow_Listcontrol(control_, 2);
    Key(kLeft);
    EXPECT_EQ(Get_Selectrow_Listcontrol(control_), 1);
    // Letters never move it, and the list box's own handling never sees them.
    for (SInt16 c : {SInt16('a'), SInt16('z'), SInt16(' '), SInt16(0x0D)}) Key(c);
    EXPECT_EQ(Get_Selectrow_Listcontrol(control_), 1);
}

TEST_F(ListControl, SelectingTheLastVisibleRowScrollsOneMoreRow) {
    Set_Selectrow_Listcontrol(control_, 0);
    ASSERT_EQ(TopVisible(), 0);
    ListBounds visible;
    GetListVisibleCells(list_, &visible);
    SInt16 lastVisible = SInt16(visible.bottom - 1);
    Set_Selectrow_Listcontrol(control_, lastVisible);
    EXPECT_EQ(TopVisible(), 1);
    EXPECT_EQ(Get_Selectrow_Listcontrol(control_), lastVisible);
    Set_Selectrow_Listcontrol(control_, 40);
    EXPECT_EQ(Get_Selectrow_Listcontrol(control_), -1) << "a row beyond the list selects nothing";
}

TEST_F(ListControl, CellUnderAPointOnlyAmongVisibleCells) {
    SetPortWindowPort(window_);
    Cell cell = {-1, -1};
    Rect rect;
    ASSERT_EQ(Get_Cellrect_List(list_, Point{30, 40}, &cell, &rect), 0);
    EXPECT_EQ(cell.v, 1);
    Rect content;
    GetWindowBounds(window_, kWindowContentRgn, &content);
    EXPECT_EQ(rect.top, content.top + 10 + 16);
    EXPECT_EQ(rect.left, content.left + 10);
    cell = {-1, -1};
    EXPECT_EQ(Get_Cellrect_List(list_, Point{200, 200}, &cell, &rect), 15107);
    EXPECT_EQ(cell.v, -1) << "the out cell is unchanged";
    EXPECT_EQ(Getlist_Listcontrol(nullptr, &list_), 15017);
}
