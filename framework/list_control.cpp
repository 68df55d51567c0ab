/*
 * Drives list-box controls whose cells are drawn by a routine chosen for each list. Register_Ldef
 * installs Dispatch_Ldef once as a list definition. Setup_Dispatch_Listcontrol then stores a
 * list's routine in the list's user handle, where Dispatch_Ldef finds it on every message, and
 * installs Keydown_Listcontrol as the control's key filter. The row helpers fetch the list from
 * the control on each call, and do nothing, or return -1 or 0, when it has none.
 * Clear_Dispatch_Listcontrol disposes of the filter UPP made at set-up, so it pairs with an
 * earlier set-up call.
 */
#include "framework/list_control.h"

#if VELKORA_VARIANT_EDITOR

#include <toolbox/quickdraw.h>

namespace {

// Subtracted from the control's width so that cells do not run under the vertical scroll bar.
enum : SInt16 { kScrollBarWidth = 15 };
// Character codes of the arrow keys, as the key filter receives them in charCode.
enum : SInt16 { kArrowLeft = 0x1C, kArrowRight = 0x1D, kArrowUp = 0x1E, kArrowDown = 0x1F };

ListHandle listOf(ControlRef control) {
    ListHandle list = nullptr;
    // Any failure of the lookup counts as no list, and the callers then do nothing.
    if (Getlist_Listcontrol(control, &list) != 0) return nullptr;
    return list;
}

// The row of the first selected cell, or -1.
SInt16 selectedRow(ListHandle list) {
    Cell cell = {0, 0};
    // With true, LGetSelect searches forward from the given cell, so starting at 0,0 finds the
    // first selected cell.
    if (!LGetSelect(true, &cell, list)) return -1;
    return cell.v;
}

}  // namespace

ErrorCode Register_Ldef(SInt16 id) {
    ListDefSpec spec;
    spec.defType = kListDefUserProcType;
    spec.u.userProc = NewListDefUPP(Dispatch_Ldef);
    OSStatus status = RegisterListDefinition(id, &spec);
    if (status != noErr) {
        Stack_Error(status);
        return 20017;
    }
    return 0;
}

void Dispatch_Ldef(SInt16 message, Boolean selected, Rect* cellRect, Cell cell, SInt16 dataOffset,
                   SInt16 dataLength, ListHandle list) {
    // The user handle holds the list's own routine, not a handle.
    auto routine = reinterpret_cast<ListDefUPP>(GetListUserHandle(list));
    // A list whose user handle holds no routine gets no drawing or other handling at all.
    if (routine == nullptr) return;
    routine(message, selected, cellRect, cell, dataOffset, dataLength, list);
}

ErrorCode Getlist_Listcontrol(ControlRef control, ListHandle* list) {
    if (control == nullptr || list == nullptr) return 15017;
    ListHandle found = nullptr;
    OSErr err = GetControlData(control, kControlEntireControl, kControlListBoxListHandleTag, sizeof found, &found,
                               nullptr);
    if (err != noErr) {
        Stack_Error(err);
        return 15025;
    }
    *list = found;
    return 0;
}

ErrorCode Get_Cellrect_List(ListHandle list, Point point, Cell* cell, Rect* rect) {
    ListBounds bounds;
    GetListDataBounds(list, &bounds);
    // Every cell in the data bounds is tried, row by row, so the cost grows with the whole list
    // and not just with the visible part.
    for (SInt16 row = bounds.top; row < bounds.bottom; ++row) {
        for (SInt16 column = bounds.left; column < bounds.right; ++column) {
            Cell here = {row, column};
            Rect cellRect;
            LRect(&cellRect, here, list);  // empty for cells out of view
            if (!PtInRect(point, &cellRect)) continue;
            Point origin = {0, 0};
            // The port's origin in global coordinates moves the cell rectangle from local to
            // global coordinates. Example: with the port's top left at global h 50, v 100, a cell
            // at local left 10, top 20 ends at left 60, top 120.
            LocalToGlobal(&origin);
            OffsetRect(&cellRect, origin.h, origin.v);
            if (cell != nullptr) *cell = here;
            if (rect != nullptr) *rect = cellRect;
            return 0;
        }
    }
    return 15107;
}

void Set_Selectrow_Listcontrol(ControlRef control, SInt16 row) {
    ListHandle list = listOf(control);
    if (list == nullptr) return;
    Cell cell = {0, 0};
    while (LGetSelect(true, &cell, list)) LSetSelect(false, cell, list);
    ListBounds bounds;
    GetListDataBounds(list, &bounds);
    // Only column 0 is selected, so a list with several columns still gets one selected cell for
    // the row.
    if (row >= bounds.top && row < bounds.bottom) LSetSelect(true, Cell{row, 0}, list);
    // Brings the first selected cell into view before the extra check for a partly hidden last
    // row.
    LAutoScroll(list);
    ListBounds visible;
    GetListVisibleCells(list, &visible);
    // The last visible row may be cut by the bottom of the view: one more row shows it whole.
    if (row >= 0 && row == visible.bottom - 1) LScroll(0, 1, list);
    // Redraws at once instead of waiting for an update event.
    Draw1Control(control);
}

