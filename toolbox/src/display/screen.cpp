// The screen: one 32-bit world per GUI process, composited from the desktop, the window layer, the menu-bar
// strip and the overlay, and shown through the display back end.
#include "display_internal.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// All display state in one record: the 32-bit world that everything is composited into, a separate
// menu-bar port that is copied over the world's top strip, the pending dirty area, and hooks that
// other parts install to paint or react.
struct Screen {
    bool open = false;
    std::string name;
    std::unique_ptr<TbxDisplayBackend> backend;
    GWorldPtr world = nullptr;
    CGrafPtr menuBar = nullptr;
    // TbxEnsureDisplay replaces this with the chosen size; TbxScreenBounds does not read it while
    // the display is closed.
    Rect bounds{0, 0, 768, 1024};
    // Empty means nothing is waiting to be composited; TbxInvalScreenRect grows it as a bounding
    // box.
    Rect dirty{0, 0, 0, 0};
    // True at the start, so the first composite that reaches the strip paints it.
    bool menuBarDirty = true;
    // Set by TbxEnsureDisplay to true only for the headless back end, and changed afterwards
    // through TbxDisplayNoteFocus.
    bool focus = true;
    std::function<void(CGrafPtr)> menuBarHook;
    std::function<void(GWorldPtr)> overlayHook;
    std::function<void(GWorldPtr, const Rect&)> layerPainter;
    std::function<void()> beforeComposite;
    std::function<void()> closeHook;
    TbxCursorImage cursor{};
    bool cursorVisible = true;
};

// Never destroyed: the back end must not be torn down after the run loop it uses is gone at exit.
Screen& screen() {
    // The reference to the heap object is bound once, on the first call.
    static Screen& s = *new Screen;
    return s;
}

// Inverted rectangles also count as empty, so {0,0,0,0} and negative spans mean nothing.
bool rectEmpty(const Rect& r) { return r.bottom <= r.top || r.right <= r.left; }

// Returns a bounding box rather than an exact union, so dirty spots in two corners make everything
// between them dirty.
Rect rectUnion(const Rect& a, const Rect& b) {
    if (rectEmpty(a)) return b;
    if (rectEmpty(b)) return a;
    return Rect{std::min(a.top, b.top), std::min(a.left, b.left), std::max(a.bottom, b.bottom),
                std::max(a.right, b.right)};
}

// Disjoint inputs collapse to {0,0,0,0} rather than to an inverted rectangle.
Rect rectIntersect(const Rect& a, const Rect& b) {
    Rect r{std::max(a.top, b.top), std::max(a.left, b.left), std::min(a.bottom, b.bottom),
           std::min(a.right, b.right)};
    if (rectEmpty(r)) return Rect{0, 0, 0, 0};
    return r;
}

// Screen size from TBX_SCREEN_SIZE ("1280x800"), clamped to 640x480 .. 4096x2160.
void screenSize(int* width, int* height) {
    *width = 1024;
    *height = 768;
    // Example: "1920x1200" is kept as 1920x1200, while "5000x100" becomes 4096x480; text that does
    // not scan as two numbers keeps the 1024x768 default.
    if (const char* env = std::getenv("TBX_SCREEN_SIZE")) {
        int w = 0, h = 0;
        if (std::sscanf(env, "%dx%d", &w, &h) == 2) {
            *width = std::clamp(w, 640, 4096);
            *height = std::clamp(h, 480, 2160);
        } else {
            std::fprintf(stderr, "tbx: TBX_SCREEN_SIZE \"%s\" is not WIDTHxHEIGHT; using 1024x768\n", env);
        }
    }
}

// A non-empty TBX_DISPLAY wins; otherwise SDL is chosen only when an X11 or Wayland display is
// named.
std::string chooseBackend() {
    if (const char* env = std::getenv("TBX_DISPLAY"); env && *env) return env;
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return ((x && *x) || (wayland && *wayland)) ? "sdl" : "headless";
}

// Returns the pixel base and the row stride in pixels (row bytes divided by 4); rows may be wider
// than the visible screen.
UInt32* screenPixels(GWorldPtr world, long* rowPixels) {
    PixMapHandle pm = GetGWorldPixMap(world);
    *rowPixels = GetPixRowBytes(pm) / 4;
    return reinterpret_cast<UInt32*>(GetPixBaseAddr(pm));
}

