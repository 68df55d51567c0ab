// A 32-bit offscreen world painted all over in one colour: a drag image or a picture for the tests to find by its
// pixels.
#pragma once

#include <toolbox/quickdraw.h>

inline GWorldPtr NewPaintedGWorld(const Rect& bounds, const RGBColor& colour) {
    GWorldPtr world = nullptr;
    if (NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0) != noErr) return nullptr;
    CGrafPtr savedPort;
    GDHandle savedDevice;
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(world, nullptr);
    RGBForeColor(&colour);
    PaintRect(&bounds);
    SetGWorld(savedPort, savedDevice);
    return world;
}
