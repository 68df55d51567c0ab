// List records: creation, rows and columns, cell data, selection, accessors and definitions.
#include "lists_internal.h"

#include <toolbox/memory.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

namespace tbx_lists {

namespace {

std::set<ListHandle>& allLists() {
    static std::set<ListHandle>& lists = *new std::set<ListHandle>;  // lives as long as the process
    return lists;
}

std::map<SInt16, ListDefUPP>& definitions() {
    static std::map<SInt16, ListDefUPP>& map = *new std::map<SInt16, ListDefUPP>;  // lives as long as the process
    return map;
}

// Rebuilds the cell vectors for new data bounds, keeping the cells that stay.
void reshape(ListHandle list, const ListBounds& bounds, int rowShiftAt, int rowShift, int colShiftAt, int colShift) {
    // Rebuilds the cell data for new bounds. Cells at or after rowShiftAt move by rowShift, and
    // columns likewise; a negative shift also drops the span it closes. Passing 32767 as the shift
    // point leaves that axis in place, because data rows and columns are shorts below their
    // exclusive bottom and right. Negative extents count as zero, so reversed bounds give an empty
    // list.
    int rows = std::max(0, bounds.bottom - bounds.top), cols = std::max(0, bounds.right - bounds.left);
    // New slots start as empty, unselected cells; this is what LAddRow and LAddColumn leave in the
    // rows and columns they open.
    std::vector<std::vector<UInt8>> cells(size_t(rows * cols));
    std::vector<bool> selected(size_t(rows * cols), false);
    // Rows(list) and Columns(list) still read the old bounds here, because dataBounds is replaced
    // only after the copy.
    int oldCols = Columns(list);
    for (int r = 0; r < Rows(list); ++r) {
        for (int c = 0; c < oldCols; ++c) {
            int row = list->dataBounds.top + r, col = list->dataBounds.left + c;
            // A negative shift removes the span [at, at - shift); for example, at 3 with shift -2
            // drops rows 3 and 4, and row 5 then lands on 3.
            if (rowShift < 0 && row >= rowShiftAt && row < rowShiftAt - rowShift) continue;
            if (colShift < 0 && col >= colShiftAt && col < colShiftAt - colShift) continue;
            // Only cells at or past the shift point move; with a shift of 0 every cell keeps its
            // coordinates.
            int newRow = row >= rowShiftAt ? row + rowShift : row;
            int newCol = col >= colShiftAt ? col + colShift : col;
            // Cells that fall outside the new bounds are dropped. This is how collapsing the
            // bounds in LDelRow or LDelColumn with a zero count clears the list.
            if (newRow < bounds.top || newRow >= bounds.bottom || newCol < bounds.left || newCol >= bounds.right) continue;
            // from is the row-major index in the old layout and to is the index in the new one;
            // e.g. new bounds with 3 columns and the cell (2, 1) relative to top-left give 2*3+1 =
            // 7.
            size_t from = size_t(r * oldCols + c), to = size_t((newRow - bounds.top) * cols + (newCol - bounds.left));
            // Moving avoids copying cell bytes; the old vectors are thrown away when replaced
            // below.
            cells[to] = std::move(list->cells[from]);
            selected[to] = list->selected[from];
        }
    }
    list->cells = std::move(cells);
    list->selected = std::move(selected);
    list->dataBounds = bounds;
    // The list may now be shorter than the scroll position allows, so the first visible cell is
    // pulled back into range.
    ClampScroll(list);
}

// Whole-list redraw, skipped while drawing is turned off.
void redraw(ListHandle list) {
    if (list->drawIt) TbxDrawList(list);
}

// Draws the list again after its rows (or columns) from `at` on moved, added or deleted: what lies before them in
// the view is as it was, so only the view from the first one that moved to its end is drawn, and the scroll bars,
// which show the new bounds. A change that scrolled the list draws it whole.
void redrawMoved(ListHandle list, Point firstVisibleBefore, bool columns, int at) {
    if (!list->drawIt) return;
    // If reshape's ClampScroll moved the scroll position, every visible cell shifted, so the whole
    // list is drawn.
    if (firstVisibleBefore.v != list->firstVisible.v || firstVisibleBefore.h != list->firstVisible.h) {
        TbxDrawList(list);
        return;
    }
    Rect moved = list->view;
    if (columns) {
        // shown is the view-relative column of the first moved column; a negative value clamps to
        // the view's left edge, which redraws the whole view.
        int shown = at - list->dataBounds.left - list->firstVisible.h;
        moved.left = short(std::clamp<int>(list->view.left + shown * list->cellSize.h, list->view.left, list->view.right));
    } else {
        // Example: at 5, data top 0, first visible row 2, cell height 16 and view top 10 give
        // shown 3 and moved.top 58. A row below the view clamps to view.bottom, which leaves an
        // empty cell area so only the bars are drawn.
        int shown = at - list->dataBounds.top - list->firstVisible.v;
        moved.top = short(std::clamp<int>(list->view.top + shown * list->cellSize.v, list->view.top, list->view.bottom));
    }
    DrawCellsAndBars(list, moved);
}

}  // namespace

// Registry membership is checked before the magic field is read, so a disposed or unknown pointer
// is rejected without being dereferenced.
bool IsList(ListHandle list) { return list && allLists().count(list) && list->magic == 'LIST'; }
// Both counts clamp to 0, so reversed bounds read as an empty list.
int Rows(ListHandle list) { return std::max(0, list->dataBounds.bottom - list->dataBounds.top); }
int Columns(ListHandle list) { return std::max(0, list->dataBounds.right - list->dataBounds.left); }

// Row-major index used for both cells and selected. Example: bounds top 2, left 1, right 4 (3
// columns) and cell v 3, h 2 give (1)*3 + 1 = 4.
int IndexOf(ListHandle list, Cell cell) {
    if (cell.v < list->dataBounds.top || cell.v >= list->dataBounds.bottom || cell.h < list->dataBounds.left ||
        cell.h >= list->dataBounds.right)
        return -1;
    return (cell.v - list->dataBounds.top) * Columns(list) + (cell.h - list->dataBounds.left);
}

int VisibleRows(ListHandle list, bool partial) {
    // A cell size of 0 is treated as 1 to avoid dividing by zero.
    int height = list->view.bottom - list->view.top, cell = std::max<int>(1, list->cellSize.v);
    // partial rounds up: a view 50 high with 16-pixel cells gives 4 rows counting the cut-off one,
    // and 3 fully shown.
    return partial ? (height + cell - 1) / cell : height / cell;
}

int VisibleColumns(ListHandle list, bool partial) {
    int width = list->view.right - list->view.left, cell = std::max<int>(1, list->cellSize.h);
    return partial ? (width + cell - 1) / cell : width / cell;
}

// The largest first visible row is the row count minus the fully visible rows, so the last page is
// full. For example, 10 rows with 3 fitting gives a maximum of 7; when everything fits, the
// maximum is 0.
void ClampScroll(ListHandle list) {
    int maxRow = std::max(0, Rows(list) - VisibleRows(list, false));
    int maxCol = std::max(0, Columns(list) - VisibleColumns(list, false));
    list->firstVisible.v = short(std::clamp<int>(list->firstVisible.v, 0, maxRow));
    list->firstVisible.h = short(std::clamp<int>(list->firstVisible.h, 0, maxCol));
}

// The offset passed is the total size of all cells before this one in row-major order, which
// matches the packed layout built by GetListDataHandle. A cell outside the bounds gets offset 0
// and length 0. lDrawMsg calls are counted even when there is no definition proc to call, and a
// null rect is replaced by an empty one.
void CallDefinition(ListHandle list, SInt16 message, bool selected, Rect* rect, Cell cell) {
    int index = IndexOf(list, cell);
    SInt16 offset = 0, length = 0;
    if (index >= 0) {
        for (int i = 0; i < index; ++i) offset = SInt16(offset + list->cells[size_t(i)].size());
        length = SInt16(list->cells[size_t(index)].size());
    }
    if (message == lDrawMsg) ++list->drawCount;
    Rect empty{0, 0, 0, 0};
    if (list->definition) list->definition(message, selected, rect ? rect : &empty, cell, offset, length, list);
}

}  // namespace tbx_lists

