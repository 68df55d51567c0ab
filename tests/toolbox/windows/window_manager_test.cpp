// The Window Manager in process: order and activation, update regions, bounds and constraining, properties,
// sheets, backgrounds.
#include "headless_world.h"

#include <toolbox/quickdraw.h>

#include <string>
#include <vector>

namespace {

// Takes only activate events, leaving the others queued. Each one is paired with true for
// activation (activeFlag set) or false for deactivation, in queue order.
std::vector<std::pair<WindowRef, bool>> takeActivates() {
    std::vector<std::pair<WindowRef, bool>> seen;
    EventRecord event;
    while (GetNextEvent(activMask, &event)) seen.push_back({TbxEventWindow(&event), (event.modifiers & activeFlag) != 0});
    return seen;
}

// The rectangle starts zeroed, so an update region that is never reported reads as empty. The
// tests compare the result in global coordinates.
Rect updateBounds(WindowRef w) {
    Rect r{0, 0, 0, 0};
    GetWindowBounds(w, kWindowUpdateRgn, &r);
    return r;
}

// What the hooks saw. Hooks stay for the life of the process, so each test looks only at its own window.
struct HookCall {
    std::string hook;
    WindowRef window;
    bool whole;  // valid, with its port and its properties
};
// Collects calls from both hooks for every window disposed in the process; the tests clear it
// before the disposal they check.
std::vector<HookCall> g_hookCalls;
// The window whose first hook re-enters DisposeWindow. It is null outside the dispose test, so
// other disposals are not re-entered.
WindowRef g_disposeAgain = nullptr;

// True only when the pointer is valid, the window has a port, and property 'test'/'prop' holds 42.
// That is the value the dispose test stores, so any other window reports false.
bool isWhole(WindowRef w) {
    UInt32 value = 0;
    return IsValidWindowPtr(w) && GetWindowPort(w) != nullptr &&
           GetWindowProperty(w, 'test', 'prop', sizeof value, nullptr, &value) == noErr && value == 42;
}

// Records the call, then re-enters DisposeWindow on the targeted window. The test then expects
// exactly two calls in all, so the nested call must add no hook runs and must not spoil the outer
// disposal.
void firstDisposeHook(WindowRef w) {
    g_hookCalls.push_back({"first", w, isWhole(w)});
    if (w == g_disposeAgain) DisposeWindow(w);  // must change nothing
}
void secondDisposeHook(WindowRef w) { g_hookCalls.push_back({"second", w, isWhole(w)}); }

struct Erased {
    WindowRef window;
    Rect area;
    RGBColor corner;  // the pixel at the area's top left when the hook ran
};
// Collects erase reports for every window; erasedIn filters them and clears the list.
std::vector<Erased> g_erased;

// Reads the pixel at the erased area's top left in the window's own port. It saves and restores
// the current port, so the hook leaves the caller's drawing port as it was.
void recordErase(WindowRef w, const Rect& area) {
    CGrafPtr saved;
    GetPort(&saved);
    SetPortWindowPort(w);
    RGBColor corner{};
    GetCPixel(area.left, area.top, &corner);
    SetPort(saved);
    g_erased.push_back({w, area, corner});
}

// Clears the whole list, other windows' entries included, so each call sees only the erases since
// the previous one.
std::vector<Erased> erasedIn(WindowRef w) {
    std::vector<Erased> mine;
    for (const Erased& e : g_erased)
        if (e.window == w) mine.push_back(e);
    g_erased.clear();
    return mine;
}

}  // namespace

using WindowManager = HeadlessWorld;

