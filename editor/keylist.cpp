/*
 * Fills a list-box control with one cell per virtual key code. Each cell holds the code and the
 * rectangle of its label in a shared label sheet, and is drawn by copying that label into a theme
 * well. A click that becomes a drag carries the code and the label rectangle in two sender-only
 * flavours. While the drag is over the window, the key button under the mouse takes the keyboard
 * focus, and a drop passes the code and the label origin to the variant's change operation for the
 * focused key. The US and JIS entry points share one implementation, driven by a Variant constant;
 * setup must run first, since it stores the label sheet that drawing and tracking read back.
 */
#include "editor/keylist.h"

#include "editor/item_list.h"
#include "editor/layout_extdata.h"

#include "framework/event_loop.h"
#include "framework/list_control.h"

#include <toolbox/appearance.h>
#include <toolbox/events.h>

#include <vector>

// Codes that Skipped_Code rejects take no cell, so a code's cell position can differ from its
// index here.
const SInt16 kKeylistCodesUs[] = {
    0x4A, 0x80, 0x49, 0x48, 0x4D, 0x7F, 0x66, 0x68, 0x7A, 0x78, 0x63, 0x76, 0x60, 0x61, 0x62, 0x64, 0x65, 0x6D, 0x67,
    0x6F, 0x69, 0x6B, 0x71, 0x6A, 0x00, 0x0B, 0x08, 0x02, 0x0E, 0x03, 0x05, 0x04, 0x22, 0x26, 0x28, 0x25, 0x2E, 0x2D,
    0x1F, 0x23, 0x0C, 0x0F, 0x01, 0x11, 0x20, 0x09, 0x0D, 0x07, 0x10, 0x06, 0x12, 0x13, 0x14, 0x15, 0x17, 0x16, 0x1A,
    0x1C, 0x19, 0x1D, 0x1B, 0x18, 0x2A, 0x32, 0x21, 0x1E, 0x29, 0x27, 0x2B, 0x2F, 0x2C, 0x31, 0x53, 0x54, 0x55, 0x56,
    0x57, 0x58, 0x59, 0x5B, 0x5C, 0x52, 0x41, 0x51, 0x4B, 0x43, 0x4E, 0x45, 0x47, 0x72, 0x30, 0x35, 0x33, 0x75, 0x24,
    0x4C, 0x74, 0x79, 0x73, 0x77, 0x7E, 0x7D, 0x7B, 0x7C, 0x38, 0x3C, 0x3B, 0x3E, 0x3A, 0x3D, 0x37, 0x36, 0x39, -1};
const SInt16 kKeylistCodesJis[] = {
    0x4A, 0x80, 0x49, 0x48, 0x4D, 0x7F, 0x7A, 0x78, 0x63, 0x76, 0x60, 0x61, 0x62, 0x64, 0x65, 0x6D, 0x67, 0x6F, 0x69,
    0x6B, 0x71, 0x6A, 0x00, 0x0B, 0x08, 0x02, 0x0E, 0x03, 0x05, 0x04, 0x22, 0x26, 0x28, 0x25, 0x2E, 0x2D, 0x1F, 0x23,
    0x0C, 0x0F, 0x01, 0x11, 0x20, 0x09, 0x0D, 0x07, 0x10, 0x06, 0x12, 0x13, 0x14, 0x15, 0x17, 0x16, 0x1A, 0x1C, 0x19,
    0x1D, 0x1B, 0x18, 0x5D, 0x21, 0x1E, 0x2A, 0x29, 0x27, 0x2B, 0x2F, 0x2C, 0x5E, 0x32, 0x31, 0x53, 0x54, 0x55, 0x56,
    0x57, 0x58, 0x59, 0x5B, 0x5C, 0x52, 0x5F, 0x41, 0x51, 0x4B, 0x43, 0x4E, 0x45, 0x47, 0x35, 0x30, 0x72, 0x39, 0x33,
    0x75, 0x24, 0x4C, 0x74, 0x79, 0x73, 0x77, 0x66, 0x68, 0x7E, 0x7D, 0x7B, 0x7C, 0x38, 0x3C, 0x3B, 0x3E, 0x3A, 0x3D,
    0x37, 0x36, -1};

