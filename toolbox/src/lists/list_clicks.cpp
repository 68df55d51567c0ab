// Clicks in lists: selecting cells per the selection flags (with double-clicks) and the scroll bars.
#include "lists_internal.h"

#include <toolbox/appearance.h>
#include <toolbox/events.h>

#include <algorithm>

using namespace tbx_lists;

namespace {

// Half-open test: points on the left and top edges are inside, points on the right and bottom
// edges are not.
bool inside(Point p, const Rect& r) { return p.h >= r.left && p.h < r.right && p.v >= r.top && p.v < r.bottom; }

Point localMouse(ListHandle list) {
    Point p;
    GetGlobalMouse(&p);
    if (list->port) QDGlobalToLocalPoint(list->port, &p);
    return p;
}

Cell cellAt(ListHandle list, Point p) {
    // Offset into the view divided by the cell size, plus the first visible cell and the data
    // origin, with a size below 1 taken as 1. Example: view.top 10, cell height 16, mouse v 45,
    // firstVisible.v 2 and dataBounds.top 0 give row 35/16 + 2 = 4.
    int row = (p.v - list->view.top) / std::max<int>(1, list->cellSize.v) + list->firstVisible.v + list->dataBounds.top;
    int col = (p.h - list->view.left) / std::max<int>(1, list->cellSize.h) + list->firstVisible.h + list->dataBounds.left;
    return Cell{short(row), short(col)};
}

void selectOnly(ListHandle list, Cell cell) {
    // Every other cell of the data bounds is deselected one at a time before the clicked cell is
    // selected.
    for (short row = list->dataBounds.top; row < list->dataBounds.bottom; ++row)
        for (short col = list->dataBounds.left; col < list->dataBounds.right; ++col)
            if (!(row == cell.v && col == cell.h)) LSetSelect(false, Cell{row, col}, list);
    LSetSelect(true, cell, list);
}

void trackScrollBar(ListHandle list, Point start, bool vertical) {
    Rect bar = vertical ? VerticalBar(list) : HorizontalBar(list);
    int visible = vertical ? VisibleRows(list, false) : VisibleColumns(list, false);
    int maximum = std::max(0, (vertical ? Rows(list) : Columns(list)) - visible);
    int value = vertical ? list->firstVisible.v : list->firstVisible.h;
    // The part decides the action: 20 and 21 move by one, 22 and 23 move by a page of visible
    // minus one (at least 1), and 129 is followed by dragging.
    short part = TbxScrollBarPart(bar, start, value, 0, maximum, visible);
    auto scrollBy = [&](int amount) {
        if (vertical) LScroll(0, short(amount), list);
        else LScroll(short(amount), 0, list);
    };
    auto step = [&] {
        switch (part) {
        case 20: scrollBy(-1); break;
        case 21: scrollBy(1); break;
        case 22: scrollBy(-std::max(1, visible - 1)); break;
        case 23: scrollBy(std::max(1, visible - 1)); break;
        default: break;
        }
    };
    if (part == 129) {
        // grab is half the bar's thickness, for example 7 for a 15-pixel bar.
        short grab = short((vertical ? bar.right - bar.left : bar.bottom - bar.top) / 2);
        while (StillDown()) {
            int target = TbxScrollBarValueAt(bar, localMouse(list), 0, maximum, visible, grab);
            int now = vertical ? list->firstVisible.v : list->firstVisible.h;
            // Scrolls only by the difference between the value under the mouse and the current
            // one.
            if (target != now) scrollBy(target - now);
        }
        return;
    }
    step();
    // The first repeat comes 20 ticks after the press and later ones every 4 ticks, each only
    // while the mouse is over the part first pressed.
    UInt32 next = TickCount() + 20;
    while (StillDown()) {
        if (TickCount() >= next && TbxScrollBarPart(bar, localMouse(list), vertical ? list->firstVisible.v : list->firstVisible.h,
                                                    0, maximum, visible) == part) {
            step();
            next = TickCount() + 4;
        }
    }
}

}  // namespace

Boolean LClick(Point pt, EventModifiers modifiers, ListHandle lHandle) {
    if (!IsList(lHandle)) return false;
    if (inside(pt, VerticalBar(lHandle))) {
        trackScrollBar(lHandle, pt, true);
        return false;
    }
    if (inside(pt, HorizontalBar(lHandle))) {
        trackScrollBar(lHandle, pt, false);
        return false;
    }
    if (!inside(pt, lHandle->view)) return false;
    Cell cell = cellAt(lHandle, pt);
    bool onlyOne = (lHandle->selFlags & lOnlyOne) != 0;
    int index = IndexOf(lHandle, cell);
    if (index >= 0) {
        // Command-click toggles the cell in a multi-select list, while a plain click or a one-only
        // list selects just that cell; a point outside the data (index below 0) selects nothing.
        if (!onlyOne && (modifiers & cmdKey)) LSetSelect(!lHandle->selected[size_t(index)], cell, lHandle);
        else selectOnly(lHandle, cell);
    }
    while (StillDown()) {
        // A click loop that returns false ends tracking early.
        if (lHandle->clickLoop && !lHandle->clickLoop()) break;
        Cell now = cellAt(lHandle, localMouse(lHandle));
        // Dragging onto another data cell inside the view moves the selection there, except during
        // a command-click in a multi-select list.
        if (IndexOf(lHandle, now) >= 0 && inside(localMouse(lHandle), lHandle->view) && (now.v != cell.v || now.h != cell.h)) {
            cell = now;
            if (onlyOne || !(modifiers & cmdKey)) selectOnly(lHandle, cell);
        }
    }
    UInt32 now = TickCount();
    // A double-click means the same final cell as the previous click, within the double-click
    // time, and the press must have landed on a data cell.
    bool doubleClick = index >= 0 && lHandle->lastClick.v == cell.v && lHandle->lastClick.h == cell.h &&
                       now - lHandle->lastClickTicks <= GetDblTime();
    lHandle->lastClick = cell;
    // After a double-click the stored time becomes 0, so the next click is not measured against
    // this one.
    lHandle->lastClickTicks = doubleClick ? 0 : now;
    return doubleClick;
}
