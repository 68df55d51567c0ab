// The window list: creating and disposing of windows, their order and visibility, activation, update regions
// of newly visible areas, sheets, and the report for the control channel.
#include "window_internal.h"

#include <toolbox/control_channel.h>
#include <toolbox/display.h>

#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>

namespace {

// Stubs carrying this value belong to live windows. releaseStub zeroes it and RecordOf checks it,
// so a reference to a disposed window resolves to null.
constexpr UInt32 kLiveMagic = 'WIND';
// The capacity is kArenaBytes / sizeof(OpaqueWindowPtr) stubs. Once every slot has been handed out
// and none has been released, allocateStub returns null and makeWindow reports memFullErr.
constexpr size_t kArenaBytes = 1 << 16;
// This is the upper limit on each content dimension, in pixels. makeWindow checks it together with
// the requirement that both dimensions be positive.
constexpr short kMaxContentSize = 8192;

// Stubs below 4 GB, reused first-in first-out so a stale reference stays invalid as long as possible.
struct Arena {
    // slots is the base of the mapping, and used counts the slots handed out from the front so
    // far. free holds released stubs in the order they were released.
    OpaqueWindowPtr* slots = nullptr;
    size_t capacity = 0;
    size_t used = 0;
    std::deque<OpaqueWindowPtr*> free;
};

// The mapping is made on first use through a function-local static and is never unmapped. If it
// fails, the process aborts, because no window could ever get a stub.
Arena& arena() {
    static Arena a = [] {
        Arena made;
        void* memory = ::mmap(nullptr, kArenaBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT,
                              -1, 0);
        if (memory == MAP_FAILED) {
            std::fprintf(stderr, "tbx: cannot map the window records below 4 GB\n");
            std::abort();
        }
        made.slots = static_cast<OpaqueWindowPtr*>(memory);
        made.capacity = kArenaBytes / sizeof(OpaqueWindowPtr);
        return made;
    }();
    return a;
}

// Released stubs are handed out before untouched slots. The oldest release comes back first, since
// the deque is popped from the front and pushed at the back.
OpaqueWindowPtr* allocateStub() {
    Arena& a = arena();
    if (!a.free.empty()) {
        OpaqueWindowPtr* stub = a.free.front();
        a.free.pop_front();
        return stub;
    }
    // used never decreases, so the range RecordOf accepts covers every stub ever handed out.
    // Released stubs in that range are rejected by their cleared magic.
    if (a.used == a.capacity) return nullptr;
    return &a.slots[a.used++];
}

// Clearing the magic makes RecordOf reject the stub until makeWindow hands it out again and sets
// the magic once more.
void releaseStub(OpaqueWindowPtr* stub) {
    stub->magic = 0;
    stub->record = nullptr;
    arena().free.push_back(stub);
}

// makeWindow and NewCWindow set this; TbxLastWindowError reads it.
OSStatus g_lastError = noErr;
// This is the window updateActivation last activated. DisposeWindow clears it before the window
// leaves the list.
WindowRecord* g_active = nullptr;
// This is true only for the duration of BringToFront's change.
bool g_holdActivation = false;
bool g_hooksInstalled = false;

// The visible part of each window's content (global), in front-to-back order of the list.
RgnHandle visibleContent(const std::vector<WindowRecord*>& list, size_t index) {
    // The caller owns the returned region and must dispose of it. A hidden window yields an empty
    // region.
    RgnHandle visible = NewRgn();
    const WindowRecord* w = list[index];
    if (!w->visible) return visible;
    RectRgn(visible, &w->content);
    // The content is clipped to the available screen, then the structure of every visible window
    // in front of it (lower index) is subtracted. Example: content spanning h 100..200 under a
    // front structure spanning h 150..300 leaves h 100..150.
    Rect screen = TbxScreenAvailableBounds();
    RgnHandle clip = NewRgn();
    RectRgn(clip, &screen);
    SectRgn(visible, clip, visible);
    for (size_t i = 0; i < index; ++i) {
        if (!list[i]->visible) continue;
        Rect structure = StructureOf(list[i]);
        RectRgn(clip, &structure);
        DiffRgn(visible, clip, visible);
    }
    DisposeRgn(clip);
    return visible;
}

// Index 0 is the front, so this finds the frontmost visible window that is not of a floating
// class.
WindowRecord* frontActivatable() {
    for (WindowRecord* w : WindowList())
        if (w->visible && !IsFloating(w)) return w;
    return nullptr;
}

void updateActivation() {
    // While activation is held, nothing changes as long as there is no active window or the active
    // window is still in the list. A held active window that has been removed is replaced as
    // usual.
    if (g_holdActivation && (!g_active || std::find(WindowList().begin(), WindowList().end(), g_active) != WindowList().end()))
        return;
    WindowRecord* now = frontActivatable();
    if (now == g_active) return;
    WindowRecord* old = g_active;
    g_active = now;
    // When the new active window is a sheet of the old one, the parent keeps its highlight and
    // gets no deactivate event.
    bool keepParentLit = now && old && now->sheetParent == old;
    if (old && !keepParentLit) {
        HiliteWindow(old->ref, false);
        TbxPostActivateEvent(old->ref, false);
    }
    if (now) {
        HiliteWindow(now->ref, true);
        TbxPostActivateEvent(now->ref, true);
    }
}

// The update-event source scans front to back and skips windows already inside an update, so the
// same window is not handed out again while it is being updated.
OpaqueWindowPtr* frontWindowWithUpdate() {
    for (WindowRecord* w : WindowList())
        if (w->visible && !w->inUpdate && !EmptyRgn(w->updateRgn)) return w->ref;
    return nullptr;
}

// The flush hook turns a port flush into a screen invalidation. For the menu bar port, it
// invalidates the strip from the top of the screen down to kTbxMenuBarHeight.
void flushPort(CGrafPtr port, RgnHandle region) {
    if (port == TbxMenuBarPort()) {
        Rect strip = TbxScreenBounds();
        strip.bottom = kTbxMenuBarHeight;
        TbxInvalScreenRect(strip);
        return;
    }
    WindowRef window = GetWindowFromPort(port);
    WindowRecord* w = RecordOf(window);
    // Ports of unknown or hidden windows invalidate nothing.
    if (!w || !w->visible) return;
    Rect area = w->content;
    // The region's bounds are in port coordinates and are shifted to global coordinates by the
    // content's origin, then intersected with the content. Example: content top 50, left 100, port
    // origin 0,0, and bounds (10,10,20,20) give (60,110,70,120). Without a region, the whole
    // content is used.
    if (region) {
        Rect local;
        GetRegionBounds(region, &local);
        Rect portRect;
        GetPortBounds(port, &portRect);
        OffsetRect(&local, short(w->content.left - portRect.left), short(w->content.top - portRect.top));
        SectRect(&local, &w->content, &area);
    }
    TbxInvalScreenRect(area);
}

// Windows draw into their ports without telling anyone: collect what changed before every composite.
void collectDrawing() {
    // Only visible windows with a dirty port buffer are flushed, and the menu bar strip is checked
    // on every call.
    for (WindowRecord* w : WindowList())
        if (w->visible && QDIsPortBufferDirty(w->port)) QDFlushPortBuffer(w->port, nullptr);
    CGrafPtr strip = TbxMenuBarPort();
    if (QDIsPortBufferDirty(strip)) QDFlushPortBuffer(strip, nullptr);
}

// One report is made per listed window, hidden ones included, in front-to-back order. Handles are
// stub addresses as integers, and sheetParent is 0 when there is none.
std::vector<TbxWindowReport> reportWindows() {
    std::vector<TbxWindowReport> reports;
    for (WindowRecord* w : WindowList()) {
        TbxWindowReport r;
        r.handle = UInt64(uintptr_t(w->ref));
        r.title = w->titleUtf8;
        r.kind = w->kind;
        r.windowClass = w->windowClass;
        r.structure = StructureOf(w);
        r.content = w->content;
        r.visible = w->visible;
        r.hilited = w->hilited;
        r.sheetParent = w->sheetParent ? UInt64(uintptr_t(w->sheetParent->ref)) : 0;
        TbxReportControls(w->ref, r.controls);
        reports.push_back(std::move(r));
    }
    return reports;
}

void installHooks() {
    // The flag is set before TbxGUIStart, so a call back into installHooks during start-up returns
    // at once. makeWindow and FindWindow both call this, so the hooks exist before any window or
    // hit test.
    if (g_hooksInstalled) return;
    g_hooksInstalled = true;
    TbxGUIStart();
    TbxSetLayerPainter(PaintWindows);
    TbxSetBeforeCompositeHook(collectDrawing);
    TbxSetFlushHook(flushPort);
    TbxSetUpdateEventSource(frontWindowWithUpdate);
    TbxSetWindowReporter(reportWindows);
}

// The class and attributes a classic window definition id stands for.
void classOfProcID(short procID, bool goAway, WindowClass* windowClass, WindowAttributes* attributes, bool* shadow) {
    // Document variants get a close box only when goAway is set, and all of them get a collapse
    // box. Example: zoomDocProc with goAway gives close | collapse | resizable | full zoom.
    WindowAttributes close = goAway ? WindowAttributes(kWindowCloseBoxAttribute) : WindowAttributes(0);
    WindowAttributes doc = close | kWindowCollapseBoxAttribute;
    *shadow = true;
    *windowClass = kDocumentWindowClass;
    switch (procID) {
    case documentProc: *attributes = doc | kWindowResizableAttribute; return;
    case noGrowDocProc: *attributes = doc; return;
    case zoomDocProc: *attributes = doc | kWindowResizableAttribute | kWindowFullZoomAttribute; return;
    case zoomNoGrow: *attributes = doc | kWindowFullZoomAttribute; return;
    // Dialog and alert classes ignore goAway and get no attributes. Only the two plain-dialog ids
    // turn the shadow off.
    case dBoxProc: *windowClass = kModalWindowClass; *attributes = 0; return;
    case plainDBox: *windowClass = kPlainWindowClass; *attributes = 0; *shadow = false; return;
    case altDBoxProc: *windowClass = kPlainWindowClass; *attributes = 0; return;
    case movableDBoxProc: *windowClass = kMovableModalWindowClass; *attributes = 0; return;
    case kWindowDocumentProc: *attributes = doc; return;
    case kWindowGrowDocumentProc: *attributes = doc | kWindowResizableAttribute; return;
    case kWindowVertZoomDocumentProc: *attributes = doc | kWindowVerticalZoomAttribute; return;
    case kWindowVertZoomGrowDocumentProc:
        *attributes = doc | kWindowVerticalZoomAttribute | kWindowResizableAttribute;
        return;
    case kWindowHorizZoomDocumentProc: *attributes = doc | kWindowHorizontalZoomAttribute; return;
    case kWindowHorizZoomGrowDocumentProc:
        *attributes = doc | kWindowHorizontalZoomAttribute | kWindowResizableAttribute;
        return;
    case kWindowFullZoomDocumentProc: *attributes = doc | kWindowFullZoomAttribute; return;
    case kWindowFullZoomGrowDocumentProc: *attributes = doc | kWindowFullZoomAttribute | kWindowResizableAttribute; return;
    case kWindowPlainDialogProc: *windowClass = kPlainWindowClass; *attributes = 0; *shadow = false; return;
    case kWindowShadowDialogProc: *windowClass = kPlainWindowClass; *attributes = 0; return;
    case kWindowModalDialogProc: *windowClass = kModalWindowClass; *attributes = 0; return;
    case kWindowMovableModalDialogProc: *windowClass = kMovableModalWindowClass; *attributes = 0; return;
    case kWindowAlertProc: *windowClass = kAlertWindowClass; *attributes = 0; return;
    case kWindowMovableAlertProc: *windowClass = kMovableAlertWindowClass; *attributes = 0; return;
    case kWindowSheetProc: *windowClass = kSheetWindowClass; *attributes = 0; return;
    case kWindowSheetAlertProc: *windowClass = kSheetAlertWindowClass; *attributes = 0; return;
    case kWindowMovableModalGrowProc:
        *windowClass = kMovableModalWindowClass;
        *attributes = kWindowResizableAttribute;
        return;
    default:
        // Other classic variations (rounded documents and the like) are documents with what goAway asks.
        *attributes = doc;
        return;
    }
}

// CreateNewWindow rejects any class not listed here with errUnrecognizedWindowClass.
bool knownClass(WindowClass c) {
    switch (c) {
    case kAlertWindowClass: case kMovableAlertWindowClass: case kModalWindowClass: case kMovableModalWindowClass:
    case kFloatingWindowClass: case kDocumentWindowClass: case kUtilityWindowClass: case kHelpWindowClass:
    case kSheetWindowClass: case kToolbarWindowClass: case kPlainWindowClass: case kOverlayWindowClass:
    case kSheetAlertWindowClass: case kAltPlainWindowClass:
        return true;
    default:
        return false;
    }
}

// makeWindow sets up a record, stub and port, but does not put the window into the list or show
// it; callers do that through ChangeWindows. On any failure, it sets the error and returns null.
// On success, the error is noErr.
WindowRecord* makeWindow(WindowClass windowClass, WindowAttributes attributes, bool shadow, const Rect& content) {
    installHooks();
    // Zero or negative sizes, or sizes above 8192, give paramErr. A window 8193 pixels wide is
    // rejected, while one 8192 wide is accepted.
    if (content.right - content.left <= 0 || content.bottom - content.top <= 0 ||
        content.right - content.left > kMaxContentSize || content.bottom - content.top > kMaxContentSize) {
        SetLastWindowError(paramErr);
        return nullptr;
    }
    OpaqueWindowPtr* stub = allocateStub();
    if (!stub) {
        SetLastWindowError(memFullErr);
        return nullptr;
    }
    // The port is the size of the content with its origin at 0,0. Example: content
    // (50,100,250,400) gives local (0,0,200,300).
    Rect local{0, 0, short(content.bottom - content.top), short(content.right - content.left)};
    CGrafPtr port = TbxNewPort(&local, 32);
    if (!port) {
        // The stub goes back to the free list before anything refers to it.
        releaseStub(stub);
        SetLastWindowError(memFullErr);
        return nullptr;
    }
    auto* w = new WindowRecord;
    w->ref = stub;
    // The magic is set only after the port exists, so from here on RecordOf(stub) finds w.
    stub->magic = kLiveMagic;
    stub->record = w;
    w->port = port;
    w->windowClass = windowClass;
    w->attributes = attributes;
    // kWindowNoShadowAttribute overrides the shadow that the class or procID asks for.
    w->shadow = shadow && !(attributes & kWindowNoShadowAttribute);
    w->content = content;
    w->updateRgn = NewRgn();
    w->savedVisRgn = NewRgn();
    w->target = std::make_unique<WindowEventTarget>();
    w->userState = content;
    TbxSetPortRefCon(port, stub);
    // Point is {v, h}, so this is the content's global top-left corner.
    TbxSetPortGlobalOrigin(port, Point{content.top, content.left});
    // Document and plain windows get a white background; every other class gets the dialog brush.
    bool dialogLike = windowClass != kDocumentWindowClass && windowClass != kPlainWindowClass;
    SetThemeWindowBackground(stub, dialogLike ? kThemeBrushDialogBackgroundActive : kThemeBrushWhite, false);
    EraseContent(w, local);
    SetLastWindowError(noErr);
    return w;
}

// kFirstWindowOfClass inserts at the front of the window's layer. A live window puts w directly
// after it, whatever its layer, and anything else puts w at the back.
void placeBehind(WindowRecord* w, WindowRef behind) {
    auto& list = WindowList();
    if (behind == kFirstWindowOfClass) {
        InsertInFront(w);
    } else if (WindowRecord* other = RecordOf(behind)) {
        auto it = std::find(list.begin(), list.end(), other);
        list.insert(it + 1, w);
    } else {
        list.push_back(w);
    }
}

}  // namespace