namespace {

// What differs between the US and JIS key lists; one constant of each feeds every shared
// operation, so a new field must be filled in both kUs and kJis.
struct Variant {
    const SInt16* codes;
    // Id of the rectangle list given to Load_Itemrects; code c takes zero-based entry c + 1 of it,
    // see Setup_Keylist.
    SInt16 labelList;
    FlavorType codeFlavor, keytopFlavor;
    // Returned by Setup_Keylist when the control yields no list, or when the label rectangles
    // cannot be loaded.
    ErrorCode listMissing, labelsMissing;
    // Applies a dropped code and label origin to the focused key; its result becomes the receive
    // handler's OSErr.
    ErrorCode (*change)(WindowRef, ControlRef, UInt8, Point);
    ErrorCode (*initButton)(WindowRef);
};
const Variant kUs = {kKeylistCodesUs, 20002, kFlavorUsVircode, kFlavorUsKeytop, 172317, 172326,
                     Change_Vircode_Layoutwindow_Us, Active_Initbtn_Layoutwindow_Us};
const Variant kJis = {kKeylistCodesJis, 10002, kFlavorJisVircode, kFlavorJisKeytop, 162305, 162314,
                      Change_Vircode_Layoutwindow_Jis, Active_Initbtn_Layoutwindow_Jis};

// Before 10.3 the right-hand modifiers have no codes of their own.
bool Skipped_Code(SInt16 code) {
    return g_os_version <= 0x102F && (code == 0x36 || code == 0x3C || code == 0x3D || code == 0x3E);
}

// LGetCell sets length to the bytes actually stored, so false means the cell did not hold exactly
// one KeylistCell and the record must not be used.
bool Read_Cell(ListHandle list, Cell cell, KeylistCell* data) {
    short length = sizeof *data;
    LGetCell(data, &length, cell, list);
    return length == short(sizeof *data);
}

// The list is two rows high, with one column per pair of accepted codes, so N accepted codes give
// N/2 columns rounded up; e.g. the fifth accepted code (n = 4) goes to row 0 of a new third
// column.
ErrorCode Setup_Keylist(const Variant& v, ControlRef listControl, GWorldPtr keytopGworld) {
    ListHandle list = nullptr;
    ErrorCode err = Getlist_Listcontrol(listControl, &list);
    if (err) {
        // The underlying error is stacked and the variant's own code returned, so the caller can
        // tell which list failed.
        Stack_Error(err);
        return v.listMissing;
    }
    // The list's reference keeps the label sheet; Draw_Keylist and Start_Tracking read it back
    // from there.
    SetListUserHandle(list, reinterpret_cast<Handle>(NewListDefUPP(Draw_Keylist)));
    SetListSelectionFlags(list, lOnlyOne);
    TbxSetListRefConPtr(list, keytopGworld);
    // Point is vertical first, so each cell is 37 high and 34 wide.
    LCellSize(Point{kKeylistCellHeight, kKeylistCellWidth}, list);
    // Both rows exist from the start; the loop adds columns only.
    LAddRow(2, 0, list);

    std::vector<Rect> labels;
    if (!Load_Itemrects(v.labelList, &labels)) return v.labelsMissing;
    SInt16 n = 0;
    for (const SInt16* code = v.codes; *code != -1; ++code) {
        if (Skipped_Code(*code)) continue;
        Cell cell{SInt16(n % 2), SInt16(n / 2)};  // v = row, h = column
        // Only the first code of each pair opens a column, appended after the current last one.
        if (cell.v == 0) {
            ListBounds bounds;
            GetListDataBounds(list, &bounds);
            LAddColumn(1, bounds.right, list);
        }
        KeylistCell data{};
        // Labels are looked up with code + 2 as a one-based item number, so code 0 takes
        // labels[1]; a code past the list's end keeps an empty rectangle.
        size_t item = size_t(*code) + 2;
        if (item <= labels.size()) data.keytop_rect = labels[item - 1];
        data.vircode = UInt8(*code);
        // Written at full size, which is the size Read_Cell and Draw_Keylist insist on.
        LSetCell(&data, sizeof data, cell, list);
        ++n;
    }
    return 0;
}

// Returns true once the click has become a drag, even if the drag could not be started; false when
// the point is outside the view, the mouse did not move, or the cell or label sheet cannot be
// read.
Boolean Start_Tracking(const Variant& v, ControlRef listControl, const EventRecord* event, Point localPoint) {
    ListHandle list = nullptr;
    if (Getlist_Listcontrol(listControl, &list)) return false;
    Rect view;
    GetListViewBounds(list, &view);
    if (!PtInRect(localPoint, &view)) return false;
    // WaitMouseMoved tells a plain click, which gets a false result, from the start of a drag.
    if (!WaitMouseMoved(event->where)) return false;
    Cell cell{0, 0};
    Rect cellGlobal;
    if (Get_Cellrect_List(list, localPoint, &cell, &cellGlobal)) return false;
    KeylistCell data;
    if (!Read_Cell(list, cell, &data)) return false;
    GWorldPtr sheet = static_cast<GWorldPtr>(TbxGetListRefConPtr(list));
    if (!sheet) return false;

    // From here on the click was a drag, whatever happens.
    RgnHandle dragRegion = NewRgn();
    if (!dragRegion) return true;
    Rect outline = cellGlobal;
    // The drag outline is the cell shrunk by 5 on each side, the same margin Draw_Keylist leaves
    // around the label.
    InsetRect(&outline, 5, 5);
    RectRgn(dragRegion, &outline);

    DragRef drag = nullptr;
    RgnHandle imageRegion = nullptr;
    // The rectangle travels as four SInt16 in top, left, bottom, right order; Dragreceive uses
    // only the first two as the label's origin.
    SInt16 keytop[4] = {data.keytop_rect.top, data.keytop_rect.left, data.keytop_rect.bottom, data.keytop_rect.right};
    // Item 0 carries the one-byte code and item 1 the rectangle; any failing step skips tracking,
    // and the cleanup below runs.
    if (NewDrag(&drag) == noErr &&
        AddDragItemFlavor(drag, 0, v.codeFlavor, &data.vircode, 1, flavorSenderOnly) == noErr &&
        AddDragItemFlavor(drag, 1, v.keytopFlavor, keytop, sizeof keytop, flavorSenderOnly) == noErr &&
        (imageRegion = NewRgn()) != nullptr) {
        if (g_os_version <= 0x101F) {
            // Older Drag Managers take the image from the pixel map's origin.
            Rect origin{0, 0, SInt16(data.keytop_rect.bottom - data.keytop_rect.top),
                        SInt16(data.keytop_rect.right - data.keytop_rect.left)};
            const BitMap* bits = GetPortBitMapForCopyBits(sheet);
            // Copies the label within the sheet to its top-left corner; e.g. a label at top 40,
            // left 68, bottom 70, right 100 is copied to 0, 0, 30, 32.
            CopyBits(bits, bits, &data.keytop_rect, &origin, srcCopy, nullptr);
        }
        RectRgn(imageRegion, &data.keytop_rect);
        // Places the sheet's label over the drawn label: with the cell's top at 100 and the
        // label's top at 40, the image moves down 100 - 40 + 5 = 65.
        Point offset{SInt16(cellGlobal.top - data.keytop_rect.top + 5), SInt16(cellGlobal.left - data.keytop_rect.left + 5)};
        SetDragImage(drag, GetGWorldPixMap(sheet), imageRegion, offset, kDragStandardTranslucency);
        // The drop itself is acted on in Dragreceive, so TrackDrag's result is not needed here.
        TrackDrag(drag, event, dragRegion);
    }
    // Every path after the drag region exists ends here, so each object that was made is released
    // once.
    if (imageRegion) DisposeRgn(imageRegion);
    if (drag) DisposeDrag(drag);
    DisposeRgn(dragRegion);
    return true;
}

// While a drag with this variant's code flavour is inside the window, moves the keyboard focus to
// the key button under the mouse, so Dragreceive knows the target key; leaving runs initButton.
// Always returns noErr.
OSErr Dragtrack(const Variant& v, DragTrackingMessage message, WindowRef window, DragRef drag) {
    switch (message) {
    case kDragTrackingInWindow: {
        Point mouse, pinned;
        if (GetDragMouse(drag, &mouse, &pinned) != noErr) break;
        UInt8 code = 0;
        Size size = 1;
        if (GetFlavorData(drag, 0, v.codeFlavor, &code, &size, 0) != noErr) break;  // not a drag of ours
        GrafPtr saved = nullptr;
        GetPort(&saved);
        // The drag mouse is global, so the window's port is made current for GlobalToLocal, and
        // the previous port is restored afterwards.
        SetPortWindowPort(window);
        GlobalToLocal(&mouse);
        ControlPartCode part = kControlNoPart;
        ControlRef control = FindControlUnderMouse(mouse, window, &part);
        // Only a button part whose value is at most 253 takes the focus; anywhere else the focus
        // is cleared, so Dragreceive refuses a drop there.
        if (control && part == kControlButtonPart && GetControlValue(control) <= 253) {
            ControlRef focus = nullptr;
            // The focus is set only when it differs from the current one.
            if (GetKeyboardFocus(window, &focus) == noErr && focus != control)
                SetKeyboardFocus(window, control, kControlButtonPart);
        } else {
            ClearKeyboardFocus(window);
        }
        SetPort(saved);
        break;
    }
    case kDragTrackingLeaveWindow:
    case kDragTrackingLeaveHandler: v.initButton(window); break;
    default: break;
    }
    return noErr;
}

// Accepts a drop only with a focused control and both flavours at their exact sizes. The code and
// the label's top-left go to the variant's change operation, whose ErrorCode is narrowed to 16
// bits as the OSErr, so only a zero result accepts the drop.
OSErr Dragreceive(const Variant& v, WindowRef window, DragRef drag) {
    Point mouse, pinned;
    if (GetDragMouse(drag, &mouse, &pinned) != noErr) return dragNotAcceptedErr;
    ControlRef focus = nullptr;
    if (GetKeyboardFocus(window, &focus) != noErr || !focus) return dragNotAcceptedErr;
    UInt8 code = 0;
    Size size = 1;
    if (GetFlavorData(drag, 0, v.codeFlavor, &code, &size, 0) != noErr || size != 1) return dragNotAcceptedErr;
    SInt16 keytop[4];
    size = sizeof keytop;
    if (GetFlavorData(drag, 1, v.keytopFlavor, keytop, &size, 0) != noErr || size != Size(sizeof keytop))
        return dragNotAcceptedErr;
    ErrorCode err = v.change(window, focus, code, Point{keytop[0], keytop[1]});
    return OSErr(SInt16(err));
}

}  // namespace

