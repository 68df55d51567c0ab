// The List Manager's records in this process: rows and columns added and deleted anywhere keep every remaining
// cell's data and selection where it belongs, and a list grown column by column (as the editor's key list is)
// draws every cell through its definition; a change draws again only what it moved, leaving the pixels a whole
// redraw leaves.
#include "test_resources_suite.h"

#include <toolbox/lists.h>
#include <toolbox/windows.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

std::set<std::pair<int, int>> g_drawn;  // (row, column) of every cell the definition was asked to draw
int g_draws = 0;                        // how many times it was asked to draw, cells with no data included

// Records the cell and paints a cell with data in a colour of its first byte, inset by 2 pixels.
void Definition(SInt16 message, Boolean, Rect* rect, Cell cell, SInt16, SInt16 dataLen, ListHandle list) {
    if (message != lDrawMsg) return;
    ++g_draws;
    if (dataLen <= 0) return;
    g_drawn.insert({cell.v, cell.h});
    UInt8 data[16];
    short length = sizeof data;
    LGetCell(data, &length, cell, list);
    RGBColor colour{UInt16(data[0] * 0x0101), UInt16((255 - data[0]) * 0x0101), UInt16((data[0] * 37 % 256) * 0x0101)};
    RGBForeColor(&colour);
    Rect inside = *rect;
    InsetRect(&inside, 2, 2);
    PaintRect(&inside);
}

class ListManager : public TestResourcesSuite {
protected:
    void SetUp() override {
        Rect bounds{60, 60, 300, 400};
        window_ = NewCWindow(nullptr, &bounds, reinterpret_cast<const unsigned char*>("\x04List"), true, 0,
                             kFirstWindowOfClass, false, 0);
        ASSERT_NE(window_, nullptr);
        ListDefSpec spec{};
        spec.defType = kListDefUserProcType;
        spec.u.userProc = Definition;
        Rect view{10, 10, 110, 310};
        ListBounds none{0, 0, 0, 0};
        ASSERT_EQ(CreateCustomList(&view, &none, Point{20, 30}, &spec, window_, true, false, false, false, &list_), noErr);
        g_drawn.clear();
    }
    void TearDown() override {
        LDispose(list_);
        DisposeWindow(window_);
    }

    // The list as text, row by row: each cell's data, "*" after a selected one, "." for an empty one.
    std::string Contents() {
        ListBounds b;
        GetListDataBounds(list_, &b);
        std::string text;
        for (short row = b.top; row < b.bottom; ++row) {
            if (row > b.top) text += "|";
            for (short col = b.left; col < b.right; ++col) {
                char data[16];
                short length = sizeof data;
                LGetCell(data, &length, Cell{row, col}, list_);
                text += length ? std::string(data, size_t(length)) : std::string(".");
                Cell cell{row, col};
                if (LGetSelect(false, &cell, list_)) text += "*";
                if (col + 1 < b.right) text += " ";
            }
        }
        return text;
    }
    // Fills rows x columns with "rc" names ("00", "01", ...) and selects the cell (1, 1) when there is one.
    void Fill(short rows, short columns) {
        LAddRow(rows, 0, list_);
        LAddColumn(columns, 0, list_);
        for (short r = 0; r < rows; ++r)
            for (short c = 0; c < columns; ++c) {
                std::string name = std::to_string(r) + std::to_string(c);
                LSetCell(name.data(), short(name.size()), Cell{r, c}, list_);
            }
        if (rows > 1 && columns > 1) LSetSelect(true, Cell{1, 1}, list_);
    }

    WindowRef window_ = nullptr;
    ListHandle list_ = nullptr;
};