using namespace tbx_lists;

// Only user-proc specs with a non-null proc are accepted; registering an ID again replaces its
// earlier proc. CreateCustomList looks up these IDs for classic specs.
OSStatus RegisterListDefinition(SInt16 inResID, ListDefSpecPtr inDefSpec) {
    if (!inDefSpec || inDefSpec->defType != kListDefUserProcType || !inDefSpec->u.userProc) return paramErr;
    definitions()[inResID] = inDefSpec->u.userProc;
    return noErr;
}

// A classic spec must name an ID already registered, or the call fails with resNotFound. The
// standard text type leaves the definition null. *outList is written only on success, and nothing
// is drawn here.
OSStatus CreateCustomList(const Rect* rView, const ListBounds* dataBounds, Point cellSize, const ListDefSpec* theSpec,
                          WindowRef theWindow, Boolean drawIt, Boolean hasGrow, Boolean scrollHoriz, Boolean scrollVert,
                          ListHandle* outList) {
    if (!rView || !dataBounds || !outList || !theSpec) return paramErr;
    ListDefUPP definition = nullptr;
    switch (theSpec->defType) {
    case kListDefUserProcType: definition = theSpec->u.userProc; break;
    case kListDefClassicType: {
        auto it = definitions().find(theSpec->u.resID);
        if (it == definitions().end()) return resNotFound;
        definition = it->second;
        break;
    }
    case kListDefStandardTextType: break;
    default: return paramErr;
    }
    auto* list = new OpaqueListHandle;
    list->window = theWindow;
    list->port = theWindow ? GetWindowPort(theWindow) : nullptr;
    list->view = *rView;
    list->definition = definition;
    list->drawIt = drawIt;
    list->hasGrow = hasGrow;
    list->scrollHoriz = scrollHoriz;
    list->scrollVert = scrollVert;
    list->cellSize = cellSize;
    // The record is registered before the init message so that list calls the definition makes
    // while handling it pass IsList.
    allLists().insert(list);
    // The record starts with empty bounds, so this only sizes the cell and selection vectors for
    // the given bounds.
    reshape(list, *dataBounds, 0, 0, 0, 0);
    // A missing cell width is the view width split over the columns, at least 1: a 200-pixel view
    // with 3 columns gives 66, and with no columns it gives 200.
    if (list->cellSize.h <= 0) list->cellSize.h = short(std::max(1, (rView->right - rView->left) / std::max(1, Columns(list))));
    if (list->cellSize.v <= 0) list->cellSize.v = 16;
    CallDefinition(list, lInitMsg, false, nullptr, Cell{0, 0});
    *outList = list;
    return noErr;
}