// Handles only draw and highlight messages: a generic well two pixels larger than the label on
// each side, then the label copied from the sheet 5 pixels in from the cell's top-left; e.g. a
// cell at top 0, left 34 gets its label at top 5, left 39.
void Draw_Keylist(SInt16 message, Boolean selected, Rect* cellRect, Cell cell, SInt16 dataOffset, SInt16 dataLength,
                  ListHandle list) {
    if (message != lDrawMsg && message != lHiliteMsg) return;
    GWorldPtr sheet = static_cast<GWorldPtr>(TbxGetListRefConPtr(list));
    if (!sheet || !cellRect) return;
    KeylistCell data;
    if (dataLength != SInt16(sizeof data) || !Read_Cell(list, cell, &data)) return;
    Rect destination = data.keytop_rect;
    // The offset is the difference between the targets and the label's own corner, so the label
    // lands at the same spot wherever it lies in the sheet.
    OffsetRect(&destination, SInt16(cellRect->left + 5 - destination.left), SInt16(cellRect->top + 5 - destination.top));
    Rect well = destination;
    InsetRect(&well, -2, -2);
    DrawThemeGenericWell(&well, kThemeStateActive, false);
    CopyBits(GetPortBitMapForCopyBits(sheet), GetPortBitMapForCopyBits(GetListPort(list)), &data.keytop_rect,
             &destination, srcCopy, nullptr);
}

