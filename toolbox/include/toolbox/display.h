// The screen of a GUI process and the display back ends that show it.
//
// One screen per GUI process: a 32-bit pixel world the size of the display (1024 x 768 unless TBX_SCREEN_SIZE
// says "WxH", 640x480 up to 4096x2160), composited from back to front: the desktop, the windows (drawn by the
// Window Manager through the layer painter), the 20-pixel menu-bar strip at the top (a port of its own that the
// Menu Manager draws into through the menu-bar hook), and an overlay (pulled-down menus, drag images).
//
// Back ends (TBX_DISPLAY): "sdl" shows the screen 1:1 in an SDL2 window and turns the host's mouse and keyboard
// into raw input; "headless" shows nothing and gets input only from the control channel. The default is "sdl"
// when DISPLAY or WAYLAND_DISPLAY is set, else "headless"; an SDL window that cannot be opened falls back to
// headless with a message on stderr.
//
// Raw input: one queue for every source (SDL, control channel), taken by the Event Manager step by step.
#pragma once

#include <toolbox/quickdraw.h>
#include <toolbox/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

enum : short { kTbxMenuBarHeight = 20 };

// ---- Raw input ----
enum class TbxInputKind : UInt8 {
    MouseMove,  // the mouse moved to `where`
    MouseDown,  // the button went down at `where`
    MouseUp,    // the button went up at `where`
    KeyDown,
    KeyUp,
    AutoKey,    // a key held down repeats
    FocusIn,    // the display gained the input focus (resume)
    FocusOut,   // the display lost it (suspend)
    Modifiers,  // only the modifier keys changed
};

struct TbxInputEvent {
    TbxInputKind kind = TbxInputKind::MouseMove;
    Point where{0, 0};        // global; mouse events only
    UInt16 modifiers = 0;     // the modifier keys held (cmdKey, shiftKey, alphaLock, optionKey, controlKey)
    UInt8 keyCode = 0;        // Mac virtual key code (key events)
    UInt8 charCode = 0;       // character code (key events)
};

void TbxQueueInput(const TbxInputEvent& event);
bool TbxTakeInput(TbxInputEvent* event);
size_t TbxPendingInput();

// A key press of the host keyboard before it becomes a Mac key event (sdl back end). usage is the USB HID usage
// of the keyboard page. The hook returns true to consume the key (then no Mac key event is made).
struct TbxHostKeyEvent {
    UInt16 usage = 0;
    bool down = false;
    bool repeat = false;
    UInt16 modifiers = 0;
};
void TbxSetHostKeyHook(std::function<bool(const TbxHostKeyEvent&)> hook);

// Mac virtual key code and character of a key named as the control channel names them ("return", "f5",
// "pageup", a single character such as "a", "A", "1", "!"); modifiers receives shiftKey when the character
// needs it. False for an unknown name.
bool TbxKeyFromName(const std::string& name, UInt8* keyCode, UInt8* charCode, UInt16* modifiers);
// The character code a virtual key code gives with the modifiers (US ANSI layout); 0 for none.
UInt8 TbxCharForKeyCode(UInt8 keyCode, UInt16 modifiers);

// ---- The display back end ----
// A one-bit 16 x 16 cursor: data 1 = black, mask 1 = opaque (the classic Cursor record's meaning).
struct TbxCursorImage {
    UInt16 data[16];
    UInt16 mask[16];
    Point hotSpot;
};

class TbxDisplayBackend {
public:
    virtual ~TbxDisplayBackend() = default;
    virtual const char* Name() const = 0;
    // Shows the screen's pixels (0x00RRGGBB, rowPixels apart); dirty is the part that changed.
    virtual void Present(const UInt32* pixels, int width, int height, long rowPixels, const Rect& dirty) = 0;
    virtual void SetCursor(const TbxCursorImage* cursor) {}
    virtual void ShowCursor(bool visible) {}
    virtual void Beep() {}
};

// ---- The screen ----
// Makes the screen and its back end once (the Event Manager's TbxGUIStart calls it).
void TbxEnsureDisplay();
bool TbxDisplayIsOpen();
// "sdl" or "headless" (empty before the display is open).
std::string TbxDisplayName();
// The screen in global coordinates, (0, 0) at the top left.
Rect TbxScreenBounds();
// The screen below the menu bar.
Rect TbxScreenAvailableBounds();
// The composited screen pixels (32 bits). Composite first (TbxUpdateScreen) to see the latest state.
GWorldPtr TbxScreenWorld();

// The menu-bar strip: a port of its own (local (0, 0) at the screen's top left, 20 pixels high). The hook draws
// it (the Menu Manager); without one the strip is drawn empty. TbxInvalMenuBar asks for a redraw.
CGrafPtr TbxMenuBarPort();
void TbxSetMenuBarDrawHook(std::function<void(CGrafPtr menuBarPort)> hook);
void TbxInvalMenuBar();
// Drawn over everything (global coordinates in the screen world), e.g. a pulled-down menu. An empty function
// removes it.
void TbxSetOverlayDrawHook(std::function<void(GWorldPtr screen)> hook);
// The window layer: paints the windows back to front into the screen world (the Window Manager sets it).
// clip (global) is the part being recomposited; nothing outside it needs drawing.
void TbxSetLayerPainter(std::function<void(GWorldPtr screen, const Rect& clip)> painter);
// Before compositing: a chance to collect what changed (the Window Manager flushes dirty window ports).
void TbxSetBeforeCompositeHook(std::function<void()> hook);

// Marks the screen (or a part of it, global coordinates) for recompositing.
void TbxInvalScreen();
void TbxInvalScreenRect(const Rect& r);
// Recomposites what is marked and shows it through the back end.
void TbxUpdateScreen();
// Recomposites the whole screen now (benchmarks).
void TbxCompositeScreen();
// Composites and writes the screen as PNG (atomic write). paramErr without a display, ioErr on failure.
OSErr TbxSaveScreenPng(const std::filesystem::path& path);

// ---- Compositing helpers for the layer painter ----
// Copies a port's pixels (16 or 32 bits) to the screen with its first pixel at globalTopLeft, clipped to clip.
void TbxBlitPortToScreen(GWorldPtr screen, CGrafPtr port, Point globalTopLeft, const Rect& clip);
// Copies 32-bit pixels to the screen at r (global), clipped to clip.
void TbxBlitPixelsToScreen(GWorldPtr screen, const UInt32* pixels, long rowPixels, const Rect& r,
                           const Rect& clip);
// Darkens the screen under r by `percent` (a drop shadow).
void TbxShadeScreenRect(GWorldPtr screen, const Rect& r, int percent);

// ---- The beep and the cursor on the display ----
void TbxDisplayBeep();
void TbxDisplaySetCursor(const TbxCursorImage& cursor);
void TbxDisplayShowCursor(bool visible);

// What the display does when the person closes its window (the Event Manager asks the program to quit).
void TbxSetDisplayCloseHook(std::function<void()> hook);

// The display's input focus (the SDL window's keyboard focus; headless: given by the control channel), as the
// Event Manager last took it from the raw input (it records it with TbxDisplayNoteFocus). Headless starts with
// the focus, sdl without until the window gets it.
bool TbxDisplayHasFocus();
void TbxDisplayNoteFocus(bool focus);

// Back ends, for tests and tools: makes one by name ("sdl" or "headless"); null when it cannot be made
// (why receives the reason).
std::unique_ptr<TbxDisplayBackend> TbxMakeDisplayBackend(const std::string& name, int width, int height,
                                                         std::string* why);