SInt16 Get_Selectrow_Listcontrol(ControlRef control) {
    ListHandle list = listOf(control);
    if (list == nullptr) return -1;
    return selectedRow(list);
}

void Clear_Cell_Listcontrol(ControlRef control, SInt16 row, SInt16 column) {
    ListHandle list = listOf(control);
    if (list == nullptr) return;
    LClrCell(Cell{row, column}, list);
}

SInt16 Count_Row_Listcontrol(ControlRef control) {
    ListHandle list = listOf(control);
    if (list == nullptr) return 0;
    ListBounds bounds;
    GetListDataBounds(list, &bounds);
    return SInt16(bounds.bottom - bounds.top);
}

void Scroll_Listcontrol(ControlRef control, SInt16 rows) {
    ListHandle list = listOf(control);
    if (list == nullptr) return;
    // A positive count scrolls down the list and a negative one scrolls up; the column delta is
    // always 0.
    LScroll(0, rows, list);
    Draw1Control(control);
}

ControlKeyFilterResult Keydown_Listcontrol(ControlRef control, SInt16* keyCode, SInt16* charCode,
                                           EventModifiers* modifiers) {
    ListHandle list = listOf(control);
    if (list == nullptr || charCode == nullptr) return kControlKeyFilterBlockKey;
    ListBounds bounds, visible;
    GetListDataBounds(list, &bounds);
    GetListVisibleCells(list, &visible);
    // For an empty list that starts at row 0, last is -1, so both directions end at -1, which
    // means no selection.
    SInt16 last = SInt16(bounds.bottom - 1);
    SInt16 current = selectedRow(list);
    SInt16 next;
    switch (*charCode) {
    case kArrowRight:
    case kArrowDown:
        // Moving down with nothing selected starts at the first visible row. Past the last row the
        // value becomes -1, which Set_Selectrow_Listcontrol treats as no selection. Example: with
        // rows 0 to 9, down from 9 gives 10 and then -1.
        next = current >= 0 ? SInt16(current + 1) : visible.top;
        if (next > last) next = -1;
        break;
    case kArrowLeft:
    case kArrowUp:
        // Moving up with nothing selected picks visible.bottom - 2. With rows 3 to 7 visible
        // (bottom 8) that is row 6. Up from row 0 gives -1, which clears the selection.
        next = current >= 0 ? SInt16(current - 1) : SInt16(visible.bottom - 2);
        // Clamps the result when the visible area reaches past the data, for example a short list
        // in a tall control.
        if (next > last) next = last;
        if (next < 0) next = -1;
        break;
    default: return kControlKeyFilterBlockKey;
    }
    Set_Selectrow_Listcontrol(control, next);
    // Every key is blocked, arrows included, because the selection has already been changed here.
    return kControlKeyFilterBlockKey;
}

ErrorCode Setup_Dispatch_Listcontrol(ControlRef control, SInt16 cellHeight, SInt16 columns, ListDefUPP routine) {
    ListHandle list = nullptr;
    if (ErrorCode err = Getlist_Listcontrol(control, &list); err != 0) {
        Stack_Error(err);
        return 15230;
    }
    SetListUserHandle(list, reinterpret_cast<Handle>(routine));
    // lOnlyOne is a negative signed value. Going through UInt8 keeps its single bit, 0x80, instead
    // of spreading the sign across OptionBits.
    SetListSelectionFlags(list, OptionBits(UInt8(lOnlyOne)));
    ControlKeyFilterUPP filter = NewControlKeyFilterUPP(Keydown_Listcontrol);
    if (filter == nullptr) return 15237;
    OSErr err = SetControlData(control, kControlEntireControl, kControlKeyFilterTag, sizeof filter, &filter);
    if (err != noErr) {
        Stack_Error(err);
        return 15243;
    }
    Rect bounds;
    GetControlBounds(control, &bounds);
    // Point is vertical first, then horizontal: cells are cellHeight tall and as wide as the
    // control less the scroll bar. Example: a 200-pixel-wide control gives cells 185 pixels wide.
    Point size = {cellHeight, SInt16(bounds.right - bounds.left - kScrollBarWidth)};
    LCellSize(size, list);
    ListBounds data;
    GetListDataBounds(list, &data);
    // Inserting at data.right appends the new columns after the existing ones.
    LAddColumn(columns, data.right, list);
    return 0;
}

void Clear_Dispatch_Listcontrol(ControlRef control) {
    if (control == nullptr) return;
    ControlKeyFilterUPP filter = nullptr;
    // Only the filter installed on the control is disposed of; the control and the list routine
    // are left as they are.
    if (GetControlData(control, kControlEntireControl, kControlKeyFilterTag, sizeof filter, &filter, nullptr) !=
        noErr)
        return;
    if (filter != nullptr) DisposeControlKeyFilterUPP(filter);
}

#endif
