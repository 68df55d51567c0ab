// 'WIND' bytes from anywhere: the decoder either refuses them or gives a template whose title fits.
#include <toolbox/windows.h>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TbxWindowTemplate t;
    if (TbxDecodeWindowTemplate(data, size, &t) == noErr) {
        if (size_t(18 + 1 + t.title[0]) > size) std::abort();
        if (t.bounds.bottom <= t.bounds.top || t.bounds.right <= t.bounds.left) std::abort();
    }
    return 0;
}