// Never destroyed, so windows still open when the program exits stay reachable (and the order of static
// destruction cannot matter).
std::vector<WindowRecord*>& WindowList() {
    // Index 0 is the frontmost window; every ordering function here keeps that sense.
    static auto& list = *new std::vector<WindowRecord*>;
    return list;
}

// Only pointers inside the handed-out slots are dereferenced; any other value returns null before
// its magic is read.
WindowRecord* RecordOf(WindowRef window) {
    if (!window) return nullptr;
    Arena& a = arena();
    auto* first = a.slots;
    if (window < first || window >= first + a.used) return nullptr;
    return window->magic == kLiveMagic ? window->record : nullptr;
}

// Windows of these four classes are never chosen for activation and are skipped by
// FrontNonFloatingWindow.
bool IsFloating(const WindowRecord* w) {
    return w->windowClass == kFloatingWindowClass || w->windowClass == kUtilityWindowClass ||
           w->windowClass == kHelpWindowClass || w->windowClass == kOverlayWindowClass;
}

// Documents at the bottom, floating windows over them, modal windows and alerts over those.
int WindowLayer(const WindowRecord* w) {
    // A sheet sorts with its parent's layer. The recursion ends at the first window without a
    // sheetParent.
    if (w->sheetParent) return WindowLayer(w->sheetParent);
    switch (w->windowClass) {
    case kFloatingWindowClass:
    case kUtilityWindowClass: return 1;
    case kModalWindowClass:
    case kMovableModalWindowClass:
    case kAlertWindowClass:
    case kMovableAlertWindowClass: return 2;
    case kHelpWindowClass:
    case kOverlayWindowClass: return 3;
    default: return 0;
    }
}