TEST_F(WindowManager, DisposeHooksRunInOrderWhileTheWindowIsWhole) {
    TbxAddWindowDisposeHook(firstDisposeHook);
    TbxAddWindowDisposeHook(secondDisposeHook);
    TbxAddWindowDisposeHook(firstDisposeHook);  // again: still called once
    // A null hook must be ignored; the exact count of two below depends on it.
    TbxAddWindowDisposeHook(nullptr);
    WindowRef w = Document(50, 60, 250, 260);
    UInt32 value = 42;
    ASSERT_EQ(SetWindowProperty(w, 'test', 'prop', sizeof value, &value), noErr);
    // Hooks registered by earlier tests stay installed, so the list is cleared just before the
    // disposal under test.
    g_hookCalls.clear();
    g_disposeAgain = w;
    DisposeWindow(w);
    g_disposeAgain = nullptr;
    // Two calls: the duplicate registration, the null hook and the nested DisposeWindow add
    // nothing.
    ASSERT_EQ(g_hookCalls.size(), 2u);
    EXPECT_EQ(g_hookCalls[0].hook, "first");
    EXPECT_EQ(g_hookCalls[1].hook, "second");
    for (const HookCall& call : g_hookCalls) {
        EXPECT_EQ(call.window, w);
        EXPECT_TRUE(call.whole) << call.hook;
    }
    // The window is invalid after disposal, while every hook above still saw it whole.
    EXPECT_FALSE(IsValidWindowPtr(w));
    g_hookCalls.clear();
    DisposeWindow(w);  // gone: no hook runs
    EXPECT_TRUE(g_hookCalls.empty());
}

TEST_F(WindowManager, EraseHooksGetEveryErasedAreaAfterTheErase) {
    TbxAddWindowEraseHook(recordErase);
    // Arguments are left, top, right, bottom, so the content is 200 wide and 150 tall.
    WindowRef w = Document(100, 100, 300, 250);  // content 200 x 150, white
    SetPortWindowPort(w);
    RGBColor blue{0, 0, 0xFFFF};
    RGBForeColor(&blue);
    Rect all{0, 0, 400, 400};
    // Painting more than the content turns every pixel blue, so any pixel the hook finds white
    // must have been erased again.
    PaintRect(&all);
    // Drops the erases from creation and painting.
    g_erased.clear();

    SizeWindow(w, 260, 150, true);  // wider: the new strip on the right
    auto seen = erasedIn(w);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].area.left, 200);
    EXPECT_EQ(seen[0].area.right, 260);
    EXPECT_EQ(seen[0].area.top, 0);
    EXPECT_EQ(seen[0].area.bottom, 150);
    EXPECT_EQ(seen[0].corner.blue >> 8, 0xFF);
    // The corner was painted blue (red 0). Red now reads 0xFF, which shows the erase happened
    // before the hook ran.
    EXPECT_EQ(seen[0].corner.red >> 8, 0xFF);  // already erased to white when the hook ran

    // The width is still 260 from the previous step, and the erase happens even with the update
    // flag false.
    SizeWindow(w, 260, 180, false);  // taller: the strip at the bottom
    seen = erasedIn(w);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].area.top, 150);
    EXPECT_EQ(seen[0].area.bottom, 180);
    EXPECT_EQ(seen[0].area.right, 260);

    // Shrinking to 100 by 100 uncovers nothing.
    SizeWindow(w, 100, 100, true);  // smaller, moved, shown again: nothing erased
    MoveWindow(w, 200, 200, false);
    HideWindow(w);
    ShowWindow(w);
    EXPECT_TRUE(erasedIn(w).empty());
    // With its last argument false, the background change repaints nothing.
    EXPECT_EQ(SetThemeWindowBackground(w, kThemeBrushDialogBackgroundActive, false), noErr);
    EXPECT_TRUE(erasedIn(w).empty());

    // With its last argument true, the whole 100 by 100 content is erased to the theme brush,
    // whose red channel reads 0xEC.
    ASSERT_EQ(SetThemeWindowBackground(w, kThemeBrushDialogBackgroundActive, true), noErr);
    seen = erasedIn(w);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].area.left, 0);
    EXPECT_EQ(seen[0].area.top, 0);
    EXPECT_EQ(seen[0].area.right, 100);
    EXPECT_EQ(seen[0].area.bottom, 100);
    EXPECT_EQ(seen[0].corner.red >> 8, 0xEC);
}

