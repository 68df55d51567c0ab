// 'WIND' bytes from anywhere: the decoder either refuses them or gives a template whose title fits, and the window
// made from the template (as GetNewCWindow makes it, on the headless display) can be shown, moved and disposed of.
// The window is made at most kMaxWidth x kMaxHeight (its place kept): its pixels are filled at every step, and a
// larger window costs far more time without reaching other code (long titles are cut at this width already).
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
    constexpr int kMaxWidth = 400, kMaxHeight = 120;
    if (t.bounds.right - t.bounds.left > kMaxWidth) t.bounds.right = short(t.bounds.left + kMaxWidth);
    if (t.bounds.bottom - t.bounds.top > kMaxHeight) t.bounds.bottom = short(t.bounds.top + kMaxHeight);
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
