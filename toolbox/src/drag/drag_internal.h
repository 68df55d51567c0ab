// Internal: the drag records behind DragRef and the installed handlers.
#pragma once

#include <toolbox/drag.h>

#include <vector>

struct DragFlavor {
    FlavorType type = 0;
    FlavorFlags flags = 0;
    std::vector<UInt8> data;
};

struct DragItem {
    DragItemRef ref = 0;
    std::vector<DragFlavor> flavors;
    Rect bounds{0, 0, 0, 0};
};

struct OpaqueDragRef {
    UInt32 magic = 'DRAG';
    std::vector<DragItem> items;
    PixMapHandle image = nullptr;
    RgnHandle imageRgn = nullptr;  // a copy, in the pixel map's coordinates
    Point imageOffset{0, 0};
    DragImageFlags imageFlags = 0;
    RgnHandle outline = nullptr;  // the drag region (global, at the start)
    Point origin{0, 0};
    Point mouse{0, 0};
    SInt16 modifiers = 0, downModifiers = 0, upModifiers = 0;
    DragAttributes attributes = 0;
    bool tracking = false;
    WindowRef hiliteWindow = nullptr;
    RgnHandle hilite = nullptr;  // local to hiliteWindow
};

namespace tbx_drag {

bool IsDrag(DragRef drag);
DragItem* FindItem(DragRef drag, DragItemRef ref);
DragFlavor* FindFlavor(DragRef drag, DragItemRef ref, FlavorType type);

}  // namespace tbx_drag