// A proc of 0 selects the standard text definition; any other value is a resource ID that must
// already be registered. On failure the list stays null, so null is returned and nothing is drawn.
ListHandle LNew(const Rect* rView, const ListBounds* dataBounds, Point cSize, SInt16 theProc, WindowRef theWindow,
                Boolean drawIt, Boolean hasGrow, Boolean scrollHoriz, Boolean scrollVert) {
    ListDefSpec spec{};
    if (theProc == 0) {
        spec.defType = kListDefStandardTextType;
    } else {
        spec.defType = kListDefClassicType;
        spec.u.resID = theProc;
    }
    ListHandle list = nullptr;
    CreateCustomList(rView, dataBounds, cSize, &spec, theWindow, drawIt, hasGrow, scrollHoriz, scrollVert, &list);
    if (list) redraw(list);
    return list;
}

// The close message goes out while the record is still valid. The record is then unregistered and
// its magic cleared, so later calls with the stale handle fail IsList.
void LDispose(ListHandle lHandle) {
    if (!IsList(lHandle)) return;
    CallDefinition(lHandle, lCloseMsg, false, nullptr, Cell{0, 0});
    if (lHandle->dataHandle) DisposeHandle(lHandle->dataHandle);
    allLists().erase(lHandle);
    lHandle->magic = 0;
    delete lHandle;
}

