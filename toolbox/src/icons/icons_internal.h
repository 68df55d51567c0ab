// The icon references of the process: one record per icon type, alive while it has owners.
#pragma once

#include <toolbox/icons.h>

#include <string>
#include <vector>

struct OpaqueIconRef {
    OSType type = 0;     // the icon it shows (one of the built-in set; for a bundle's own icon, what stands in)
    UInt16 owners = 0;
    std::string source;            // a bundle's own icon: the host path of its icon family file, else empty
    int width = 0, height = 0;     // the icon family's largest image, 0x00RRGGBB row after row
    std::vector<UInt32> pixels;
};

namespace tbx_icons {

// The record of a live reference, or null (the reference is then refused).
OpaqueIconRef* Live(IconRef ref);
// Draws the built-in icon of a type into the current port, in the square r.
void DrawIcon(OSType type, const Rect& r, IconTransformType transform);
// Draws a bundle's own icon image into the current port, scaled into the square r.
void DrawImage(const OpaqueIconRef& icon, const Rect& r, IconTransformType transform);

}  // namespace tbx_icons