// The desktop: a calm blue, lighter towards the top.
void paintDesktop(GWorldPtr world, const Rect& clip) {
    long rowPixels = 0;
    UInt32* base = screenPixels(world, &rowPixels);
    const Rect& b = screen().bounds;
    int height = std::max(1, b.bottom - b.top);
    for (int v = clip.top; v < clip.bottom; ++v) {
        // t runs from 0 at the screen top to just under 256 at the bottom. Example: on a 768-high
        // screen, row 384 gives t = 128, and red = 0x5A - 0x30 * 128 / 256 = 0x42.
        int t = (v - b.top) * 256 / height;
        UInt32 r = UInt32(0x5A - (0x5A - 0x2A) * t / 256);
        UInt32 g = UInt32(0x8C - (0x8C - 0x55) * t / 256);
        UInt32 bl = UInt32(0xC8 - (0xC8 - 0x8F) * t / 256);
        UInt32 pixel = (r << 16) | (g << 8) | bl;
        // Only the columns inside clip are filled, so the rest of each row keeps its pixels.
        std::fill(base + long(v) * rowPixels + clip.left, base + long(v) * rowPixels + clip.right, pixel);
    }
}

// The strip when no Menu Manager draws it: light, with a line below.
void paintEmptyMenuBar(CGrafPtr port) {
    PixMapHandle pm = GetPortPixMap(port);
    // The top two flag bits of rowBytes are masked off before dividing by 4 to get the stride in
    // pixels.
    long rowPixels = (((**pm).rowBytes) & 0x3FFF) / 4;
    UInt32* base = reinterpret_cast<UInt32*>((**pm).baseAddr);
    int width = (**pm).bounds.right - (**pm).bounds.left;
    for (int v = 0; v < kTbxMenuBarHeight; ++v) {
        // Each row is 2 levels darker than the one above it, starting from 0xF6, and the last row
        // is the darker 0xA0 line.
        UInt32 level = v == kTbxMenuBarHeight - 1 ? 0xA0 : UInt32(0xF6 - v * 2);
        std::fill(base + v * rowPixels, base + v * rowPixels + width, (level << 16) | (level << 8) | level);
    }
}

// Paints back to front inside the area clipped to the screen: the desktop gradient, then the layer
// painter, then the menu-bar strip when the area reaches it, then the overlay. The caller's port
// and device are restored at the end, because the menu-bar hook and the overlay switch ports.
void composite(const Rect& area) {
    Screen& s = screen();
    Rect clip = rectIntersect(area, s.bounds);
    if (rectEmpty(clip)) return;
    CGrafPtr savedPort;
    GDHandle savedDevice;
    GetGWorld(&savedPort, &savedDevice);
    paintDesktop(s.world, clip);
    if (s.layerPainter) s.layerPainter(s.world, clip);
    if (clip.top < kTbxMenuBarHeight) {
        // The strip is redrawn into its own port only when it is marked dirty; otherwise its
        // cached pixels are copied again, which is needed because the desktop has just painted
        // over the top of the world.
        if (s.menuBarDirty) {
            s.menuBarDirty = false;
            if (s.menuBarHook) {
                SetGWorld(s.menuBar, nullptr);
                s.menuBarHook(s.menuBar);
            } else {
                paintEmptyMenuBar(s.menuBar);
            }
        }
        TbxBlitPortToScreen(s.world, s.menuBar, Point{0, 0}, clip);
    }
    if (s.overlayHook) {
        SetGWorld(s.world, nullptr);
        Rect saved;
        GetPortBounds(s.world, &saved);
        // Clips the overlay to the composited area so it paints only what will be presented, then
        // restores the full port bounds.
        ClipRect(&clip);
        s.overlayHook(s.world);
        ClipRect(&saved);
    }
    SetGWorld(savedPort, savedDevice);
}

// Passes the back end the whole world and its stride, along with the area that changed.
void present(const Rect& area) {
    Screen& s = screen();
    if (!s.backend) return;
    long rowPixels = 0;
    UInt32* base = screenPixels(s.world, &rowPixels);
    s.backend->Present(base, s.bounds.right, s.bounds.bottom, rowPixels, area);
}

}  // namespace

std::unique_ptr<TbxDisplayBackend> TbxMakeDisplayBackend(const std::string& name, int width, int height,
                                                         std::string* why) {
    if (name == "headless") return TbxMakeHeadlessBackend();
    if (name == "sdl") return TbxMakeSdlBackend(width, height, why);
    if (why) *why = "unknown display \"" + name + "\" (sdl or headless)";
    return nullptr;
}