// colNum is clamped into [left, right], so a too-large number appends: with columns 0 to 3, colNum
// 10 inserts at 3. Returns the column where the new empty columns start, or 0 when nothing was
// added.
short LAddColumn(short count, short colNum, ListHandle lHandle) {
    if (!IsList(lHandle) || count <= 0) return 0;
    ListBounds b = lHandle->dataBounds;
    short at = short(std::clamp<int>(colNum, b.left, b.right));
    b.right = short(b.right + count);
    Point before = lHandle->firstVisible;
    // A row shift point of 32767 means no rows move.
    reshape(lHandle, b, 32767, 0, at, count);
    redrawMoved(lHandle, before, true, at);
    return at;
}

// Same scheme as LAddColumn along rows: rowNum is clamped into [top, bottom], and the first new
// row is returned, or 0 when nothing was added.
short LAddRow(short count, short rowNum, ListHandle lHandle) {
    if (!IsList(lHandle) || count <= 0) return 0;
    ListBounds b = lHandle->dataBounds;
    short at = short(std::clamp<int>(rowNum, b.top, b.bottom));
    b.bottom = short(b.bottom + count);
    Point before = lHandle->firstVisible;
    reshape(lHandle, b, at, count, 32767, 0);
    redrawMoved(lHandle, before, false, at);
    return at;
}

void LDelColumn(short count, short colNum, ListHandle lHandle) {
    if (!IsList(lHandle)) return;
    ListBounds b = lHandle->dataBounds;
    // A count of zero or less deletes every column by collapsing right onto left, then redraws the
    // whole list.
    if (count <= 0) {
        b.right = b.left;
        reshape(lHandle, b, 0, 0, 0, 0);
    } else {
        // Otherwise the starting column must lie inside the bounds, and the count is capped at the
        // columns remaining: with columns 0 to 5, deleting 4 at 3 removes 2 and leaves right 3.
        if (colNum < b.left || colNum >= b.right) return;
        count = short(std::min<int>(count, b.right - colNum));
        b.right = short(b.right - count);
        Point before = lHandle->firstVisible;
        reshape(lHandle, b, 32767, 0, colNum, -count);
        redrawMoved(lHandle, before, true, colNum);
        return;
    }
    redraw(lHandle);
}

void LDelRow(short count, short rowNum, ListHandle lHandle) {
    if (!IsList(lHandle)) return;
    ListBounds b = lHandle->dataBounds;
    // A count of zero or less deletes every row; otherwise the count is capped at the rows from
    // rowNum to the bottom.
    if (count <= 0) {
        b.bottom = b.top;
        reshape(lHandle, b, 0, 0, 0, 0);
    } else {
        if (rowNum < b.top || rowNum >= b.bottom) return;
        count = short(std::min<int>(count, b.bottom - rowNum));
        b.bottom = short(b.bottom - count);
        Point before = lHandle->firstVisible;
        reshape(lHandle, b, rowNum, -count, 32767, 0);
        redrawMoved(lHandle, before, false, rowNum);
        return;
    }
    redraw(lHandle);
}

void LCellSize(Point cSize, ListHandle lHandle) {
    if (!IsList(lHandle)) return;
    // Each dimension is forced to at least 1; the scroll position is clamped again because the
    // number of rows and columns that fit has changed.
    lHandle->cellSize = Point{std::max<short>(1, cSize.v), std::max<short>(1, cSize.h)};
    ClampScroll(lHandle);
    redraw(lHandle);
}