TEST_F(WindowManager, AHiddenWindowShowsTheBackgroundSetBeforeItsFirstShowing) {
    // Top 60, left 60, bottom 200, right 300: content 240 wide and 140 tall, so local point (h
    // 120, v 70) lies inside it.
    Rect bounds{60, 60, 200, 300};
    WindowRef w = NewCWindow(nullptr, &bounds, reinterpret_cast<ConstStr255Param>("\x03" "New"), false, 0,
                             kFirstWindowOfClass, true, 0);
    ASSERT_NE(w, nullptr);
    // The window is set up hidden, and the brush is set before it is first shown.
    ASSERT_EQ(SetThemeWindowBackground(w, kThemeBrushDialogBackgroundActive, false), noErr);
    SetPortWindowPort(w);
    RGBColor pixel{};
    GetCPixel(120, 70, &pixel);
    EXPECT_EQ(pixel.red >> 8, 0xFF);  // a document window's content starts white
    // The first showing erases to the brush set while hidden.
    ShowWindow(w);
    GetCPixel(120, 70, &pixel);
    EXPECT_EQ(pixel.red >> 8, 0xEC);
    // Shown again later, the window keeps what was drawn in it.
    RGBColor blue{0, 0, 0xFFFF};
    RGBForeColor(&blue);
    // Top 0, left 0, bottom 140, right 240 covers exactly the whole content.
    Rect all{0, 0, 140, 240};
    PaintRect(&all);
    HideWindow(w);
    // Showing again does not erase, so the blue painted above remains.
    ShowWindow(w);
    GetCPixel(120, 70, &pixel);
    EXPECT_EQ(pixel.blue >> 8, 0xFF);
    EXPECT_EQ(pixel.red >> 8, 0x00);
    DisposeWindow(w);
}

TEST_F(WindowManager, SelectingDeactivatesTheOldFrontAndActivatesTheNew) {
    WindowRef a = Document(50, 60, 250, 260);
    WindowRef b = Document(100, 100, 300, 300);
    // Discards the activate events from creating the two windows.
    takeActivates();
    EXPECT_EQ(FrontWindow(), b);
    EXPECT_TRUE(IsWindowHilited(b));
    EXPECT_FALSE(IsWindowHilited(a));
    SelectWindow(a);
    auto seen = takeActivates();
    ASSERT_EQ(seen.size(), 2u);
    // The old front's deactivation is queued before the new front's activation.
    EXPECT_EQ(seen[0], std::make_pair(b, false));
    EXPECT_EQ(seen[1], std::make_pair(a, true));
    EXPECT_EQ(GetWindowList(), a);
    // The window list runs front to back.
    EXPECT_EQ(GetNextWindow(a), b);
    // The message of the event is the window itself (records live below 4 GB).
    EXPECT_LT(uintptr_t(a), uintptr_t(1) << 32);
    // Disposing of the front window activates the next one; no event names the disposed window.
    DisposeWindow(a);
    // The only activate event left after the dispose is b's activation.
    seen = takeActivates();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], std::make_pair(b, true));
    EXPECT_FALSE(IsValidWindowPtr(a));
}