// w is removed, then inserted before the first window whose layer is no higher than its own, so it
// lands at the front of its layer. Example: [alert(2), doc(0)] plus a floating window(1) gives
// [alert, floating, doc]. If no window qualifies, w goes at the back.
void InsertInFront(WindowRecord* w) {
    auto& list = WindowList();
    std::erase(list, w);
    int layer = WindowLayer(w);
    auto it = std::find_if(list.begin(), list.end(), [layer](WindowRecord* other) { return WindowLayer(other) <= layer; });
    it = list.insert(it, w);
    // The sheet is reinserted directly before its parent, wherever InsertInFront placed the
    // parent.
    if (w->sheet) {  // a sheet stays in front of its parent
        std::erase(list, w->sheet);
        it = std::find(list.begin(), list.end(), w);
        list.insert(it, w->sheet);
    }
}

// Visible content and structure of each window are snapshotted, the change runs, and then newly
// exposed content is added to each window's update region. Changed, new or vanished structures are
// invalidated on screen. All changes to order or visibility go through here so exposures and
// activation stay consistent.
void ChangeWindows(const std::function<void()>& change, WindowRecord* noUpdate) {
    auto& list = WindowList();
    std::map<WindowRecord*, RgnHandle> before;
    std::map<WindowRecord*, Rect> structuresBefore;
    for (size_t i = 0; i < list.size(); ++i) {
        before[list[i]] = visibleContent(list, i);
        if (list[i]->visible) structuresBefore[list[i]] = StructureOf(list[i]);
    }
    change();
    RgnHandle fresh = NewRgn();
    for (size_t i = 0; i < list.size(); ++i) {
        WindowRecord* w = list[i];
        RgnHandle now = visibleContent(list, i);
        auto old = before.find(w);
        // A window that was not in the list before has all its visible content counted as fresh.
        if (old != before.end())
            DiffRgn(now, old->second, fresh);
        else
            CopyRgn(now, fresh);
        // The window passed as noUpdate, and windows with kWindowNoUpdatesAttribute, get nothing
        // added to their update region.
        if (w != noUpdate && !EmptyRgn(fresh) && !(w->attributes & kWindowNoUpdatesAttribute)) {
            // Global coordinates become local ones. Example: with content left 100 and top 50,
            // global (h 150, v 80) becomes (50, 30).
            OffsetRgn(fresh, short(-w->content.left), short(-w->content.top));
            UnionRgn(w->updateRgn, fresh, w->updateRgn);
        }
        DisposeRgn(now);
        if (w->visible) {
            Rect structure = StructureOf(w);
            auto s = structuresBefore.find(w);
            if (s == structuresBefore.end() || !EqualRect(&s->second, &structure)) {
                // The 8-pixel margin on each side covers the shadow.
                InsetRect(&structure, -8, -8);  // the shadow
                TbxInvalScreenRect(structure);
            }
        }
    }
    // This loop covers windows that were removed, hidden or moved. A moved window thus has both
    // its old and its new area invalidated.
    for (auto& [w, s] : structuresBefore) {
        bool stillSame = false;
        if (std::find(list.begin(), list.end(), w) != list.end() && w->visible) {
            Rect now = StructureOf(w);
            stillSame = EqualRect(&s, &now);
        }
        if (!stillSame) {
            Rect area = s;
            InsetRect(&area, -8, -8);
            TbxInvalScreenRect(area);
        }
    }
    DisposeRgn(fresh);
    for (auto& [w, rgn] : before) DisposeRgn(rgn);
    // Activation is recomputed last, so it sees the final order and visibility.
    updateActivation();
}

