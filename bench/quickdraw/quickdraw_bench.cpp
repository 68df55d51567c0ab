// QuickDraw costs of the editor's drawing: whole-screen redraws, the layout window's pane and keys, one key
// copy with colourisation through its outline, and decoding a keyboard picture. Times per pixel are reported as
// the counter "per_pixel" (seconds per pixel; the goal for a layout window redraw is under 2 ms in total).
#include <toolbox/quickdraw.h>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

GWorldPtr NewWorld(short width, short height, short depth) {
    Rect bounds{0, 0, height, width};
    GWorldPtr world = nullptr;
    NewGWorld(&world, depth, &bounds, nullptr, nullptr, 0);
    return world;
}

// A keyboard-like picture drawn into a 16-bit world, as the layout window makes it.
GWorldPtr PictureWorld(short width, short height) {
    std::vector<UInt32> px(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            px[size_t(y * width + x)] = (x % 40 < 2 || y % 40 < 2) ? 0x000000 : (x % 40 < 20 ? 0xFFFFFF : 0xC0C0C0);
    PicHandle pic = nullptr;
    TbxEncodePict(px.data(), width, height, width, 32, &pic);
    GWorldPtr world = NewWorld(width, height, 16);
    SetGWorld(world, nullptr);
    Rect frame{0, 0, height, width};
    DrawPicture(pic, &frame);
    KillPicture(pic);
    return world;
}

void SetPerPixel(benchmark::State& state, double pixels) {
    state.counters["per_pixel"] =
        benchmark::Counter(pixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void FullScreenRedraw(benchmark::State& state) {
    GWorldPtr screen = NewWorld(1024, 768, 32);
    GWorldPtr picture = PictureWorld(1000, 250);
    SetGWorld(screen, nullptr);
    Rect src{0, 0, 250, 1000};
    for (auto _ : state) {
        for (short k = 0; k < 3; ++k) {
            Rect dst{short(k * 256), 12, short(k * 256 + 250), 1012};
            CopyBits(GetPortBitMapForCopyBits(picture), GetPortBitMapForCopyBits(screen), &src, &dst, srcCopy,
                     nullptr);
        }
        benchmark::ClobberMemory();
    }
    SetPerPixel(state, 3.0 * 1000 * 250);
    SetGWorld(nullptr, nullptr);
    DisposeGWorld(picture);
    DisposeGWorld(screen);
}
BENCHMARK(FullScreenRedraw)->Unit(benchmark::kMicrosecond);

// One key: 40 x 40 from the 16-bit picture into the 32-bit window, tinted, through a rounded outline.
void KeyCopyColourisedThroughMask(benchmark::State& state) {
    GWorldPtr window = NewWorld(700, 300, 32);
    GWorldPtr picture = PictureWorld(700, 300);
    SetGWorld(window, nullptr);
    Rect key{40, 80, 80, 120};
    RgnHandle outline = NewRgn();
    OpenRgn();
    FrameRoundRect(&key, 10, 10);
    CloseRgn(outline);
    RGBColor blue{0xC28E, 0xEE13, 0xFFFF};
    RGBBackColor(&blue);
    for (auto _ : state) {
        CopyBits(GetPortBitMapForCopyBits(picture), GetPortBitMapForCopyBits(window), &key, &key, srcCopy, outline);
        benchmark::ClobberMemory();
    }
    SetPerPixel(state, 40.0 * 40);
    DisposeRgn(outline);
    SetGWorld(nullptr, nullptr);
    DisposeGWorld(picture);
    DisposeGWorld(window);
}
BENCHMARK(KeyCopyColourisedThroughMask)->Unit(benchmark::kNanosecond);

// A whole layout window: the pane (700 x 300 of picture) and 60 keys with their labels, a third of them tinted.
void LayoutWindowRedraw(benchmark::State& state) {
    GWorldPtr window = NewWorld(760, 560, 32);
    GWorldPtr picture = PictureWorld(700, 300);
    GWorldPtr labels = PictureWorld(400, 200);
    SetGWorld(window, nullptr);
    std::vector<Rect> keys;
    std::vector<RgnHandle> outlines;
    for (short k = 0; k < 60; ++k) {
        Rect key{short(10 + (k / 15) * 60), short(10 + (k % 15) * 45), 0, 0};
        key.bottom = short(key.top + 40);
        key.right = short(key.left + 40);
        keys.push_back(key);
        RgnHandle outline = NewRgn();
        OpenRgn();
        FrameRoundRect(&key, 10, 10);
        CloseRgn(outline);
        outlines.push_back(outline);
    }
    Rect pane{0, 0, 300, 700};
    RGBColor blue{0xC28E, 0xEE13, 0xFFFF}, white{0xFFFF, 0xFFFF, 0xFFFF};
    for (auto _ : state) {
        CopyBits(GetPortBitMapForCopyBits(picture), GetPortBitMapForCopyBits(window), &pane, &pane, srcCopy,
                 nullptr);
        for (size_t k = 0; k < keys.size(); ++k) {
            RGBBackColor(k % 3 == 0 ? &blue : &white);
            CopyBits(GetPortBitMapForCopyBits(picture), GetPortBitMapForCopyBits(window), &keys[k], &keys[k],
                     srcCopy, outlines[k]);
            Rect label{short(keys[k].top + 10), short(keys[k].left + 8), short(keys[k].top + 30),
                       short(keys[k].left + 32)};
            Rect from{0, short(k * 5), 20, short(k * 5 + 24)};
            CopyBits(GetPortBitMapForCopyBits(labels), GetPortBitMapForCopyBits(window), &from, &label, srcCopy,
                     nullptr);
        }
        benchmark::ClobberMemory();
    }
    SetPerPixel(state, 700.0 * 300 + 60.0 * (1600 + 480));
    for (RgnHandle r : outlines)
        DisposeRgn(r);
    SetGWorld(nullptr, nullptr);
    DisposeGWorld(labels);
    DisposeGWorld(picture);
    DisposeGWorld(window);
}
BENCHMARK(LayoutWindowRedraw)->Unit(benchmark::kMicrosecond);

// Decoding and drawing the keyboard picture once (what opening a layout window costs).
void DrawKeyboardPicture(benchmark::State& state) {
    const short width = 700, height = 300;
    std::vector<UInt32> px(size_t(width) * height);
    for (size_t k = 0; k < px.size(); ++k)
        px[k] = (k % 40 < 2) ? 0 : (k % 7 ? 0xFFFFFF : 0xC0C0C0);
    PicHandle pic = nullptr;
    TbxEncodePict(px.data(), width, height, width, 32, &pic);
    GWorldPtr world = NewWorld(width, height, 16);
    SetGWorld(world, nullptr);
    Rect frame{0, 0, height, width};
    for (auto _ : state) {
        DrawPicture(pic, &frame);
        benchmark::ClobberMemory();
    }
    SetPerPixel(state, double(width) * height);
    KillPicture(pic);
    SetGWorld(nullptr, nullptr);
    DisposeGWorld(world);
}
BENCHMARK(DrawKeyboardPicture)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