TEST_F(WindowManager, NewlyVisibleAreasJoinTheUpdateRegion) {
    // Left, top, right, bottom: back's content spans h 50..250 and v 60..260, and front's spans h
    // 150..350 and v 160..360.
    WindowRef back = Document(50, 60, 250, 260);
    WindowRef front = Document(150, 160, 350, 360);
    // Handles the creation updates so that back starts with nothing pending.
    Drain();
    EXPECT_FALSE(IsWindowUpdatePending(back));
    // Hiding the front window uncovers (150..250, 160..260) of back's content (local: content starts at 50, 60);
    // its title bar and frame reach 22 pixels above and 1 to the left.
    HideWindow(front);
    // The result is in global coordinates: front's structure (149, 138) clipped to back's content
    // edge (250, 260).
    Rect r = updateBounds(back);
    EXPECT_EQ(r.left, 149);
    EXPECT_EQ(r.top, 138);
    EXPECT_EQ(r.right, 250);
    EXPECT_EQ(r.bottom, 260);
    // The update event comes for it; BeginUpdate makes the port's visible region that area and clears it.
    EventRecord event;
    ASSERT_TRUE(GetNextEvent(updateMask, &event));
    EXPECT_EQ(TbxEventWindow(&event), back);
    // The visible region now holds just the update area in local coordinates, so its corner is
    // (149 - 50, 138 - 60) = (99, 78).
    BeginUpdate(back);
    RgnHandle visible = NewRgn();
    GetPortVisibleRegion(GetWindowPort(back), visible);
    Rect v;
    GetRegionBounds(visible, &v);
    EXPECT_EQ(v.left, 149 - 50);
    EXPECT_EQ(v.top, 138 - 60);
    // After EndUpdate, the visible region is back's whole content, 200 wide, since nothing covers
    // it any more.
    EndUpdate(back);
    GetPortVisibleRegion(GetWindowPort(back), visible);
    GetRegionBounds(visible, &v);
    EXPECT_EQ(v.right - v.left, 200);
    DisposeRgn(visible);
    EXPECT_FALSE(IsWindowUpdatePending(back));
    // No second update event is queued for back.
    EXPECT_FALSE(GetNextEvent(updateMask, &event));
    // Showing a window gives its whole content; moving one over nothing new gives nothing to the other.
    ShowWindow(front);
    r = updateBounds(front);
    // Front's content is 200 by 200.
    EXPECT_EQ(r.right - r.left, 200);
    EXPECT_EQ(r.bottom - r.top, 200);
    // Front covers back rather than uncovering it, so back gains no update.
    EXPECT_FALSE(IsWindowUpdatePending(back));
    // Invalidating and validating by hand.
    Drain();
    // Top 10, left 10, bottom 20, right 30, in local coordinates.
    Rect part{10, 10, 20, 30};
    InvalWindowRect(back, &part);
    EXPECT_TRUE(IsWindowUpdatePending(back));
    // Validating the same rectangle empties the region again.
    ValidWindowRect(back, &part);
    EXPECT_FALSE(IsWindowUpdatePending(back));
}

TEST_F(WindowManager, FindWindowSeesTheFrontMostStructure) {
    // A covers h 50..250 and v 60..260; b covers h 200..400 and v 100..300.
    WindowRef a = Document(50, 60, 250, 260);
    WindowRef b = Document(200, 100, 400, 300);
    WindowRef found = nullptr;
    // Point takes v first: v 150, h 220 lies in both contents.
    EXPECT_EQ(FindWindow(Point{150, 220}, &found), inContent);  // in both: b is in front
    EXPECT_EQ(found, b);
    // At h 100 the point lies only in a.
    EXPECT_EQ(FindWindow(Point{150, 100}, &found), inContent);
    EXPECT_EQ(found, a);
    EXPECT_EQ(FindWindow(Point{50, 150}, &found), inDrag);  // a's title bar (v 38..60)
    EXPECT_EQ(found, a);
    // Row 5 lies in the menu bar, so no window is returned.
    EXPECT_EQ(FindWindow(Point{5, 500}, &found), inMenuBar);
    EXPECT_EQ(found, nullptr);
    // v 700, h 900 is on the screen but outside every window.
    EXPECT_EQ(FindWindow(Point{700, 900}, &found), inDesk);
    HideWindow(b);
    EXPECT_EQ(FindWindow(Point{150, 220}, &found), inContent);
    EXPECT_EQ(found, a);
    // Boxes appear only with their attributes: a plain box has no title bar at all.
    Rect r{500, 500, 600, 600};
    // A plainDBox with no close box: its structure must equal the given rectangle, with no frame
    // or title bar.
    WindowRef plain = NewCWindow(nullptr, &r, nullptr, true, plainDBox, kFirstWindowOfClass, false, 0);
    EXPECT_EQ(FindWindow(Point{501, 501}, &found), inContent);
    EXPECT_EQ(found, plain);
    Rect structure;
    GetWindowBounds(plain, kWindowStructureRgn, &structure);
    EXPECT_TRUE(EqualRect(&structure, &r));
}

