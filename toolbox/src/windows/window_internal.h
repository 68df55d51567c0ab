// Internal: the window record behind WindowRef, the window list and what the Window Manager's files share.
#pragma once

#include <toolbox/carbon_events.h>
#include <toolbox/windows.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct WindowRecord;

// What a WindowRef points at: a small stub below 4 GB (so an event's 32-bit message can hold it) that leads to
// the record.
struct OpaqueWindowPtr {
    UInt32 magic;
    WindowRecord* record;
};

// The window's Carbon event target: unhandled events go on to the application.
struct WindowEventTarget : OpaqueEventTargetRef {
    EventTargetRef TbxNextTarget() override { return GetApplicationEventTarget(); }
};

struct WindowRecord {
    WindowRef ref = nullptr;
    CGrafPtr port = nullptr;       // the content's pixels, local (0, 0) at the content's top left
    CGrafPtr framePort = nullptr;  // the structure drawn by the window definition (cached)
    bool frameDirty = true;
    WindowClass windowClass = kDocumentWindowClass;
    WindowAttributes attributes = 0;
    bool shadow = true;
    Rect content{0, 0, 0, 0};  // global
    bool visible = false;
    bool everShown = false;  // its first showing erases the content to its background
    bool hilited = false;
    std::string title;        // Mac Roman
    std::string titleUtf8;    // as shown
    long refCon = 0;
    short kind = userKind;
    std::map<std::pair<UInt32, UInt32>, std::vector<UInt8>> properties;
    RgnHandle updateRgn = nullptr;  // local
    RgnHandle savedVisRgn = nullptr;
    bool inUpdate = false;
    RGBColor background{0xFFFF, 0xFFFF, 0xFFFF};
    WindowRecord* sheet = nullptr;
    WindowRecord* sheetParent = nullptr;
    std::unique_ptr<WindowEventTarget> target;
    Rect userState{0, 0, 0, 0};
    WindowPartCode trackedPart = 0;  // a title-bar box drawn pressed while it is tracked
    bool disposing = false;          // DisposeWindow has begun (its hooks are running)
};

// ---- The list (window_list.cpp) ----
// Front to back.
std::vector<WindowRecord*>& WindowList();
WindowRecord* RecordOf(WindowRef window);
int WindowLayer(const WindowRecord* w);
bool IsFloating(const WindowRecord* w);
// Runs a change of the window list, positions or visibility: newly visible content joins the windows' update
// regions (except `noUpdate`'s), the screen is recomposited where anything changed, and activation follows the
// new front window.
void ChangeWindows(const std::function<void()>& change, WindowRecord* noUpdate = nullptr);
void InsertInFront(WindowRecord* w);
// Erases part of the content (port coordinates) to the window's background; the erase hooks then redraw what
// other managers keep there.
void EraseContent(WindowRecord* w, const Rect& local);
void SetWindowTitleText(WindowRecord* w, const std::string& macRoman, const std::string& utf8);

// ---- Hooks of the managers above (window_hooks.cpp) ----
void RunDisposeHooks(WindowRecord* w);
void RunEraseHooks(WindowRecord* w, const Rect& local);

// ---- Geometry and the window definition (window_frame.cpp) ----
struct FrameInsets {
    short top, left, bottom, right;
};
FrameInsets InsetsOf(const WindowRecord* w);
Rect StructureOf(const WindowRecord* w);
bool HasTitleBar(const WindowRecord* w);
// Title-bar boxes in global coordinates (empty when the window has none).
Rect CloseBoxOf(const WindowRecord* w);
Rect ZoomBoxOf(const WindowRecord* w);
Rect CollapseBoxOf(const WindowRecord* w);
Rect GrowBoxOf(const WindowRecord* w);
Rect TitleBarOf(const WindowRecord* w);
void InvalFrame(WindowRecord* w);
// Paints the visible windows back to front (the screen's layer painter).
void PaintWindows(GWorldPtr screen, const Rect& clip);
void DisposeFrame(WindowRecord* w);

// ---- Bounds (window_bounds.cpp) ----
Rect StandardStateOf(const WindowRecord* w);
void SetContentRect(WindowRecord* w, const Rect& content, bool updateNewArea);

// ---- Small helpers ----
inline bool RectIsEmpty(const Rect& r) { return r.bottom <= r.top || r.right <= r.left; }
inline bool PointIn(Point p, const Rect& r) { return p.h >= r.left && p.h < r.right && p.v >= r.top && p.v < r.bottom; }
void SetLastWindowError(OSStatus err);
