// Item rectangles of a 'DITL' read straight from the resource chain. The key item lists, key-top item lists and
// label position lists are used only for their rectangles, so they are decoded without making a dialog (whose
// items would each become a control).
#pragma once

#include <toolbox/types.h>

#include <vector>

// The rectangles of 'DITL' id, item 1 first. False when the list is missing or corrupt.
bool Load_Itemrects(SInt16 ditlId, std::vector<Rect>* rects);

// The top-left corner of item (code + 2) of a label position list, or of its last item for a code with bit 0x80
// set (the no-code label). (0, 0) when the list has no such item.
Point Label_Point(const std::vector<Rect>& labels, UInt8 code);
