// The height a text takes wrapped at a width in the system font at a size and face, as static text and alerts
// wrap it (appearance.h), measured in a scratch world of its own: the measure the layout tests hold boxes to.
#pragma once

#include <toolbox/appearance.h>
#include <toolbox/quickdraw.h>

#include <string>

inline short WrappedTextHeight(const std::string& utf8, short width, short size, Style face) {
    Rect scratch{0, 0, 4, 4};
    GWorldPtr world = nullptr;
    if (NewGWorld(&world, 32, &scratch, nullptr, nullptr, 0) != noErr) return -1;
    CGrafPtr savedPort;
    GDHandle savedDevice;
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(world, nullptr);
    TextFont(systemFont);
    TextSize(size);
    TextFace(face);
    short height = TbxDrawWrappedText(Rect{0, 0, 2000, width}, utf8, true);
    SetGWorld(savedPort, savedDevice);
    DisposeGWorld(world);
    return height;
}
