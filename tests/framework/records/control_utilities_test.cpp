// Control utilities, in process on a headless screen: the editor makes controls from 'CNTL' resources under
// their control IDs; the installer highlights and blinks buttons on the screen and converts global points.
#include "framework/control_utilities.h"
#include "tests/framework/records/headless_screen.h"

#include <toolbox/display.h>
#include <toolbox/quickdraw.h>

#if VELKORA_VARIANT_EDITOR

// Editor fixture. It opens the editor's resource file around each test so that Create_Control can
// load 'CNTL' 205, and it closes the file before the base class disposes the windows.
class ControlUtilities : public HeadlessScreen {
protected:
    void SetUp() override {
        HeadlessScreen::SetUp();
        ASSERT_EQ(TbxOpenResFileAtPath(FWTEST_EDITOR_RSRC, fsRdPerm, &resources_), noErr);  // 'CNTL' 205
    }
    void TearDown() override {
        CloseResFile(resources_);
        HeadlessScreen::TearDown();
    }
    ResFileRefNum resources_ = 0;
};

TEST_F(ControlUtilities, CreateControlMakesTheResourceControlUnderItsId) {
    WindowRef window = Document();
    ControlRef control = nullptr;
    // On success Create_Control returns 0 and hands the control out through its last argument. The
    // control's ID is the resource ID with signature 0, and Find_Control_Byid finds it again by
    // that ID.
    ASSERT_EQ(Create_Control(window, 205, &control), 0);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(GetControlOwner(control), window);
    ControlID id{};
    ASSERT_EQ(GetControlID(control, &id), noErr);
    EXPECT_EQ(id.signature, 0u);
    EXPECT_EQ(id.id, 205);
    EXPECT_EQ(Find_Control_Byid(window, 205), control);
    Rect bounds;
    GetControlBounds(control, &bounds);
    // Left 20 and bottom 80 come from the 'CNTL' resource itself, not from the window or the call.
    EXPECT_EQ(bounds.left, 20);
    EXPECT_EQ(bounds.bottom, 80) << "the resource's bounds";
}

TEST_F(ControlUtilities, CreateControlRefusesAMissingWindowOutOrResource) {
    WindowRef window = Document();
    ControlRef control = nullptr;
    // A null window or a null out pointer gives 10016, and a resource that is not there gives
    // 10020. The out control stays null throughout.
    EXPECT_EQ(Create_Control(nullptr, 205, &control), 10016);
    EXPECT_EQ(Create_Control(window, 205, nullptr), 10016);
    EXPECT_EQ(Create_Control(window, 999, &control), 10020);
    EXPECT_EQ(control, nullptr) << "nothing is handed out on failure";
}

#elif VELKORA_VARIANT_INSTALLER

namespace {

// Reads one 32-bit pixel of the composited screen at a global point: v rows of row bytes down from
// the base address, then h pixels across. The point must lie on the screen.
UInt32 screenPixel(Point global) {
    PixMapHandle map = GetGWorldPixMap(TbxScreenWorld());
    const UInt8* base = reinterpret_cast<const UInt8*>(GetPixBaseAddr(map));
    return reinterpret_cast<const UInt32*>(base + long(global.v) * GetPixRowBytes(map))[global.h];
}

}  // namespace

// Installer fixture. It makes a document with one push button and records the pixel at inside_
// after a screen update. Tests then compare that pixel with resting_ to tell a pressed button from
// a released one.
class ControlUtilities : public HeadlessScreen {
protected:
    void SetUp() override {
        HeadlessScreen::SetUp();
        window_ = Document();
        // Local bounds are top 20, left 20, bottom 40, right 100. inside_ is 30 down and 24 across
        // from the content's corner, which is within these bounds and converted to global
        // coordinates.
        Rect bounds{20, 20, 40, 100};
        button_ = NewControl(window_, &bounds, reinterpret_cast<const unsigned char*>("\x02" "OK"), true, 0, 0, 1,
                             pushButProc, 0);
        ASSERT_NE(button_, nullptr);
        Rect content;
        GetWindowBounds(window_, kWindowContentRgn, &content);
        inside_ = Point{short(content.top + 30), short(content.left + 24)};  // inside the button, off its title
        TbxUpdateScreen();
        resting_ = screenPixel(inside_);
    }
    // Clears any hook still installed, so that later composites never call a lambda whose captured
    // locals are gone.
    void TearDown() override {
        TbxSetOverlayDrawHook({});
        HeadlessScreen::TearDown();
    }
    // What the screen showed while the action ran: how often it was composited, and whether (with the pixel
    // inside button_ at that moment) the control was shown pressed.
    struct Shown {
        int composites = 0;
        bool pressed = false;
        UInt32 pixel = 0;
    };
    // Installs an overlay hook that runs at every composite. The hook counts each composite and
    // samples inside_ whenever control is highlighted as the button part. Watch then runs action
    // and removes the hook before returning, because the hook holds shown by reference.
    template <typename Action>
    Shown Watch(ControlRef control, Action action) {
        Shown shown;
        TbxSetOverlayDrawHook([&](GWorldPtr) {
            ++shown.composites;
            if (GetControlHilite(control) == kControlButtonPart) {
                shown.pressed = true;
                shown.pixel = screenPixel(inside_);
            }
        });
        action();
        TbxSetOverlayDrawHook({});
        return shown;
    }
    WindowRef window_ = nullptr;
    ControlRef button_ = nullptr;
    Point inside_{};
    UInt32 resting_ = 0;
};