TEST_F(WindowManager, BoundsOfRegionsMoveAndSize) {
    // Content is 200 wide and 150 tall at (100, 100).
    WindowRef w = Document(100, 100, 300, 250);
    Rect content, structure, port;
    GetWindowBounds(w, kWindowContentRgn, &content);
    GetWindowBounds(w, kWindowStructureRgn, &structure);
    GetWindowBounds(w, kWindowGlobalPortRgn, &port);
    EXPECT_TRUE(EqualRect(&content, &port));
    // The structure reaches 22 pixels above the content and 1 pixel left of it.
    EXPECT_EQ(structure.top, content.top - 22);
    EXPECT_EQ(structure.left, content.left - 1);
    // MoveWindow takes h then v: the content top left goes to (10, 40), and the size of 120 by 80
    // gives right 130 and bottom 120.
    MoveWindow(w, 10, 40, false);
    SizeWindow(w, 120, 80, true);
    GetWindowBounds(w, kWindowContentRgn, &content);
    EXPECT_EQ(content.left, 10);
    EXPECT_EQ(content.top, 40);
    EXPECT_EQ(content.right, 130);
    EXPECT_EQ(content.bottom, 120);
    Rect local;
    GetWindowPortBounds(w, &local);
    EXPECT_EQ(local.right - local.left, 120);
    // Local and global coordinates follow the window.
    SetPortWindowPort(w);
    // Local v 5, h 7 maps to global h 7 + 10 = 17, v 5 + 40 = 45.
    Point p{5, 7};
    LocalToGlobal(&p);
    EXPECT_EQ(p.h, 17);
    EXPECT_EQ(p.v, 45);
    // Setting the structure to top 100, left 200, bottom 300, right 400 must place it exactly
    // there.
    Rect structureTarget{100, 200, 300, 400};
    ASSERT_EQ(SetWindowBounds(w, kWindowStructureRgn, &structureTarget), noErr);
    GetWindowBounds(w, kWindowStructureRgn, &structure);
    EXPECT_TRUE(EqualRect(&structure, &structureTarget));
    // A close box region can be read but not set.
    EXPECT_EQ(SetWindowBounds(w, kWindowCloseBoxRgn, &structureTarget), errWindowRegionCodeInvalid);
    EXPECT_EQ(GetWindowBounds(nullptr, kWindowContentRgn, &structure), errInvalidWindowRef);
}

TEST_F(WindowManager, ConstrainWindowToScreen) {
    struct Case {
        const char* what;
        Rect content;
        WindowConstrainOptions options;
        Rect expectedContent;
    };
    const WindowConstrainOptions layout = kWindowConstrainMoveRegardlessOfFit | kWindowConstrainAllowPartial;
    // Each case lists its content as top, left, bottom, right. Expected values follow a frame 1
    // pixel wide and 22 pixels tall above the content on a 1024-wide screen. For example, content
    // right 1023 puts the structure right at 1024. Content top 42 puts the structure top at 20.
    // Content left 1 puts the structure at the left edge. The 1200-wide content fits only when
    // resizing is allowed, giving content 1..1023.
    const Case cases[] = {
        {"wholly off to the right comes fully on", {100, 2000, 300, 2200}, layout, {100, 823, 300, 1023}},
        {"partly on stays with AllowPartial", {100, 900, 300, 1100}, layout, {100, 900, 300, 1100}},
        {"partly on moves fully on without it", {100, 900, 300, 1100}, kWindowConstrainStandardOptions, {100, 823, 300, 1023}},
        {"above the menu bar comes down", {5, 100, 105, 300}, layout, {42, 100, 142, 300}},
        {"far up and left", {-900, -900, -700, -700}, layout, {42, 1, 242, 201}},
        {"too wide: moved to the left edge", {100, 300, 200, 1500}, kWindowConstrainMoveRegardlessOfFit, {100, 1, 200, 1201}},
        {"too wide, not regardless: stays", {100, 300, 200, 1500}, 0, {100, 300, 200, 1500}},
        {"may resize to fit", {100, 300, 200, 1500}, kWindowConstrainMayResize, {100, 1, 200, 1023}},
    };
    // Each case makes, constrains and disposes its own window, so the cases do not affect one
    // another.
    for (const Case& c : cases) {
        WindowRef w = Document(c.content.left, c.content.top, c.content.right, c.content.bottom);
        Rect out;
        ASSERT_EQ(ConstrainWindowToScreen(w, kWindowStructureRgn, c.options, nullptr, &out), noErr) << c.what;
        Rect content;
        GetWindowBounds(w, kWindowContentRgn, &content);
        EXPECT_TRUE(EqualRect(&content, &c.expectedContent))
            << c.what << ": " << content.left << "," << content.top << "," << content.right << "," << content.bottom;
        Rect structure;
        GetWindowBounds(w, kWindowStructureRgn, &structure);
        // The returned rectangle is the structure the window now has.
        EXPECT_TRUE(EqualRect(&structure, &out)) << c.what;
        DisposeWindow(w);
    }
    // CalcOnly computes without moving.
    WindowRef w = Document(2000, 100, 2200, 300);
    Rect out;
    // The last argument still receives the computed structure, right edge 1024, while the window
    // stays at left 2000.
    ConstrainWindowToScreen(w, kWindowStructureRgn, kWindowConstrainCalcOnly, nullptr, &out);
    Rect content;
    GetWindowBounds(w, kWindowContentRgn, &content);
    EXPECT_EQ(content.left, 2000);
    EXPECT_EQ(out.right, 1024);
}