void SetLastWindowError(OSStatus err) { g_lastError = err; }
OSStatus TbxLastWindowError() { return g_lastError; }

WindowRef NewCWindow(void* wStorage, const Rect* boundsRect, ConstStr255Param title, Boolean visible, short procID,
                     WindowRef behind, Boolean goAwayFlag, SInt32 refCon) {
    // Caller-provided storage is refused with paramErr.
    if (wStorage || !boundsRect) {
        SetLastWindowError(paramErr);
        return nullptr;
    }
    WindowClass windowClass;
    WindowAttributes attributes;
    bool shadow;
    classOfProcID(procID, goAwayFlag, &windowClass, &attributes, &shadow);
    WindowRecord* w = makeWindow(windowClass, attributes, shadow, *boundsRect);
    if (!w) return nullptr;
    w->refCon = refCon;
    if (title) SetWTitle(w->ref, title);
    // The window enters the list before being shown, so showing is its own ChangeWindows step that
    // gives the new content its exposure.
    ChangeWindows([&] { placeBehind(w, behind); });
    if (visible) ShowWindow(w->ref);
    return w->ref;
}

WindowRef NewWindow(void* wStorage, const Rect* boundsRect, ConstStr255Param title, Boolean visible, short procID,
                    WindowRef behind, Boolean goAwayFlag, SInt32 refCon) {
    return NewCWindow(wStorage, boundsRect, title, visible, procID, behind, goAwayFlag, refCon);
}

