// 'WIND' bytes from anywhere: the decoder either refuses them or gives a template whose title fits, and the window
// made from the template (as GetNewCWindow makes it, on the headless display) can be shown, moved and disposed of.
// Windows larger than the screen are decoded but not made: their pixels would cost far more than the code they
// reach.
#include <toolbox/windows.h>

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("TBX_DISPLAY", "headless", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TbxWindowTemplate t;
    if (TbxDecodeWindowTemplate(data, size, &t) != noErr) return 0;
    if (size_t(18 + 1 + t.title[0]) > size) std::abort();
    if (t.bounds.bottom <= t.bounds.top || t.bounds.right <= t.bounds.left) std::abort();
    if (t.bounds.bottom - t.bounds.top > 1024 || t.bounds.right - t.bounds.left > 1024) return 0;
    WindowRef window = NewCWindow(nullptr, &t.bounds, t.title, false, t.procID, WindowRef(-1), t.goAway, t.refCon);
    if (!window) return 0;
    if (t.visible) ShowWindow(window);
    Str255 title;
    GetWTitle(window, title);
    if (title[0] != t.title[0]) std::abort();
    MoveWindow(window, 10, 40, false);
    DisposeWindow(window);
    return 0;
}
