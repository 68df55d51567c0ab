// Feeds arbitrary bytes to the picture decoder as a picture drawn at its own size and scaled.
#include <toolbox/quickdraw.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static GWorldPtr worlds[2] = {nullptr, nullptr};
    if (!worlds[0]) {
        Rect bounds{0, 0, 64, 96};
        NewGWorld(&worlds[0], 16, &bounds, nullptr, nullptr, 0);
        NewGWorld(&worlds[1], 32, &bounds, nullptr, nullptr, 0);
    }
    const Rect frames[2] = {{0, 0, 64, 96}, {-5, 10, 20, 30}};
    for (int k = 0; k < 2; ++k) {
        SetGWorld(worlds[k], nullptr);
        TbxDrawPictureData(data, size, &frames[k], nullptr);
    }
    return 0;
}