// outWindow is cleared first, so it is null on every failure. The window is inserted at the front
// of its layer but is not shown.
OSStatus CreateNewWindow(WindowClass windowClass, WindowAttributes attributes, const Rect* contentBounds,
                         WindowRef* outWindow) {
    if (outWindow) *outWindow = nullptr;
    if (!contentBounds || !outWindow) return paramErr;
    if (!knownClass(windowClass)) return errUnrecognizedWindowClass;
    WindowRecord* w = makeWindow(windowClass, attributes, windowClass != kPlainWindowClass, *contentBounds);
    // This returns paramErr or memFullErr as set by makeWindow.
    if (!w) return TbxLastWindowError();
    ChangeWindows([&] { InsertInFront(w); });
    *outWindow = w->ref;
    return noErr;
}

void DisposeWindow(WindowRef window) {
    WindowRecord* w = RecordOf(window);
    if (!w || w->disposing) return;
    // Dispose hooks run first, while the record, port and list position are still intact.
    w->disposing = true;  // a hook that disposes of the window again changes nothing
    RunDisposeHooks(w);
    // The sheet is only hidden, which detaches it; it is not disposed of.
    if (w->sheet) HideSheetWindow(w->sheet->ref);
    if (w->sheetParent) {
        w->sheetParent->sheet = nullptr;
        w->sheetParent = nullptr;
    }
    // Clearing this before the list changes means updateActivation sends no deactivation to the
    // window being disposed of.
    if (g_active == w) g_active = nullptr;
    // Removal goes through ChangeWindows, so windows it uncovers get update regions and its old
    // area is invalidated.
    ChangeWindows([&] { std::erase(WindowList(), w); });
    TbxForgetWindowEvents(window);
    CGrafPtr current;
    GetPort(&current);
    // The current port is cleared so it does not point at the port disposed of below.
    if (current == w->port) SetPort(nullptr);
    w->target.reset();  // the window's handlers go with it
    DisposeFrame(w);
    TbxDisposePort(w->port);
    DisposeRgn(w->updateRgn);
    DisposeRgn(w->savedVisRgn);
    // After this, RecordOf(window) returns null, and the stub may later be reused for another
    // window.
    releaseStub(w->ref);
    delete w;
}