void LSetCell(const void* dataPtr, short dataLen, Cell theCell, ListHandle lHandle) {
    if (!IsList(lHandle)) return;
    int index = IndexOf(lHandle, theCell);
    // A length of 0 clears the cell, which is how LClrCell works; a null pointer is accepted only
    // with a length of 0.
    if (index < 0 || dataLen < 0 || (dataLen && !dataPtr)) return;
    const UInt8* bytes = static_cast<const UInt8*>(dataPtr);
    lHandle->cells[size_t(index)].assign(bytes, bytes + dataLen);
    if (lHandle->drawIt) DrawCell(lHandle, theCell);
}

void LAddToCell(const void* dataPtr, short dataLen, Cell theCell, ListHandle lHandle) {
    if (!IsList(lHandle)) return;
    int index = IndexOf(lHandle, theCell);
    // Appends to the cell's bytes; a zero length or null pointer changes nothing and draws
    // nothing.
    if (index < 0 || dataLen <= 0 || !dataPtr) return;
    const UInt8* bytes = static_cast<const UInt8*>(dataPtr);
    auto& cell = lHandle->cells[size_t(index)];
    cell.insert(cell.end(), bytes, bytes + dataLen);
    if (lHandle->drawIt) DrawCell(lHandle, theCell);
}

void LClrCell(Cell theCell, ListHandle lHandle) { LSetCell(nullptr, 0, theCell, lHandle); }

// *dataLen carries the buffer capacity in and the bytes copied out. A cell of 10 bytes read with
// capacity 4 gives 4 bytes and *dataLen 4. A negative capacity counts as 0, and a null dataPtr
// copies nothing but still reports that count.
void LGetCell(void* dataPtr, short* dataLen, Cell theCell, ListHandle lHandle) {
    if (!dataLen) return;
    int index = IsList(lHandle) ? IndexOf(lHandle, theCell) : -1;
    if (index < 0) {
        *dataLen = 0;
        return;
    }
    const auto& cell = lHandle->cells[size_t(index)];
    short n = short(std::min<size_t>(cell.size(), size_t(std::max<short>(*dataLen, 0))));
    if (dataPtr && n) std::memcpy(dataPtr, cell.data(), size_t(n));
    *dataLen = n;
}

// Packs all cells row-major into a handle the list owns and LDispose frees, so callers must not
// dispose it. It is rebuilt on each call, so its bytes are stale after later cell changes. If
// resizing fails, the handle is returned unchanged.
Handle GetListDataHandle(ListHandle list) {
    if (!IsList(list)) return nullptr;
    size_t total = 0;
    for (const auto& cell : list->cells) total += cell.size();
    if (!list->dataHandle) list->dataHandle = NewHandle(0);
    SetHandleSize(list->dataHandle, Size(total));
    if (MemError() != noErr) return list->dataHandle;
    size_t at = 0;
    for (const auto& cell : list->cells) {
        if (!cell.empty()) std::memcpy(*list->dataHandle + at, cell.data(), cell.size());
        at += cell.size();
    }
    return list->dataHandle;
}

// Reports the offset and length that CallDefinition also computes; the data handle is rebuilt so
// the location matches its current contents. A cell outside the bounds reports 0 and 0.
void LGetCellDataLocation(short* offset, short* len, Cell theCell, ListHandle lHandle) {
    if (offset) *offset = 0;
    if (len) *len = 0;
    int index = IsList(lHandle) ? IndexOf(lHandle, theCell) : -1;
    if (index < 0) return;
    size_t at = 0;
    for (int i = 0; i < index; ++i) at += lHandle->cells[size_t(i)].size();
    GetListDataHandle(lHandle);
    if (offset) *offset = short(at);
    if (len) *len = short(lHandle->cells[size_t(index)].size());
}

