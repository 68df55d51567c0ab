// The icon references of the process: one record per icon type, alive while it has owners.
#pragma once

#include <toolbox/icons.h>

struct OpaqueIconRef {
    OSType type = 0;     // the icon it shows (one of the built-in set)
    UInt16 owners = 0;
};

namespace tbx_icons {

// The record of a live reference, or null (the reference is then refused).
OpaqueIconRef* Live(IconRef ref);
// Draws the built-in icon of a type into the current port, in the square r.
void DrawIcon(OSType type, const Rect& r, IconTransformType transform);

}  // namespace tbx_icons