Boolean IsValidWindowPtr(WindowRef window) { return RecordOf(window) != nullptr; }

OSStatus GetWindowClass(WindowRef window, WindowClass* outClass) {
    WindowRecord* w = RecordOf(window);
    if (!w || !outClass) return errInvalidWindowRef;
    *outClass = w->windowClass;
    return noErr;
}

OSStatus GetWindowAttributes(WindowRef window, WindowAttributes* outAttributes) {
    WindowRecord* w = RecordOf(window);
    if (!w || !outAttributes) return errInvalidWindowRef;
    *outAttributes = w->attributes;
    return noErr;
}

OSStatus ChangeWindowAttributes(WindowRef window, WindowAttributes setThese, WindowAttributes clearThese) {
    WindowRecord* w = RecordOf(window);
    if (!w) return errInvalidWindowRef;
    // Set bits are applied before cleared ones, so a bit named in both ends up cleared.
    w->attributes = (w->attributes | setThese) & ~clearThese;
    InvalFrame(w);
    return noErr;
}

void ShowWindow(WindowRef window) {
    WindowRecord* w = RecordOf(window);
    if (!w || w->visible) return;
    // The first time a window comes into view its content shows the window's background (and the controls the
    // erase hooks draw again), as the Window Manager paints a new window: a background set while the window was
    // hidden is what the program's first update starts from. Shown again later, it keeps what it had.
    if (!w->everShown) {
        w->everShown = true;
        Rect local;
        GetPortBounds(w->port, &local);
        EraseContent(w, local);
    }
    // Visibility changes inside ChangeWindows so the exposed content becomes the update region.
    ChangeWindows([&] { w->visible = true; });
}