// Gives the port rectangle of a cell on screen, including a partly shown last row or column; any
// other cell gives an empty rectangle. Example: view top 10, 20-pixel cells, first visible row 2
// and cell row 5 from data top 0 give row 3 and top 70.
void LRect(Rect* cellRect, Cell theCell, ListHandle lHandle) {
    if (!cellRect) return;
    *cellRect = Rect{0, 0, 0, 0};
    if (!IsList(lHandle) || IndexOf(lHandle, theCell) < 0) return;
    int row = theCell.v - lHandle->dataBounds.top - lHandle->firstVisible.v;
    int col = theCell.h - lHandle->dataBounds.left - lHandle->firstVisible.h;
    if (row < 0 || col < 0 || row >= VisibleRows(lHandle, true) || col >= VisibleColumns(lHandle, true)) return;
    short top = short(lHandle->view.top + row * lHandle->cellSize.v);
    short left = short(lHandle->view.left + col * lHandle->cellSize.h);
    *cellRect = Rect{top, left, short(top + lHandle->cellSize.v), short(left + lHandle->cellSize.h)};
}

Boolean LGetSelect(Boolean next, Cell* theCell, ListHandle lHandle) {
    if (!theCell || !IsList(lHandle)) return false;
    // With next false, only the given cell is tested.
    if (!next) {
        int index = IndexOf(lHandle, *theCell);
        return index >= 0 && lHandle->selected[size_t(index)];
    }
    // Scans row-major from the given cell inclusive and writes the first selected cell it finds. A
    // start above the data bounds begins at the top-left, and *theCell is left unchanged when
    // nothing is found.
    Cell start = *theCell;
    for (short row = std::max(start.v, lHandle->dataBounds.top); row < lHandle->dataBounds.bottom; ++row) {
        short firstCol = row == start.v ? std::max(start.h, lHandle->dataBounds.left) : lHandle->dataBounds.left;
        for (short col = firstCol; col < lHandle->dataBounds.right; ++col) {
            if (lHandle->selected[size_t(IndexOf(lHandle, Cell{row, col}))]) {
                *theCell = Cell{row, col};
                return true;
            }
        }
    }
    return false;
}

void LSetSelect(Boolean setIt, Cell theCell, ListHandle lHandle) {
    if (!IsList(lHandle)) return;
    int index = IndexOf(lHandle, theCell);
    // An unchanged selection returns early, so no redraw happens.
    if (index < 0 || lHandle->selected[size_t(index)] == bool(setIt)) return;
    lHandle->selected[size_t(index)] = setIt;
    if (lHandle->drawIt) {
        Rect r;
        LRect(&r, theCell, lHandle);
        // Only a cell that LRect places on screen is drawn.
        if (r.bottom > r.top) DrawCell(lHandle, theCell);
    }
}

// Scrolls by the smallest amount that fully shows the first selected cell. With 5 rows fitting,
// first visible 0 and a selection in row 8, dRows is 8 - 4 = 4, which shows rows 4 to 8. A view
// smaller than one cell still counts as one.
void LAutoScroll(ListHandle lHandle) {
    if (!IsList(lHandle)) return;
    Cell cell{lHandle->dataBounds.top, lHandle->dataBounds.left};
    if (!LGetSelect(true, &cell, lHandle)) return;
    int row = cell.v - lHandle->dataBounds.top, col = cell.h - lHandle->dataBounds.left;
    int rows = std::max(1, VisibleRows(lHandle, false)), cols = std::max(1, VisibleColumns(lHandle, false));
    int dRows = 0, dCols = 0;
    if (row < lHandle->firstVisible.v) dRows = row - lHandle->firstVisible.v;
    else if (row >= lHandle->firstVisible.v + rows) dRows = row - (lHandle->firstVisible.v + rows - 1);
    if (col < lHandle->firstVisible.h) dCols = col - lHandle->firstVisible.h;
    else if (col >= lHandle->firstVisible.h + cols) dCols = col - (lHandle->firstVisible.h + cols - 1);
    if (dRows || dCols) LScroll(short(dCols), short(dRows), lHandle);
}