TEST_F(WindowManager, PropertiesRefConKindAndTitles) {
    WindowRef w = Document(100, 100, 200, 200);
    UInt32 size = 0;
    EXPECT_EQ(GetWindowPropertySize(w, 'PCxp', 0, &size), errWindowPropertyNotFound);
    const char record[] = "thirteen handlers";
    // sizeof counts the terminating zero, so 18 bytes are stored.
    ASSERT_EQ(SetWindowProperty(w, 'PCxp', 0, sizeof record, record), noErr);
    short block = 0x1234;
    // Tag 1 is a separate entry under the same creator.
    ASSERT_EQ(SetWindowProperty(w, 'PCxp', 1, sizeof block, &block), noErr);
    ASSERT_EQ(GetWindowPropertySize(w, 'PCxp', 0, &size), noErr);
    EXPECT_EQ(size, sizeof record);
    char back[sizeof record] = {};
    ASSERT_EQ(GetWindowProperty(w, 'PCxp', 0, sizeof back, &size, back), noErr);
    EXPECT_STREQ(back, record);
    char small[4];
    EXPECT_NE(GetWindowProperty(w, 'PCxp', 0, sizeof small, &size, small), noErr);  // too small: nothing copied
    // A different creator code is a different property.
    EXPECT_EQ(GetWindowProperty(w, 'PCxq', 0, sizeof back, &size, back), errWindowPropertyNotFound);
    EXPECT_EQ(RemoveWindowProperty(w, 'PCxp', 1), noErr);
    // Removing an entry a second time reports it missing.
    EXPECT_EQ(RemoveWindowProperty(w, 'PCxp', 1), errWindowPropertyNotFound);
    SetWRefCon(w, 0x7654321);
    EXPECT_EQ(GetWRefCon(w), 0x7654321);
    EXPECT_EQ(GetWindowKind(w), kApplicationWindowKind);
    SetWindowKind(w, 5);
    EXPECT_EQ(GetWindowKind(w), 5);
    // The title bytes must come back unchanged; the length byte 5 covers all five characters.
    SetWTitle(w, reinterpret_cast<const unsigned char*>("\x05" "Caf\x8E!"));
    Str255 title;
    GetWTitle(w, title);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(title + 1), title[0]), "Caf\x8E!");
    EXPECT_EQ(GetWindowFromPort(GetWindowPort(w)), w);
    // A null window reads a refCon of 0.
    EXPECT_EQ(GetWRefCon(nullptr), 0);
}

