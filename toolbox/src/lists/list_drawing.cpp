// Drawing lists: the frame, the cells through the list definition (or the standard text one), scroll bars.
#include "lists_internal.h"

#include <toolbox/appearance.h>

#include <algorithm>

namespace tbx_lists {

namespace {

// Runs drawing in the list's port with the clip narrowed to r, everything restored afterwards.
template <typename F>
void inListPort(ListHandle list, const Rect& r, F draw) {
    // Without a port nothing is drawn and nothing is saved.
    if (!list->port) return;
    CGrafPtr savedPort;
    GDHandle savedDevice;
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(list->port, nullptr);
    RgnHandle savedClip = NewRgn();
    GetClip(savedClip);
    RgnHandle clip = NewRgn();
    RectRgn(clip, &r);
    // The clip is r intersected with the caller's clip, so drawing never spills outside either
    // one.
    SectRgn(clip, savedClip, clip);
    SetClip(clip);
    RGBColor fore, back;
    GetForeColor(&fore);
    GetBackColor(&back);
    PenState pen;
    GetPenState(&pen);
    draw();
    // Pen, colours, clip and port are restored in the reverse order of saving.
    SetPenState(&pen);
    RGBForeColor(&fore);
    RGBBackColor(&back);
    SetClip(savedClip);
    DisposeRgn(clip);
    DisposeRgn(savedClip);
    SetGWorld(savedPort, savedDevice);
}

void standardText(ListHandle list, bool selected, const Rect& r, Cell cell) {
    int index = IndexOf(list, cell);
    RGBColor white{0xFFFF, 0xFFFF, 0xFFFF};
    RGBColor highlight = TbxThemeColor(kThemeBrushPrimaryHighlightColor);
    // The background is the theme highlight only for a selected cell in an active list; otherwise
    // it is white.
    RGBForeColor(selected && list->active ? &highlight : &white);
    PaintRect(&r);
    // A cell outside the data gets only its background.
    if (index < 0) return;
    const auto& data = list->cells[size_t(index)];
    RGBColor text = selected && list->active ? white : RGBColor{0, 0, 0};
    RGBForeColor(&text);
    Rect inset = r;
    // The text starts 4 pixels in from the cell's left edge.
    inset.left = short(inset.left + 4);
    TbxDrawTextInRect(inset, TbxSystemTextToUtf8(data.data(), data.size()), false);
}

}  // namespace

Rect VerticalBar(ListHandle list) {
    if (!list->scrollVert) return Rect{0, 0, 0, 0};
    // A 15-pixel-wide bar to the right of the view, one pixel longer at each end. Example: view
    // (10,10,110,200) gives (9,200,111,215). Without a bar the rect is empty, so no click is ever
    // inside it.
    return Rect{short(list->view.top - 1), list->view.right, short(list->view.bottom + 1), short(list->view.right + 15)};
}

Rect HorizontalBar(ListHandle list) {
    if (!list->scrollHoriz) return Rect{0, 0, 0, 0};
    return Rect{list->view.bottom, short(list->view.left - 1), short(list->view.bottom + 15), short(list->view.right + 1)};
}

bool Drawable(ListHandle list) {
    // A list in a window is drawn only while that window's content is shown.
    return list->drawIt && list->port && (!list->window || TbxWindowContentShown(list->window));
}

void DrawCell(ListHandle list, Cell cell) {
    if (!Drawable(list)) return;
    Rect r;
    LRect(&r, cell, list);
    // An empty cell rect leaves nothing to draw.
    if (r.bottom <= r.top) return;
    Rect clip;
    // Drawing is clipped to the part of the cell inside the view.
    SectRect(&r, &list->view, &clip);
    inListPort(list, clip, [&] {
        int index = IndexOf(list, cell);
        bool selected = index >= 0 && list->selected[size_t(index)];
        RGBColor white{0xFFFF, 0xFFFF, 0xFFFF};
        RGBBackColor(&white);
        EraseRect(&r);
        if (list->definition) {
            Rect cellRect = r;
            // The definition receives a copy of r, so r itself is left unchanged.
            CallDefinition(list, lDrawMsg, selected, &cellRect, cell);
        } else {
            // drawCount counts only the draws done with the standard text.
            ++list->drawCount;
            standardText(list, selected, r, cell);
        }
    });
}

void DrawCellsAndBars(ListHandle list, const Rect& area) {
    if (!Drawable(list)) return;
    Rect part;
    // Only the part of area inside the view is repainted, but the bars are redrawn in every case.
    if (SectRect(&area, &list->view, &part)) {
        inListPort(list, part, [&] {
            RGBColor white{0xFFFF, 0xFFFF, 0xFFFF};
            RGBForeColor(&white);
            PaintRect(&part);
        });
        ListBounds visible;
        GetListVisibleCells(list, &visible);
        // Rows and columns stop at the data bounds even when more cells would fit in the view.
        for (short row = visible.top; row < std::min(visible.bottom, list->dataBounds.bottom); ++row)
            for (short col = visible.left; col < std::min(visible.right, list->dataBounds.right); ++col) {
                Rect r, meets;
                LRect(&r, Cell{row, col}, list);
                if (SectRect(&r, &part, &meets)) DrawCell(list, Cell{row, col});
            }
    }
    inListPort(list, TbxListFrame(list), [&] {
        // The bar's maximum is the rows beyond one view, never below 0, matching the range clicks
        // use.
        if (list->scrollVert)
            TbxDrawScrollBar(VerticalBar(list), list->firstVisible.v, 0, std::max(0, Rows(list) - VisibleRows(list, false)),
                             VisibleRows(list, false), 0, list->active);
        if (list->scrollHoriz)
            TbxDrawScrollBar(HorizontalBar(list), list->firstVisible.h, 0,
                             std::max(0, Columns(list) - VisibleColumns(list, false)), VisibleColumns(list, false), 0,
                             list->active);
    });
}

}  // namespace tbx_lists

using namespace tbx_lists;

Rect TbxListFrame(ListHandle list) {
    if (!IsList(list)) return Rect{0, 0, 0, 0};
    Rect frame = list->view;
    if (list->scrollVert) frame.right = short(frame.right + 15);
    if (list->scrollHoriz) frame.bottom = short(frame.bottom + 15);
    // The frame grows by 15 for each bar and then by one pixel on every side. Example: view
    // (10,10,110,200) with a vertical bar gives (9,9,111,216).
    InsetRect(&frame, -1, -1);
    return frame;
}

void TbxDrawList(ListHandle list) {
    if (!IsList(list) || !Drawable(list)) return;
    Rect frame = TbxListFrame(list);
    inListPort(list, frame, [&] {
        RGBColor edge{0x8E8E, 0x8E8E, 0x8E8E};
        RGBForeColor(&edge);
        FrameRect(&frame);
    });
    // The frame is drawn first, and then the whole view is repainted along with the bars.
    DrawCellsAndBars(list, list->view);
}