void LScroll(short dCols, short dRows, ListHandle lHandle) {
    if (!IsList(lHandle)) return;
    Point before = lHandle->firstVisible;
    lHandle->firstVisible.v = short(lHandle->firstVisible.v + dRows);
    lHandle->firstVisible.h = short(lHandle->firstVisible.h + dCols);
    ClampScroll(lHandle);
    // Redraws only when the clamped position actually moved.
    if (before.v != lHandle->firstVisible.v || before.h != lHandle->firstVisible.h) redraw(lHandle);
}

// A handle that is not a list gives (-1, -1), the same value a new record holds before any click.
Cell LLastClick(ListHandle lHandle) { return IsList(lHandle) ? lHandle->lastClick : Cell{-1, -1}; }

void LSetDrawingMode(Boolean drawIt, ListHandle lHandle) {
    if (!IsList(lHandle)) return;
    lHandle->drawIt = drawIt;
    // Turning drawing on redraws the whole list; turning it off draws nothing.
    if (drawIt) redraw(lHandle);
}

void LUpdate(RgnHandle, ListHandle lHandle) {
    // The region is ignored, and the whole list is drawn.
    if (IsList(lHandle)) TbxDrawList(lHandle);
}

void LDraw(Cell theCell, ListHandle lHandle) {
    if (IsList(lHandle)) DrawCell(lHandle, theCell);
}

void LActivate(Boolean act, ListHandle lHandle) {
    // Only a real change of state redraws.
    if (!IsList(lHandle) || lHandle->active == bool(act)) return;
    lHandle->active = act;
    redraw(lHandle);
}

// A cell matches when its bytes begin with the dataLen search bytes, so a length of 0 matches the
// first cell inside the bounds. The search starts at *theCell inclusive and steps row-major
// through LNextCell. The third argument is ignored.
Boolean LSearch(const void* dataPtr, short dataLen, void*, Cell* theCell, ListHandle lHandle) {
    if (!IsList(lHandle) || !theCell || dataLen < 0) return false;
    const UInt8* bytes = static_cast<const UInt8*>(dataPtr);
    for (Cell cell = *theCell;;) {
        int index = IndexOf(lHandle, cell);
        if (index >= 0) {
            const auto& data = lHandle->cells[size_t(index)];
            if (data.size() >= size_t(dataLen) && std::equal(bytes, bytes + dataLen, data.begin())) {
                *theCell = cell;
                return true;
            }
        }
        if (!LNextCell(true, true, &cell, lHandle)) return false;
    }
}

void LSize(short listWidth, short listHeight, ListHandle lHandle) {
    if (!IsList(lHandle)) return;
    // The top-left corner stays; only the size changes, and the scroll position is clamped to it.
    lHandle->view.right = short(lHandle->view.left + listWidth);
    lHandle->view.bottom = short(lHandle->view.top + listHeight);
    ClampScroll(lHandle);
    redraw(lHandle);
}

// With both flags set, it moves right and wraps to the left column of the next row. With only
// vNext, it moves down in the same column. At the end it returns false and leaves *theCell alone.
Boolean LNextCell(Boolean hNext, Boolean vNext, Cell* theCell, ListHandle lHandle) {
    if (!IsList(lHandle) || !theCell) return false;
    Cell c = *theCell;
    if (hNext && c.h + 1 < lHandle->dataBounds.right) {
        ++c.h;
    } else if (vNext && c.v + 1 < lHandle->dataBounds.bottom) {
        ++c.v;
        if (hNext) c.h = lHandle->dataBounds.left;
    } else {
        return false;
    }
    *theCell = c;
    return true;
}

ListBounds* GetListDataBounds(ListHandle list, ListBounds* dataBounds) {
    // For a handle that is not a list, zeroed bounds are written.
    if (dataBounds) *dataBounds = IsList(list) ? list->dataBounds : ListBounds{0, 0, 0, 0};
    return dataBounds;
}

Rect* GetListViewBounds(ListHandle list, Rect* view) {
    if (view) *view = IsList(list) ? list->view : Rect{0, 0, 0, 0};
    return view;
}