// Entry points binding the shared operations to the US or JIS variant; the drag handlers ignore
// their refCon.
ErrorCode Setup_Keylist_Us(ControlRef listControl, GWorldPtr keytopGworld) {
    return Setup_Keylist(kUs, listControl, keytopGworld);
}
ErrorCode Setup_Keylist_Jis(ControlRef listControl, GWorldPtr keytopGworld) {
    return Setup_Keylist(kJis, listControl, keytopGworld);
}
Boolean Start_Tracking_Layoutwindow_Us(ControlRef listControl, const EventRecord* event, Point localPoint) {
    return Start_Tracking(kUs, listControl, event, localPoint);
}
Boolean Start_Tracking_Layoutwindow_Jis(ControlRef listControl, const EventRecord* event, Point localPoint) {
    return Start_Tracking(kJis, listControl, event, localPoint);
}
OSErr Dragtrack_Layoutwindow_Us(DragTrackingMessage message, WindowRef window, void* refCon, DragRef drag) {
    return Dragtrack(kUs, message, window, drag);
}
OSErr Dragtrack_Layoutwindow_Jis(DragTrackingMessage message, WindowRef window, void* refCon, DragRef drag) {
    return Dragtrack(kJis, message, window, drag);
}
OSErr Dragreceive_Layoutwindow_Us(WindowRef window, void* refCon, DragRef drag) { return Dragreceive(kUs, window, drag); }
OSErr Dragreceive_Layoutwindow_Jis(WindowRef window, void* refCon, DragRef drag) {
    return Dragreceive(kJis, window, drag);
}
