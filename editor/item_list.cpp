/*
 * Reads a 'DITL' resource into a list of plain rectangles, and maps a virtual key code to the
 * top-left corner of its label rectangle in such a list.
 */
#include "editor/item_list.h"

#include <toolbox/dialogs.h>
#include <toolbox/memory.h>
#include <toolbox/resources.h>

bool Load_Itemrects(SInt16 ditlId, std::vector<Rect>* rects) {
    Handle resource = GetResource('DITL', ditlId);
    if (!resource) return false;
    std::vector<TbxDialogItemTemplate> items;
    OSStatus status = TbxDecodeItemList(reinterpret_cast<const UInt8*>(*resource), size_t(GetHandleSize(resource)), &items);
    ReleaseResource(resource);
    if (status != noErr) return false;
    rects->clear();
    rects->reserve(items.size());
    for (const TbxDialogItemTemplate& item : items) rects->push_back(item.bounds);
    return true;
}

Point Label_Point(const std::vector<Rect>& labels, UInt8 code) {
    // Items are numbered from 1. Code 0x05 gives item 7, which is labels[6]. Any code with bit
    // 0x80 gives the last item. An empty list gives item 0 and so returns (0, 0).
    size_t item = (code & 0x80) ? labels.size() : size_t(code) + 2;
    if (item == 0 || item > labels.size()) return Point{0, 0};
    const Rect& r = labels[item - 1];
    return Point{r.top, r.left};
}
