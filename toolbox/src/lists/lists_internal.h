// Internal: the list records behind ListHandle.
#pragma once

#include <toolbox/lists.h>

#include <vector>

struct OpaqueListHandle {
    UInt32 magic = 'LIST';
    WindowRef window = nullptr;
    CGrafPtr port = nullptr;
    Rect view{0, 0, 0, 0};  // the cells' area, port coordinates
    ListBounds dataBounds{0, 0, 0, 0};
    Point cellSize{0, 0};
    Point firstVisible{0, 0};  // (row, column) shown at the view's top left
    std::vector<std::vector<UInt8>> cells;  // row-major over dataBounds
    std::vector<bool> selected;
    SInt8 selFlags = 0;
    SInt8 listFlags = 0;
    bool drawIt = true;
    bool active = true;
    bool hasGrow = false, scrollHoriz = false, scrollVert = false;
    Handle userHandle = nullptr;
    void* refCon = nullptr;
    ListDefUPP definition = nullptr;  // null: the standard text definition
    Cell lastClick{-1, -1};
    UInt32 lastClickTicks = 0;
    UInt32 drawCount = 0;
    Handle dataHandle = nullptr;  // built on request (GetListDataHandle, LGetCellDataLocation)
    ListClickLoopUPP clickLoop = nullptr;
};

namespace tbx_lists {

bool IsList(ListHandle list);
int Rows(ListHandle list);
int Columns(ListHandle list);
// Index of a cell in cells / selected, or -1 outside the data bounds.
int IndexOf(ListHandle list, Cell cell);
// How many rows / columns fit in the view (partly shown ones included), and fully.
int VisibleRows(ListHandle list, bool partial);
int VisibleColumns(ListHandle list, bool partial);
Rect VerticalBar(ListHandle list);
Rect HorizontalBar(ListHandle list);
void CallDefinition(ListHandle list, SInt16 message, bool selected, Rect* rect, Cell cell);
// Whether drawing the list shows: drawing on, and its window (if any) shown once (a window's first showing draws
// its list boxes whole).
bool Drawable(ListHandle list);
// Draws one cell (with the port and clipping set up).
void DrawCell(ListHandle list, Cell cell);
// Draws the part of the list within area (port coordinates, cut to the view) on white: the visible cells that meet
// it; then the scroll bars, which show the data bounds and the scroll position.
void DrawCellsAndBars(ListHandle list, const Rect& area);
void ClampScroll(ListHandle list);

}  // namespace tbx_lists