// Runs once. It sizes the screen, allocates the world (aborting when that fails), creates the
// menu-bar port and sets the main device rectangle. It then opens the chosen back end and falls
// back to headless with a message when that back end cannot open. The whole screen is marked dirty
// so the first update paints everything.
void TbxEnsureDisplay() {
    Screen& s = screen();
    if (s.open) return;
    int width = 0, height = 0;
    screenSize(&width, &height);
    s.bounds = Rect{0, 0, short(height), short(width)};
    Rect local{0, 0, short(height), short(width)};
    if (NewGWorld(&s.world, 32, &local, nullptr, nullptr, 0) != noErr || !s.world) {
        std::fprintf(stderr, "tbx: cannot allocate the %dx%d screen\n", width, height);
        std::abort();
    }
    Rect strip{0, 0, kTbxMenuBarHeight, short(width)};
    s.menuBar = TbxNewPort(&strip, 32);
    TbxSetMainDeviceRect(&s.bounds);
    std::string name = chooseBackend();
    std::string why;
    s.backend = TbxMakeDisplayBackend(name, width, height, &why);
    if (!s.backend) {
        std::fprintf(stderr, "tbx: display \"%s\" unavailable (%s); running headless\n", name.c_str(), why.c_str());
        s.backend = TbxMakeHeadlessBackend();
    }
    s.name = s.backend->Name();
    s.focus = s.name == "headless";
    s.open = true;
    s.dirty = s.bounds;
}

bool TbxDisplayIsOpen() { return screen().open; }
std::string TbxDisplayName() { return screen().name; }

// While the display is closed, the size is recomputed from the environment, so callers get the
// bounds TbxEnsureDisplay would use without opening the display.
Rect TbxScreenBounds() {
    Screen& s = screen();
    if (!s.open) {
        int width = 0, height = 0;
        screenSize(&width, &height);
        return Rect{0, 0, short(height), short(width)};
    }
    return s.bounds;
}

// The screen without the menu-bar strip at the top.
Rect TbxScreenAvailableBounds() {
    Rect r = TbxScreenBounds();
    r.top = kTbxMenuBarHeight;
    return r;
}

GWorldPtr TbxScreenWorld() {
    TbxEnsureDisplay();
    return screen().world;
}

CGrafPtr TbxMenuBarPort() {
    TbxEnsureDisplay();
    return screen().menuBar;
}

void TbxSetMenuBarDrawHook(std::function<void(CGrafPtr)> hook) {
    screen().menuBarHook = std::move(hook);
    // Marks the strip dirty so the new hook draws it on the next update.
    TbxInvalMenuBar();
}

void TbxInvalMenuBar() {
    screen().menuBarDirty = true;
    Rect strip = TbxScreenBounds();
    strip.bottom = kTbxMenuBarHeight;
    TbxInvalScreenRect(strip);
}

void TbxSetOverlayDrawHook(std::function<void(GWorldPtr)> hook) {
    screen().overlayHook = std::move(hook);
    TbxInvalScreen();
}

void TbxSetLayerPainter(std::function<void(GWorldPtr, const Rect&)> painter) {
    screen().layerPainter = std::move(painter);
    TbxInvalScreen();
}

void TbxSetBeforeCompositeHook(std::function<void()> hook) { screen().beforeComposite = std::move(hook); }

void TbxInvalScreen() { screen().dirty = TbxScreenBounds(); }

void TbxInvalScreenRect(const Rect& r) {
    Screen& s = screen();
    // The rectangle is clipped to the screen first, so areas off the screen add nothing.
    s.dirty = rectUnion(s.dirty, rectIntersect(r, TbxScreenBounds()));
}

// beforeComposite runs on every call, even when nothing is dirty, so it can invalidate areas that
// this same call then composites. The dirty rectangle is cleared before compositing, so anything
// invalidated during compositing waits for the next call.
void TbxUpdateScreen() {
    Screen& s = screen();
    if (!s.open) return;
    if (s.beforeComposite) s.beforeComposite();
    if (rectEmpty(s.dirty)) return;
    Rect area = s.dirty;
    s.dirty = Rect{0, 0, 0, 0};
    composite(area);
    present(area);
}

// Composites the whole screen without presenting it and without clearing the dirty rectangle.
void TbxCompositeScreen() {
    TbxEnsureDisplay();
    composite(screen().bounds);
}

// Pending changes are flushed first so the file matches what was last presented; returns paramErr
// when the display never opened.
OSErr TbxSaveScreenPng(const std::filesystem::path& path) {
    Screen& s = screen();
    if (!s.open) return paramErr;
    TbxUpdateScreen();
    return TbxWritePixMapPng(GetGWorldPixMap(s.world), &s.bounds, path);
}