TEST_F(ControlUtilities, HiliteControlDrawsThePartAndFlushesItAtOnce) {
    // Hilite_Control draws and flushes at once: the window's port buffer is clean right after the
    // call. The screen pixel changes only once TbxUpdateScreen composites.
    Hilite_Control(button_, kControlButtonPart);
    EXPECT_EQ(GetControlHilite(button_), kControlButtonPart);
    EXPECT_FALSE(QDIsPortBufferDirty(GetWindowPort(window_))) << "the window's drawing went to the screen";
    TbxUpdateScreen();
    EXPECT_NE(screenPixel(inside_), resting_);
    Hilite_Control(button_, kControlNoPart);
    EXPECT_EQ(GetControlHilite(button_), kControlNoPart);
    TbxUpdateScreen();
    EXPECT_EQ(screenPixel(inside_), resting_);
    Hilite_Control(nullptr, kControlButtonPart);  // nothing happens
}

TEST_F(ControlUtilities, BlinkShowsTheButtonPressedOnTheScreenThenReleased) {
    // The blink must be seen pressed in at least one composite and must end at no part, back to
    // the resting pixel.
    Shown shown = Watch(button_, [&] { Blink_Control(button_); });
    EXPECT_TRUE(shown.pressed) << "the screen was composited while the button was pressed";
    EXPECT_NE(shown.pixel, resting_);
    EXPECT_EQ(GetControlHilite(button_), kControlNoPart);
    TbxUpdateScreen();
    EXPECT_EQ(screenPixel(inside_), resting_);

    // An inactive button blinks without becoming active.
    DeactivateControl(button_);
    // The control stays at the inactive part through the blink.
    Blink_Control(button_);
    EXPECT_EQ(GetControlHilite(button_), kControlInactivePart);
}

TEST_F(ControlUtilities, BlinkDialogitemBlinksTheItemsControlOnly) {
    ResFileRefNum resources = 0;
    ASSERT_EQ(TbxOpenResFileAtPath(FWTEST_INSTALLER_RSRC, fsRdPerm, &resources), noErr);
    // Dialog 129 comes from the installer's resources and is placed in front of all windows. The
    // file is closed as soon as the dialog is made.
    DialogRef dialog = GetNewDialog(129, nullptr, reinterpret_cast<WindowRef>(-1));
    CloseResFile(resources);
    ASSERT_NE(dialog, nullptr);
    ShowWindow(GetDialogWindow(dialog));
    ControlRef ok = nullptr;
    ASSERT_EQ(GetDialogItemAsControl(dialog, 1, &ok), noErr);
    EXPECT_TRUE(Watch(ok, [&] { Blink_Dialogitem(dialog, 1); }).pressed);
    EXPECT_EQ(GetControlHilite(ok), kControlNoPart);

    // An item that does not exist, or no dialog: nothing blinks (no press is shown, no delay is spent showing one).
    Shown none = Watch(ok, [&] {
        Blink_Dialogitem(dialog, 99);
        Blink_Dialogitem(nullptr, 1);
    });
    // Zero composites means neither call highlighted or flushed anything.
    EXPECT_EQ(none.composites, 0);
    DisposeDialog(dialog);
}

TEST_F(ControlUtilities, GlobalToLocalPointUsesTheWindowsPortWhateverTheCurrentPort) {
    Rect content;
    GetWindowBounds(window_, kWindowContentRgn, &content);
    WindowRef other = Document("\x05" "Other");
    MoveWindow(other, 300, 250, false);
    SetPortWindowPort(other);
    Point point{short(content.top + 7), short(content.left + 11)};
    // The conversion uses window_'s port even though other is the current port. A point 7 down and
    // 11 across from window_'s content corner comes out as (7, 11).
    Global_To_Local_Point(window_, &point);
    EXPECT_EQ(point.v, 7);
    EXPECT_EQ(point.h, 11);

    // Moving the content's top-left to h 200, v 150 makes global (160, 230) local (10, 30).
    MoveWindow(window_, 200, 150, false);
    point = Point{160, 230};
    Global_To_Local_Point(window_, &point);
    EXPECT_EQ(point.v, 10);
    EXPECT_EQ(point.h, 30);

    // A null window leaves the point as it was, and a null point is ignored.
    Global_To_Local_Point(nullptr, &point);
    EXPECT_EQ(point.v, 10) << "no window: unchanged";
    Global_To_Local_Point(window_, nullptr);  // nothing happens
}

#endif