ListBounds* GetListVisibleCells(ListHandle list, ListBounds* visible) {
    if (!visible) return visible;
    if (!IsList(list)) {
        *visible = ListBounds{0, 0, 0, 0};
        return visible;
    }
    // Partly shown rows and columns are included, so bottom and right are exclusive and may pass
    // the data bounds by one.
    short top = short(list->dataBounds.top + list->firstVisible.v), left = short(list->dataBounds.left + list->firstVisible.h);
    *visible = ListBounds{top, left, short(top + VisibleRows(list, true)), short(left + VisibleColumns(list, true))};
    return visible;
}

Point* GetListCellSize(ListHandle list, Point* size) {
    if (size) *size = IsList(list) ? list->cellSize : Point{0, 0};
    return size;
}

// Flags are stored in a signed byte, so only the low 8 bits survive: setting 0x1FF reads back as
// 0xFF.
OptionBits GetListSelectionFlags(ListHandle list) { return IsList(list) ? OptionBits(UInt8(list->selFlags)) : 0; }
void SetListSelectionFlags(ListHandle list, OptionBits selectionFlags) {
    if (IsList(list)) list->selFlags = SInt8(selectionFlags);
}
OptionBits GetListFlags(ListHandle list) { return IsList(list) ? OptionBits(UInt8(list->listFlags)) : 0; }
void SetListFlags(ListHandle list, OptionBits listFlags) {
    if (IsList(list)) list->listFlags = SInt8(listFlags);
}
Handle GetListUserHandle(ListHandle list) { return IsList(list) ? list->userHandle : nullptr; }
void SetListUserHandle(ListHandle list, Handle userHandle) {
    if (IsList(list)) list->userHandle = userHandle;
}
// The 32-bit refCon shares its storage with the pointer refCon of TbxSetListRefConPtr, so setting
// one replaces the other.
SInt32 GetListRefCon(ListHandle list) { return IsList(list) ? SInt32(intptr_t(list->refCon)) : 0; }
void SetListRefCon(ListHandle list, SInt32 refCon) {
    if (IsList(list)) list->refCon = reinterpret_cast<void*>(intptr_t(refCon));
}
void* TbxGetListRefConPtr(ListHandle list) { return IsList(list) ? list->refCon : nullptr; }
void TbxSetListRefConPtr(ListHandle list, void* refCon) {
    if (IsList(list)) list->refCon = refCon;
}
CGrafPtr GetListPort(ListHandle list) { return IsList(list) ? list->port : nullptr; }
Boolean GetListActive(ListHandle list) { return IsList(list) && list->active; }
// No scroll bar controls exist, so both getters return null.
OpaqueControlRef* GetListVerticalScrollBar(ListHandle) { return nullptr; }
OpaqueControlRef* GetListHorizontalScrollBar(ListHandle) { return nullptr; }

// Neither this nor TbxSetListFrame redraws; the new view shows on the next draw.
void SetListViewBounds(ListHandle list, const Rect* view) {
    if (!IsList(list) || !view) return;
    list->view = *view;
    ClampScroll(list);
}

void TbxSetListFrame(ListHandle list, const Rect* frame) {
    if (!IsList(list) || !frame) return;
    Rect v = *frame;
    // The frame includes the scroll bars, so 15 pixels are taken for each: a frame right edge of
    // 200 with a vertical bar leaves a view right edge of 185.
    if (list->scrollVert) v.right = short(v.right - 15);
    if (list->scrollHoriz) v.bottom = short(v.bottom - 15);
    list->view = v;
    ClampScroll(list);
}

void SetListPort(ListHandle list, CGrafPtr port) {
    if (IsList(list)) list->port = port;
}

void SetListClickLoop(ListHandle list, ListClickLoopUPP clickLoop) {
    if (IsList(list)) list->clickLoop = clickLoop;
}

// Counts the lDrawMsg calls made through CallDefinition since the list was created.
UInt32 TbxListDrawCount(ListHandle list) { return IsList(list) ? list->drawCount : 0; }