// Copies the part of r that lies inside both clip and the screen, row by row; pixels holds r's
// top-left pixel at index 0, with rowPixels pixels per row.
void TbxBlitPixelsToScreen(GWorldPtr world, const UInt32* pixels, long rowPixels, const Rect& r, const Rect& clip) {
    Rect area = rectIntersect(rectIntersect(r, clip), screen().bounds);
    if (rectEmpty(area) || !pixels) return;
    long screenRow = 0;
    UInt32* base = screenPixels(world, &screenRow);
    size_t count = size_t(area.right - area.left);
    for (int v = area.top; v < area.bottom; ++v) {
        const UInt32* src = pixels + long(v - r.top) * rowPixels + (area.left - r.left);
        std::memcpy(base + long(v) * screenRow + area.left, src, count * sizeof(UInt32));
    }
}

void TbxBlitPortToScreen(GWorldPtr world, CGrafPtr port, Point globalTopLeft, const Rect& clip) {
    PixMapHandle pm = GetPortPixMap(port);
    if (!pm || !*pm || !(**pm).baseAddr) return;
    const PixMap& map = **pm;
    long rowBytes = map.rowBytes & 0x3FFF;
    short width = short(map.bounds.right - map.bounds.left);
    short height = short(map.bounds.bottom - map.bounds.top);
    // The port's pixmap is placed with its top-left at globalTopLeft; 32-bit ports are copied
    // directly, 16-bit ports are widened, and other depths draw nothing.
    Rect r{globalTopLeft.v, globalTopLeft.h, short(globalTopLeft.v + height), short(globalTopLeft.h + width)};
    if (map.pixelSize == 32) {
        TbxBlitPixelsToScreen(world, reinterpret_cast<const UInt32*>(map.baseAddr), rowBytes / 4, r, clip);
        return;
    }
    if (map.pixelSize != 16) return;
    Rect area = rectIntersect(rectIntersect(r, clip), screen().bounds);
    if (rectEmpty(area)) return;
    long screenRow = 0;
    UInt32* base = screenPixels(world, &screenRow);
    for (int v = area.top; v < area.bottom; ++v) {
        const UInt16* src = reinterpret_cast<const UInt16*>(map.baseAddr + long(v - r.top) * rowBytes);
        UInt32* dst = base + long(v) * screenRow;
        for (int h = area.left; h < area.right; ++h) {
            UInt32 p = src[h - r.left];
            // Each 5-bit channel is widened to 8 bits by repeating its top bits: 0x1F gives 0xFF,
            // and 0x10 gives 0x84.
            UInt32 red = (p >> 10) & 0x1F, green = (p >> 5) & 0x1F, blue = p & 0x1F;
            dst[h] = (((red << 3) | (red >> 2)) << 16) | (((green << 3) | (green >> 2)) << 8) |
                     ((blue << 3) | (blue >> 2));
        }
    }
}

void TbxShadeScreenRect(GWorldPtr world, const Rect& r, int percent) {
    Rect area = rectIntersect(r, screen().bounds);
    if (rectEmpty(area)) return;
    long screenRow = 0;
    UInt32* base = screenPixels(world, &screenRow);
    // keep is the share kept, out of 256: a percent of 25 gives 75 * 256 / 100 = 192, so a channel
    // of 0xFF becomes 0xBF; percent is clamped to 0..100.
    UInt32 keep = UInt32(std::clamp(100 - percent, 0, 100) * 256 / 100);
    for (int v = area.top; v < area.bottom; ++v) {
        UInt32* row = base + long(v) * screenRow;
        for (int h = area.left; h < area.right; ++h) {
            UInt32 p = row[h];
            // Red and blue are scaled in one multiply, since each product fits in 16 bits and they
            // cannot overlap; the result has no bits above red.
            UInt32 rb = ((p & 0xFF00FF) * keep >> 8) & 0xFF00FF;
            UInt32 g = ((p & 0x00FF00) * keep >> 8) & 0x00FF00;
            row[h] = rb | g;
        }
    }
}

void TbxDisplayBeep() {
    if (screen().backend) screen().backend->Beep();
}

void TbxDisplaySetCursor(const TbxCursorImage& cursor) {
    Screen& s = screen();
    // The cursor is recorded even when there is no back end to show it.
    s.cursor = cursor;
    if (s.backend) s.backend->SetCursor(&cursor);
}

void TbxDisplayShowCursor(bool visible) {
    Screen& s = screen();
    s.cursorVisible = visible;
    if (s.backend) s.backend->ShowCursor(visible);
}

bool TbxDisplayHasFocus() { return screen().focus; }
void TbxDisplayNoteFocus(bool focus) { screen().focus = focus; }

void TbxSetDisplayCloseHook(std::function<void()> hook) { screen().closeHook = std::move(hook); }

// Back ends call this when the user asks to close the display; it does nothing when no close hook
// is set.
void TbxDisplayRequestClose() {
    if (screen().closeHook) screen().closeHook();
}