TEST_F(WindowManager, ThemeBackgroundsAndSheets) {
    WindowRef w = Document(100, 100, 400, 300);
    // With true, the content is erased to the brush now and also marked for update.
    ASSERT_EQ(SetThemeWindowBackground(w, kThemeBrushDialogBackgroundActive, true), noErr);
    RGBColor back;
    GetPortBackColor(GetWindowPort(w), &back);
    EXPECT_EQ(back.red, 0xECEC);
    SetPortWindowPort(w);
    RGBColor pixel;
    GetCPixel(10, 10, &pixel);
    EXPECT_EQ(pixel.red >> 8, 0xEC);
    EXPECT_TRUE(IsWindowUpdatePending(w));
    // An unknown brush number is refused.
    EXPECT_EQ(SetThemeWindowBackground(w, 999, false), paramErr);

    // Top 0, left 0, bottom 60, right 100: a sheet 100 wide.
    Rect sheetBounds{0, 0, 60, 100};
    WindowRef sheet = nullptr;
    ASSERT_EQ(CreateNewWindow(kSheetWindowClass, kWindowNoAttributes, &sheetBounds, &sheet), noErr);
    EXPECT_FALSE(IsWindowVisible(sheet));
    WindowRef parent = nullptr;
    // A sheet that has not been shown has no parent.
    EXPECT_EQ(GetSheetWindowParent(sheet, &parent), errInvalidWindowRef);
    // The arguments are swapped, so the first is not a sheet.
    EXPECT_EQ(ShowSheetWindow(w, sheet), paramErr);  // not a sheet
    ASSERT_EQ(ShowSheetWindow(sheet, w), noErr);
    EXPECT_TRUE(IsWindowVisible(sheet));
    ASSERT_EQ(GetSheetWindowParent(sheet, &parent), noErr);
    EXPECT_EQ(parent, w);
    EXPECT_EQ(FrontWindow(), sheet);
    Rect structure;
    GetWindowBounds(sheet, kWindowStructureRgn, &structure);
    EXPECT_EQ(structure.top, 100);                 // right under the parent's title bar
    // The parent content spans h 100..400. Centring the 100-wide sheet gives content left 200, and
    // the 1-pixel frame puts the structure at 199.
    EXPECT_EQ(structure.left, 100 + (300 - 100) / 2 - 1);
    // The parent moves, the sheet goes with it; selecting the parent keeps the sheet in front.
    MoveWindow(w, 200, 150, false);
    GetWindowBounds(sheet, kWindowStructureRgn, &structure);
    // The parent's content top moved to 150, and the sheet's top followed.
    EXPECT_EQ(structure.top, 150);
    WindowRef other = Document(600, 400, 700, 500);
    // Other is in front, so selecting the parent must bring the parent and its sheet ahead of it,
    // with the sheet first.
    SelectWindow(w);
    EXPECT_EQ(FrontWindow(), sheet);
    EXPECT_EQ(GetNextWindow(sheet), w);
    ASSERT_EQ(HideSheetWindow(sheet), noErr);
    EXPECT_EQ(FrontWindow(), w);
    // Hiding detaches the sheet from its parent.
    EXPECT_EQ(GetSheetWindowParent(sheet, &parent), errInvalidWindowRef);
    (void)other;
}

TEST_F(WindowManager, CreationRefusesWhatCannotBeAWindow) {
    // Top and bottom are both 100, so there is no height.
    Rect empty{100, 100, 100, 200};
    WindowRef w = nullptr;
    EXPECT_EQ(CreateNewWindow(kDocumentWindowClass, 0, &empty, &w), paramErr);
    EXPECT_EQ(w, nullptr);
    Rect ok{100, 100, 200, 200};
    // 77 names no window class.
    EXPECT_EQ(CreateNewWindow(77, 0, &ok, &w), errUnrecognizedWindowClass);
    EXPECT_EQ(NewCWindow(nullptr, &empty, nullptr, true, documentProc, kFirstWindowOfClass, false, 0), nullptr);
    // Operations on a disposed window do nothing.
    ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, kWindowStandardDocumentAttributes, &ok, &w), noErr);
    // Every call below uses the stale reference and must be ignored; the list ends empty.
    DisposeWindow(w);
    ShowWindow(w);
    SelectWindow(w);
    DisposeWindow(w);
    EXPECT_EQ(FrontWindow(), nullptr);
}