TEST_F(ListManager, RowsAndColumnsAddedAndDeletedKeepTheOtherCells) {
    struct Case {
        const char* what;
        short (*change)(ListHandle);  // what LAddRow / LAddColumn returned; -1 for the deleters
        short returned;
        const char* expected;
    };
    const Case cases[] = {
        {"a column added at the end", [](ListHandle l) { return LAddColumn(1, 2, l); }, 2, "00 01 .|10 11* ."},
        {"a column added at the front", [](ListHandle l) { return LAddColumn(1, 0, l); }, 0, ". 00 01|. 10 11*"},
        {"two columns added in the middle", [](ListHandle l) { return LAddColumn(2, 1, l); }, 1,
         "00 . . 01|10 . . 11*"},
        {"a column number past the end adds at the end", [](ListHandle l) { return LAddColumn(1, 40, l); }, 2,
         "00 01 .|10 11* ."},
        {"a row added at the end", [](ListHandle l) { return LAddRow(1, 2, l); }, 2, "00 01|10 11*|. ."},
        {"a row added at the front", [](ListHandle l) { return LAddRow(1, 0, l); }, 0, ". .|00 01|10 11*"},
        {"the first column deleted", [](ListHandle l) { return LDelColumn(1, 0, l), short(-1); }, -1, "01|11*"},
        {"the first row deleted", [](ListHandle l) { return LDelRow(1, 0, l), short(-1); }, -1, "10 11*"},
        {"every column deleted", [](ListHandle l) { return LDelColumn(0, 0, l), short(-1); }, -1, "|"},
        {"a column out of range: nothing deleted", [](ListHandle l) { return LDelColumn(1, 5, l), short(-1); }, -1,
         "00 01|10 11*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LDelRow(0, 0, list_);
        LDelColumn(0, 0, list_);
        Fill(2, 2);
        ASSERT_EQ(Contents(), "00 01|10 11*");
        EXPECT_EQ(c.change(list_), c.returned);
        EXPECT_EQ(Contents(), c.expected);
    }
}

TEST_F(ListManager, AddersReturnTheFirstNewIndex) {
    Fill(2, 2);
    EXPECT_EQ(LAddColumn(1, 1, list_), 1);
    EXPECT_EQ(LAddColumn(3, 99, list_), 3);
    EXPECT_EQ(LAddRow(1, 1, list_), 1);
    ListBounds b;
    GetListDataBounds(list_, &b);
    EXPECT_EQ(b.right, 6);
    EXPECT_EQ(b.bottom, 3);
    EXPECT_EQ(Contents(), "00 . 01 . . .|. . . . . .|10 . 11* . . .");
}

// The editor's key list: two rows, then one column added at the end for every second code.
TEST_F(ListManager, AListGrownColumnByColumnKeepsAndDrawsEveryCell) {
    LAddRow(2, 0, list_);
    for (short n = 0; n < 8; ++n) {
        Cell cell{short(n % 2), short(n / 2)};
        if (cell.v == 0) {
            ListBounds b;
            GetListDataBounds(list_, &b);
            LAddColumn(1, b.right, list_);
        }
        std::string name = std::to_string(n);
        LSetCell(name.data(), short(name.size()), cell, list_);
    }
    EXPECT_EQ(Contents(), "0 2 4 6|1 3 5 7");
    g_drawn.clear();
    LUpdate(nullptr, list_);
    std::set<std::pair<int, int>> all;
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 4; ++col) all.insert({row, col});
    EXPECT_EQ(g_drawn, all) << "every cell with data is drawn, the second row of the first column included";
}

// Every change of rows or columns, one after another on a list wider and taller than its view, with a horizontal
// scroll bar: after each, the list's pixels are those a whole redraw gives; and growing it as the editor does
// asks the definition for no more than the cells set and one drawing of each visible cell.
TEST_F(ListManager, AChangeDrawsOnlyWhatItMovedAndLeavesTheWholeRedrawsPixels) {
    ListDefSpec spec{};
    spec.defType = kListDefUserProcType;
    spec.u.userProc = Definition;
    Rect view{120, 10, 220, 310};  // 10 columns of 30, 5 rows of 20
    ListBounds none{0, 0, 0, 0};
    ListHandle list = nullptr;
    ASSERT_EQ(CreateCustomList(&view, &none, Point{20, 30}, &spec, window_, true, false, true, false, &list), noErr);
    LUpdate(nullptr, list);  // its first update: the frame and the empty view
    Rect frame = TbxListFrame(list);
    auto pixels = [&] {
        SetPortWindowPort(window_);
        std::vector<UInt32> all;
        for (short v = frame.top; v < frame.bottom; ++v)
            for (short h = frame.left; h < frame.right; ++h) {
                RGBColor c{};
                GetCPixel(h, v, &c);
                all.push_back(UInt32(c.red >> 8) << 16 | UInt32(c.green >> 8) << 8 | UInt32(c.blue >> 8));
            }
        return all;
    };
    auto set = [list](short row, short col) {
        UInt8 data = UInt8(row * 40 + col * 7 + 1);
        LSetCell(&data, 1, Cell{row, col}, list);
    };

    g_draws = 0;
    int cellsSet = 0;
    LAddRow(2, 0, list);
    for (short col = 0; col < 40; ++col) {
        LAddColumn(1, col, list);
        set(0, col);
        set(1, col);
        cellsSet += 2;
    }
    EXPECT_LE(g_draws, cellsSet + 2 * 10) << "each added column drew the whole list again";

    struct Step {
        const char* what;
        void (*change)(ListHandle);
    };
    const Step steps[] = {
        {"grown as the editor grows it", [](ListHandle) {}},
        {"a column added at the front", [](ListHandle l) { LAddColumn(1, 0, l); }},
        {"two columns added in the middle of the view", [](ListHandle l) { LAddColumn(2, 4, l); }},
        {"rows added at the end", [](ListHandle l) { LAddRow(3, 2, l); }},
        {"a row added at the front", [](ListHandle l) { LAddRow(1, 0, l); }},
        {"a column deleted in the view", [](ListHandle l) { LDelColumn(1, 3, l); }},
        {"a row deleted in the middle", [](ListHandle l) { LDelRow(1, 2, l); }},
        {"scrolled to the right end", [](ListHandle l) { LScroll(100, 0, l); }},
        {"the last columns deleted while scrolled there", [](ListHandle l) { LDelColumn(5, 37, l); }},
        {"a column added at the end while scrolled", [](ListHandle l) { LAddColumn(1, 999, l); }},
        {"every row deleted", [](ListHandle l) { LDelRow(0, 0, l); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change(list);
        std::vector<UInt32> afterChange = pixels();
        LUpdate(nullptr, list);
        EXPECT_TRUE(afterChange == pixels()) << "the list's pixels differ from a whole redraw";
    }
    LDispose(list);
}

}  // namespace