void HideWindow(WindowRef window) {
    WindowRecord* w = RecordOf(window);
    if (!w || !w->visible) return;
    // An attached sheet is hidden and detached before its parent.
    if (w->sheet) HideSheetWindow(w->sheet->ref);
    ChangeWindows([&] { w->visible = false; });
}

void ShowHide(WindowRef window, Boolean showFlag) {
    if (showFlag)
        ShowWindow(window);
    else
        HideWindow(window);
}

Boolean IsWindowVisible(WindowRef window) {
    WindowRecord* w = RecordOf(window);
    return w && w->visible;
}

// This stays true once the window has been shown, even after hiding. ShowSheetWindow sets it for
// sheets.
Boolean TbxWindowContentShown(WindowRef window) {
    WindowRecord* w = RecordOf(window);
    return w && w->everShown;
}

void SelectWindow(WindowRef window) {
    WindowRecord* w = RecordOf(window);
    if (!w) return;
    if (w->sheet) w = w->sheet;  // a window with a sheet: the sheet is what comes forward
    // Moving the parent also brings its sheet directly in front of it.
    ChangeWindows([&] { InsertInFront(w->sheetParent ? w->sheetParent : w); });
}

void BringToFront(WindowRef window) {
    WindowRecord* w = RecordOf(window);
    if (!w) return;
    // Without activation: the active window stays active (and lit) even when it is no longer in front.
    g_holdActivation = true;
    // updateActivation runs inside ChangeWindows while the flag is set, so it keeps the current
    // active window.
    ChangeWindows([&] { InsertInFront(w->sheetParent ? w->sheetParent : w); });
    g_holdActivation = false;
}

void SendBehind(WindowRef window, WindowRef behindWindow) {
    WindowRecord* w = RecordOf(window);
    if (!w) return;
    // Layers are not respected here. If behindWindow is invalid, null, not listed or the window
    // itself (already erased), the window goes to the back.
    ChangeWindows([&] {
        auto& list = WindowList();
        std::erase(list, w);
        if (WindowRecord* other = RecordOf(behindWindow)) {
            auto it = std::find(list.begin(), list.end(), other);
            list.insert(it == list.end() ? it : it + 1, w);
        } else {
            list.push_back(w);
        }
    });
}

// Unlike FrontNonFloatingWindow, this can return a floating window.
WindowRef FrontWindow() {
    for (WindowRecord* w : WindowList())
        if (w->visible) return w->ref;
    return nullptr;
}

WindowRef FrontNonFloatingWindow() {
    WindowRecord* w = frontActivatable();
    return w ? w->ref : nullptr;
}

// This returns the front of the list whether or not that window is visible.
WindowRef GetWindowList() {
    auto& list = WindowList();
    return list.empty() ? nullptr : list.front()->ref;
}

WindowRef GetNextWindow(WindowRef window) {
    WindowRecord* w = RecordOf(window);
    auto& list = WindowList();
    auto it = std::find(list.begin(), list.end(), w);
    // An invalid window or the last window yields null.
    if (!w || it == list.end() || it + 1 == list.end()) return nullptr;
    return (*(it + 1))->ref;
}

WindowRef GetPreviousWindow(WindowRef window) {
    WindowRecord* w = RecordOf(window);
    auto& list = WindowList();
    auto it = std::find(list.begin(), list.end(), w);
    if (!w || it == list.end() || it == list.begin()) return nullptr;
    return (*(it - 1))->ref;
}

void HiliteWindow(WindowRef window, Boolean fHilite) {
    WindowRecord* w = RecordOf(window);
    // Nothing is redrawn when the state does not change.
    if (!w || w->hilited == bool(fHilite)) return;
    w->hilited = fHilite;
    InvalFrame(w);
}

Boolean IsWindowHilited(WindowRef window) {
    WindowRecord* w = RecordOf(window);
    return w && w->hilited;
}

// Active means chosen by updateActivation, which is not the same as hilited: a sheet's parent
// stays hilited while the sheet is active.
Boolean IsWindowActive(WindowRef window) {
    WindowRecord* w = RecordOf(window);
    return w && w == g_active;
}

