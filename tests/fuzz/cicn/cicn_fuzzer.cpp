// Feeds arbitrary bytes to the colour icon decoder, plots what decodes, and turns the raw mask into a region.
#include <toolbox/memory.h>
#include <toolbox/quickdraw.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static GWorldPtr world = nullptr;
    if (!world) {
        Rect bounds{0, 0, 48, 48};
        NewGWorld(&world, 16, &bounds, nullptr, nullptr, 0);
    }
    SetGWorld(world, nullptr);
    CIconHandle icon = nullptr;
    if (TbxDecodeCIcon(data, size, &icon) == noErr) {
        Rect r{2, 3, 40, 30};
        PlotCIcon(&r, icon);
        DisposeCIcon(icon);
    }
    Handle resource = nullptr;
    if (PtrToHand(data, &resource, long(size)) == noErr) {
        BitMap mask;
        if (TbxGetCIconMaskBitMap(resource, &mask) == noErr) {
            RgnHandle rgn = NewRgn();
            BitMapToRegion(rgn, &mask);
            FrameRgn(rgn);
            DisposeRgn(rgn);
        }
        DisposeHandle(resource);
    }
    return 0;
}
