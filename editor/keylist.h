// The key lists of the layout windows: list-box controls whose cells show the label of one virtual key code
// each, two rows high, scrolled sideways; drags of a label onto a key of the window. The US and JIS windows
// each have their own operations, differing in the code list, the label position list and the drag flavours.
#pragma once

#include "core/error_stack.h"

#include <toolbox/controls.h>
#include <toolbox/drag.h>
#include <toolbox/lists.h>

// The data of one cell.
struct KeylistCell {
    Rect keytop_rect;  // the code's label in the label sheet
    UInt8 vircode;
};

enum : FlavorType {
    kFlavorUsVircode = 'Uvir',
    kFlavorUsKeytop = 'Urec',
    kFlavorJisVircode = 'Jvir',
    kFlavorJisKeytop = 'Jrec',
};
enum : SInt16 { kKeylistCellWidth = 34, kKeylistCellHeight = 37, kKeylistNoCode = 0x80 };

// The codes of each list, in cell order, ended by -1.
extern const SInt16 kKeylistCodesUs[];
extern const SInt16 kKeylistCodesJis[];

ErrorCode Setup_Keylist_Us(ControlRef listControl, GWorldPtr keytopGworld);
ErrorCode Setup_Keylist_Jis(ControlRef listControl, GWorldPtr keytopGworld);
void Draw_Keylist(SInt16 message, Boolean selected, Rect* cellRect, Cell cell, SInt16 dataOffset, SInt16 dataLength,
                  ListHandle list);
Boolean Start_Tracking_Layoutwindow_Us(ControlRef listControl, const EventRecord* event, Point localPoint);
Boolean Start_Tracking_Layoutwindow_Jis(ControlRef listControl, const EventRecord* event, Point localPoint);
OSErr Dragtrack_Layoutwindow_Us(DragTrackingMessage message, WindowRef window, void* refCon, DragRef drag);
OSErr Dragtrack_Layoutwindow_Jis(DragTrackingMessage message, WindowRef window, void* refCon, DragRef drag);
OSErr Dragreceive_Layoutwindow_Us(WindowRef window, void* refCon, DragRef drag);
OSErr Dragreceive_Layoutwindow_Jis(WindowRef window, void* refCon, DragRef drag);
