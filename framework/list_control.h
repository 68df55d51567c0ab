// List controls (module 15) and the one list definition all of them share (module 20): the definition,
// registered under id 128, forwards every List Manager message to the routine stored in the list's user handle,
// so each list draws its cells its own way. Selection and keyboard operations treat a list as one column.
#pragma once

#include "core/error_stack.h"

#include <toolbox/controls.h>
#include <toolbox/lists.h>

#if VELKORA_VARIANT_EDITOR

enum : SInt16 { kListDefinitionId = 128 };

// Registers Dispatch_Ldef under the id: 20017 on failure.
ErrorCode Register_Ldef(SInt16 id);
// The shared list definition: calls the list's own routine with the same arguments; nothing without one.
void Dispatch_Ldef(SInt16 message, Boolean selected, Rect* cellRect, Cell cell, SInt16 dataOffset,
                   SInt16 dataLength, ListHandle list);
// The list inside a list-box control: 15017 for null arguments, 15025 when the control has none.
ErrorCode Getlist_Listcontrol(ControlRef control, ListHandle* list);
// The visible cell under a point (the window's local coordinates) and its rectangle in global coordinates:
// 15107 when no visible cell is there.
ErrorCode Get_Cellrect_List(ListHandle list, Point point, Cell* cell, Rect* rect);
// Selects the one row (-1 or a row beyond the list: none), scrolls it into view and redraws.
void Set_Selectrow_Listcontrol(ControlRef control, SInt16 row);
// The selected row, or -1.
SInt16 Get_Selectrow_Listcontrol(ControlRef control);
void Clear_Cell_Listcontrol(ControlRef control, SInt16 row, SInt16 column);
SInt16 Count_Row_Listcontrol(ControlRef control);
void Scroll_Listcontrol(ControlRef control, SInt16 rows);
// The key filter of set-up lists: the arrow keys move the single selection; every key is blocked from the list
// box's own handling.
ControlKeyFilterResult Keydown_Listcontrol(ControlRef control, SInt16* keyCode, SInt16* charCode,
                                           EventModifiers* modifiers);
// Gives the list its routine, single selection, the key filter, cells as wide as the control less its scroll
// bar and the given height, and the given columns: 15230, 15237, 15243 on failure.
ErrorCode Setup_Dispatch_Listcontrol(ControlRef control, SInt16 cellHeight, SInt16 columns, ListDefUPP routine);
// Disposes of the key filter made by Setup_Dispatch_Listcontrol.
void Clear_Dispatch_Listcontrol(ControlRef control);

#endif