// Points off the screen are in the desk. The menu bar is tested next, then visible windows front
// to back by structure. Within the hit window, the content (grow box first) is tested before the
// close, zoom and collapse boxes, and any other part of the frame is a drag or content hit.
// *window is set even for frame parts.
WindowPartCode FindWindow(Point thePoint, WindowRef* window) {
    installHooks();
    if (window) *window = nullptr;
    Rect screen = TbxScreenBounds();
    if (!PointIn(thePoint, screen)) return inDesk;
    if (thePoint.v < kTbxMenuBarHeight) return inMenuBar;
    for (WindowRecord* w : WindowList()) {
        if (!w->visible || !PointIn(thePoint, StructureOf(w))) continue;
        if (window) *window = w->ref;
        if (PointIn(thePoint, w->content)) {
            return PointIn(thePoint, GrowBoxOf(w)) ? inGrow : inContent;
        }
        if (PointIn(thePoint, CloseBoxOf(w))) return inGoAway;
        // inZoomIn is returned when the window is already in its standard state, and inZoomOut
        // otherwise.
        if (PointIn(thePoint, ZoomBoxOf(w))) return IsWindowInStandardState(w->ref, nullptr, nullptr) ? inZoomIn : inZoomOut;
        if (PointIn(thePoint, CollapseBoxOf(w))) return inCollapseBox;
        return HasTitleBar(w) ? inDrag : inContent;
    }
    return inDesk;
}

// ---- Sheets ----
OSStatus ShowSheetWindow(WindowRef inSheet, WindowRef inParentWindow) {
    // Only sheet classes are accepted. A sheet cannot be its own parent, a parent holds at most
    // one sheet, and a sheet already attached anywhere gives paramErr.
    WindowRecord* sheet = RecordOf(inSheet);
    WindowRecord* parent = RecordOf(inParentWindow);
    if (!sheet || !parent) return errInvalidWindowRef;
    if ((sheet->windowClass != kSheetWindowClass && sheet->windowClass != kSheetAlertWindowClass) ||
        sheet == parent || (parent->sheet && parent->sheet != sheet) || sheet->sheetParent)
        return paramErr;
    if (!sheet->everShown) {
        // A sheet keeps what was drawn into it before; only its controls, not drawn while it was never shown, are
        // drawn now.
        sheet->everShown = true;
        Rect local;
        GetPortBounds(sheet->port, &local);
        RunEraseHooks(sheet, local);
    }
    ChangeWindows([&] {
        sheet->sheetParent = parent;
        parent->sheet = sheet;
        // The sheet is centred horizontally over the parent's content, and its top is the parent's
        // content top plus the sheet's own top inset. Example: parent left 100, right 500, and
        // sheet width 200 give left 200.
        short width = short(sheet->content.right - sheet->content.left);
        short height = short(sheet->content.bottom - sheet->content.top);
        FrameInsets insets = InsetsOf(sheet);
        short left = short(parent->content.left + (parent->content.right - parent->content.left - width) / 2);
        short top = short(parent->content.top + insets.top);
        SetContentRect(sheet, Rect{top, left, short(top + height), short(left + width)}, true);
        sheet->visible = true;
        // Putting the parent in front also places the newly linked sheet directly before it.
        InsertInFront(parent);
    });
    return noErr;
}

OSStatus HideSheetWindow(WindowRef inSheet) {
    WindowRecord* sheet = RecordOf(inSheet);
    // A sheet that is not attached gives errInvalidWindowRef. Hiding clears both links; the sheet
    // itself is kept.
    if (!sheet || !sheet->sheetParent) return errInvalidWindowRef;
    ChangeWindows([&] {
        sheet->visible = false;
        sheet->sheetParent->sheet = nullptr;
        sheet->sheetParent = nullptr;
    });
    return noErr;
}

OSStatus GetSheetWindowParent(WindowRef inSheet, WindowRef* outParentWindow) {
    WindowRecord* sheet = RecordOf(inSheet);
    if (!sheet || !sheet->sheetParent) return errInvalidWindowRef;
    if (outParentWindow) *outParentWindow = sheet->sheetParent->ref;
    return noErr;
}

WindowRef TbxGetWindowSheet(WindowRef window) {
    WindowRecord* w = RecordOf(window);
    return w && w->sheet ? w->sheet->ref : nullptr;
}

// The target is owned by the record and is released in DisposeWindow.
OpaqueEventTargetRef* GetWindowEventTarget(WindowRef inWindow) {
    WindowRecord* w = RecordOf(inWindow);
    return w ? w->target.get() : nullptr;
}
