// Custom control definitions (procedure pointers with the classic messages and a creation collection made by a
// conversion procedure), user panes, embedding and the keyboard focus, in this process on a headless display.
#include "test_resources_suite.h"

#include <toolbox/cf_string.h>
#include <toolbox/controls.h>
#include <toolbox/events.h>
#include <toolbox/resources.h>
#include <toolbox/root.h>
#include <toolbox/windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

struct Message {
    SInt16 variant;
    ControlDefProcMessage message;
    SInt32 param;
};
std::vector<Message> g_messages;
SInt32 g_focusAnswer = 10;

// A definition like the editor's key controls: one part 10, focus on part 10, features 0x104.
SInt32 Definition(SInt16 variant, ControlRef control, ControlDefProcMessage message, SInt32 param) {
    g_messages.push_back(Message{variant, message, param});
    switch (message) {
    case testCntl: {
        Point p{SInt16(param >> 16), SInt16(param & 0xFFFF)};
        Rect bounds;
        GetControlBounds(control, &bounds);
        return PtInRect(p, &bounds) ? 10 : 0;
    }
    case calcCntlRgn: {
        Rect bounds;
        GetControlBounds(control, &bounds);
        RectRgn(static_cast<RgnHandle>(TbxControlMessageParam(param)), &bounds);
        return 0;
    }
    case kControlMsgFocus: return param == 10 || param == -1 ? g_focusAnswer : 0;
    case kControlMsgGetFeatures: return 0x104;
    case kControlMsgTestNewMsgSupport: return kControlSupportsNewMessages;
    default: return 0;
    }
}

OSStatus Convert(const Rect*, SInt16 value, Boolean, SInt16 max, SInt16, SInt16, SInt32, ConstStr255Param, Collection collection) {
    SInt32 v = value, m = max > value ? max : value;
    OSStatus err = AddCollectionItem(collection, 'valu', 0, 4, &v);
    if (err == noErr) err = AddCollectionItem(collection, 'max ', 0, 4, &m);
    return err;
}

int g_paneDraws = 0;
std::vector<bool> g_paneActivations;
void PaneDraw(ControlRef, SInt16) { ++g_paneDraws; }
void PaneActivate(ControlRef, Boolean active) { g_paneActivations.push_back(active); }

// A pane that paints its bounds red, to see whether it is on the screen after the Window Manager erased.
void PaneDrawRed(ControlRef pane, SInt16) {
    ++g_paneDraws;
    Rect bounds;
    GetControlBounds(pane, &bounds);
    RGBColor red{0xFFFF, 0, 0};
    RGBForeColor(&red);
    PaintRect(&bounds);
}

RGBColor PixelOf(WindowRef window, short h, short v) {
    SetPortWindowPort(window);
    RGBColor colour{};
    GetCPixel(h, v, &colour);
    return colour;
}

bool IsRed(const RGBColor& c) { return c.red >> 8 == 0xFF && c.green >> 8 == 0 && c.blue >> 8 == 0; }

bool Received(ControlDefProcMessage message) {
    for (const Message& m : g_messages)
        if (m.message == message) return true;
    return false;
}

class ControlDefinitionTest : public TestResourcesSuite {
protected:
    static void SetUpTestSuite() {
        TestResourcesSuite::SetUpTestSuite();
        ControlDefSpec spec{};
        spec.defType = kControlDefProcPtr;
        spec.u.defProc = Definition;
        ASSERT_EQ(RegisterControlDefinition(128, &spec, Convert), noErr);
    }
    void SetUp() override {
        Rect bounds{60, 60, 260, 360};
        window_ = NewCWindow(nullptr, &bounds, reinterpret_cast<ConstStr255Param>("\x04Keys"), true, 4,
                             kFirstWindowOfClass, false, 0);
        ASSERT_NE(window_, nullptr);
        g_messages.clear();
    }
    void TearDown() override { DisposeWindow(window_); }
    // A default button at {100, 100, 120, 180}, drawn with its ring; null when it could not be made.
    ControlRef DefaultButton() {
        Rect bounds{100, 100, 120, 180};
        ControlRef button = nullptr;
        Boolean yes = true;
        if (CreatePushButtonControl(window_, &bounds, CFSTR("Continue"), &button) != noErr ||
            SetControlData(button, 0, kControlPushButtonDefaultTag, sizeof yes, &yes) != noErr)
            return nullptr;
        Draw1Control(button);
        return button;
    }
    WindowRef window_ = nullptr;
};

TEST_F(ControlDefinitionTest, ResourceControlGetsTheCollectionsValuesAndTheClassicMessages) {
    ControlRef key = GetNewControl(150, window_);
    ASSERT_NE(key, nullptr);
    EXPECT_TRUE(Received(initCntl));
    EXPECT_EQ(GetControlValue(key), 300);  // not clamped to the resource's maximum 0
    EXPECT_EQ(GetControlMaximum(key), 300);
    EXPECT_EQ(GetControlVariant(key), 1);
    Rect bounds;
    GetControlBounds(key, &bounds);
    EXPECT_TRUE(EmptyRect(&bounds));  // the resource's bounds are not passed on
    Str255 title;
    GetControlTitle(key, title);
    EXPECT_EQ(title[0], 0);
    for (const Message& m : g_messages) EXPECT_EQ(m.variant, 1);

    SizeControl(key, 40, 30);
    MoveControl(key, 100, 50);
    GetControlBounds(key, &bounds);
    EXPECT_EQ(bounds.left, 100);
    EXPECT_EQ(bounds.bottom, 80);
    g_messages.clear();
    Draw1Control(key);
    EXPECT_TRUE(Received(drawCntl));
    EXPECT_EQ(TestControl(key, Point{60, 110}), 10);
    EXPECT_EQ(TestControl(key, Point{10, 10}), 0);
    ControlPartCode part = 0;
    EXPECT_EQ(FindControlUnderMouse(Point{60, 110}, window_, &part), key);
    EXPECT_EQ(part, 10);

    // Hidden and inactive controls are neither drawn nor hit.
    HideControl(key);
    g_messages.clear();
    Draw1Control(key);
    EXPECT_FALSE(Received(drawCntl));
    EXPECT_EQ(TestControl(key, Point{60, 110}), 0);
    ShowControl(key);
    DeactivateControl(key);
    EXPECT_EQ(GetControlHilite(key), kControlInactivePart);
    EXPECT_FALSE(IsControlActive(key));
    ActivateControl(key);
    HiliteControl(key, 10);
    EXPECT_EQ(GetControlHilite(key), 10);
}

TEST_F(ControlDefinitionTest, KeyboardFocusGoesThroughTheFocusMessage) {
    ControlRef key = GetNewControl(150, window_);
    ASSERT_NE(key, nullptr);
    UInt32 features = 0;
    ASSERT_EQ(GetControlFeatures(key, &features), noErr);
    EXPECT_EQ(features, 0x104u);
    ControlRef focus = reinterpret_cast<ControlRef>(1);
    EXPECT_EQ(GetKeyboardFocus(window_, &focus), noErr);
    EXPECT_EQ(focus, nullptr);
    g_messages.clear();
    ASSERT_EQ(SetKeyboardFocus(window_, key, 10), noErr);
    ASSERT_FALSE(g_messages.empty());
    EXPECT_EQ(g_messages.back().message, kControlMsgFocus);
    EXPECT_EQ(g_messages.back().param, 10);
    EXPECT_EQ(GetKeyboardFocus(window_, &focus), noErr);
    EXPECT_EQ(focus, key);
    ASSERT_EQ(ClearKeyboardFocus(window_), noErr);
    EXPECT_EQ(g_messages.back().message, kControlMsgFocus);
    EXPECT_EQ(g_messages.back().param, kControlFocusNoPart);
    GetKeyboardFocus(window_, &focus);
    EXPECT_EQ(focus, nullptr);
    // A definition that refuses the part keeps the focus away.
    g_focusAnswer = 0;
    EXPECT_EQ(SetKeyboardFocus(window_, key, 10), errCouldntSetFocus);
    g_focusAnswer = 10;
    GetKeyboardFocus(window_, &focus);
    EXPECT_EQ(focus, nullptr);
    // A window without controls has no focus to read.
    Rect bounds{300, 300, 400, 400};
    WindowRef bare = NewCWindow(nullptr, &bounds, reinterpret_cast<ConstStr255Param>("\x00"), false, 4,
                                kFirstWindowOfClass, false, 0);
    EXPECT_EQ(GetKeyboardFocus(bare, &focus), errNoRootControl);
    DisposeWindow(bare);
}

TEST_F(ControlDefinitionTest, UserPaneEmbedsDrawsAndHidesItsChildren) {
    ControlRef root = nullptr;
    ASSERT_EQ(CreateRootControl(window_, &root), noErr);
    EXPECT_EQ(CreateRootControl(window_, &root), errRootAlreadyExists);
    Rect paneBounds{10, 10, 150, 250};
    ControlRef pane = nullptr;
    ASSERT_EQ(CreateUserPaneControl(window_, &paneBounds, kControlSupportsEmbedding | kControlWantsActivate, &pane), noErr);
    ControlUserPaneDrawUPP draw = PaneDraw;
    ControlUserPaneActivateUPP activate = PaneActivate;
    ASSERT_EQ(SetControlData(pane, 0, kControlUserPaneDrawProcTag, sizeof draw, &draw), noErr);
    ASSERT_EQ(SetControlData(pane, 0, kControlUserPaneActivateProcTag, sizeof activate, &activate), noErr);
    EXPECT_EQ(SetControlData(pane, 0, kControlUserPaneDrawProcTag, 3, &draw), errDataSizeMismatch);
    ControlUserPaneDrawUPP readBack = nullptr;
    ASSERT_EQ(GetControlData(pane, 0, kControlUserPaneDrawProcTag, sizeof readBack, &readBack, nullptr), noErr);
    EXPECT_EQ(readBack, draw);

    ControlRef key = GetNewControl(150, window_);
    ASSERT_EQ(EmbedControl(key, pane), noErr);
    EXPECT_EQ(EmbedControl(pane, key), errControlIsNotEmbedder);
    ControlRef parent = nullptr;
    ASSERT_EQ(GetSuperControl(key, &parent), noErr);
    EXPECT_EQ(parent, pane);
    UInt16 count = 0;
    ASSERT_EQ(CountSubControls(pane, &count), noErr);
    EXPECT_EQ(count, 1);
    ControlRef child = nullptr;
    ASSERT_EQ(GetIndexedSubControl(pane, 1, &child), noErr);
    EXPECT_EQ(child, key);

    g_paneDraws = 0;
    g_messages.clear();
    Draw1Control(pane);
    EXPECT_EQ(g_paneDraws, 1);
    EXPECT_TRUE(Received(drawCntl));  // the embedded key is drawn with its pane
    ControlID id{0, 21400};
    SetControlID(pane, &id);
    ControlRef found = nullptr;
    ASSERT_EQ(GetControlByID(window_, &id, &found), noErr);
    EXPECT_EQ(found, pane);
    ASSERT_EQ(SetControlVisibility(pane, false, true), noErr);
    EXPECT_FALSE(IsControlVisible(key));
    ASSERT_EQ(SetControlVisibility(pane, true, true), noErr);
    EXPECT_TRUE(IsControlVisible(key));
    g_paneActivations.clear();
    DeactivateControl(pane);
    EXPECT_EQ(g_paneActivations, std::vector<bool>{false});
    EXPECT_EQ(GetControlHilite(key), kControlInactivePart);
    ActivateControl(root);
    EXPECT_EQ(GetControlHilite(key), kControlInactivePart);  // its pane is still inactive
    ActivateControl(pane);
    EXPECT_TRUE(IsControlActive(key));
    DisposeControl(pane);
    EXPECT_EQ(GetControlByID(window_, &id, &found), errUnknownControl);
}

TEST_F(ControlDefinitionTest, DisposingOfTheWindowFreesItsControlsAtOnce) {
    Rect bounds{300, 300, 400, 400};
    WindowRef doomed = NewCWindow(nullptr, &bounds, reinterpret_cast<ConstStr255Param>("\x00"), true, 4,
                                  kFirstWindowOfClass, false, 0);
    ASSERT_NE(doomed, nullptr);
    ControlRef root = nullptr;
    ASSERT_EQ(CreateRootControl(doomed, &root), noErr);
    Rect paneBounds{0, 0, 80, 80};
    ControlRef pane = nullptr;
    ASSERT_EQ(CreateUserPaneControl(doomed, &paneBounds, kControlSupportsEmbedding, &pane), noErr);
    ControlRef key = GetNewControl(150, doomed);
    ASSERT_NE(key, nullptr);
    ASSERT_EQ(EmbedControl(key, pane), noErr);
    g_messages.clear();
    DisposeWindow(doomed);
    // The embedded custom control got its dispose message during DisposeWindow, with no later call needed.
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(g_messages[0].message, dispCntl);
    EXPECT_EQ(GetControlOwner(key), nullptr);
    EXPECT_EQ(GetControlOwner(pane), nullptr);
    // The fixture's window keeps its own controls.
    ControlRef mine = GetNewControl(150, window_);
    ASSERT_NE(mine, nullptr);
    DisposeWindow(doomed);  // a second dispose of the gone window does nothing
    EXPECT_EQ(GetControlOwner(mine), window_);
    ControlRef focus = nullptr;
    EXPECT_EQ(GetKeyboardFocus(doomed, &focus), errNoRootControl);
}

TEST_F(ControlDefinitionTest, ControlsAreDrawnAgainWhereTheWindowManagerErases) {
    // The window is 300 x 200; the pane starts beyond its right edge and appears when the window grows.
    Rect paneBounds{150, 320, 180, 380};
    ControlRef pane = nullptr;
    ASSERT_EQ(CreateUserPaneControl(window_, &paneBounds, 0, &pane), noErr);
    ControlUserPaneDrawUPP draw = PaneDrawRed;
    ASSERT_EQ(SetControlData(pane, 0, kControlUserPaneDrawProcTag, sizeof draw, &draw), noErr);
    SizeWindow(window_, 400, 200, true);
    EXPECT_TRUE(IsRed(PixelOf(window_, 350, 165)));
    EXPECT_FALSE(IsRed(PixelOf(window_, 310, 165)));  // the pane is drawn only where it is
    // A new theme background with update erases everything: the pane comes back on the grey.
    ASSERT_EQ(SetThemeWindowBackground(window_, kThemeBrushDialogBackgroundActive, true), noErr);
    EXPECT_TRUE(IsRed(PixelOf(window_, 350, 165)));
    EXPECT_EQ(PixelOf(window_, 310, 165).red >> 8, 0xEC);
    // Growing downwards: a pane below the old bottom edge.
    Rect lowBounds{210, 20, 230, 60};
    ControlRef low = nullptr;
    ASSERT_EQ(CreateUserPaneControl(window_, &lowBounds, 0, &low), noErr);
    ASSERT_EQ(SetControlData(low, 0, kControlUserPaneDrawProcTag, sizeof draw, &draw), noErr);
    SizeWindow(window_, 400, 260, true);
    EXPECT_TRUE(IsRed(PixelOf(window_, 40, 220)));
    // A hidden control stays erased.
    SetControlVisibility(low, false, false);
    SizeWindow(window_, 400, 200, true);
    SizeWindow(window_, 400, 260, true);
    EXPECT_EQ(PixelOf(window_, 40, 220).red >> 8, 0xEC);
}

// Controls made and changed in a window nobody has seen yet are drawn once, when it is first shown (a window's
// first showing erases its content); a sheet, which keeps what was drawn into it, gets its controls then too. A
// window shown once and hidden again keeps drawing them, for when it is shown again.
TEST_F(ControlDefinitionTest, AWindowNeverShownDrawsItsControlsWhenItIsFirstShown) {
    ControlUserPaneDrawUPP draw = PaneDrawRed;
    auto redPane = [&draw](WindowRef window, Rect bounds) {
        ControlRef pane = nullptr;
        if (CreateUserPaneControl(window, &bounds, 0, &pane) != noErr ||
            SetControlData(pane, 0, kControlUserPaneDrawProcTag, sizeof draw, &draw) != noErr)
            return static_cast<ControlRef>(nullptr);
        return pane;
    };
    Rect bounds{300, 300, 400, 500};
    WindowRef window = NewCWindow(nullptr, &bounds, reinterpret_cast<ConstStr255Param>("\x00"), false, 4,
                                  kFirstWindowOfClass, false, 0);
    ASSERT_NE(window, nullptr);
    g_paneDraws = 0;
    ControlRef pane = redPane(window, Rect{10, 10, 30, 40});
    ASSERT_NE(pane, nullptr);
    Draw1Control(pane);
    MoveControl(pane, 20, 10);
    DrawControls(window);
    EXPECT_EQ(g_paneDraws, 0) << "drawn into a window never shown";
    ShowWindow(window);
    EXPECT_EQ(g_paneDraws, 1);
    EXPECT_TRUE(IsRed(PixelOf(window, 25, 15)));
    EXPECT_FALSE(IsRed(PixelOf(window, 15, 15)));

    HideWindow(window);
    MoveControl(pane, 60, 10);
    ShowWindow(window);
    EXPECT_TRUE(IsRed(PixelOf(window, 65, 15))) << "moved while hidden, after it had been shown";
    EXPECT_FALSE(IsRed(PixelOf(window, 25, 15)));
    DisposeWindow(window);

    Rect sheetBounds{0, 0, 80, 160};
    WindowRef sheet = nullptr;
    ASSERT_EQ(CreateNewWindow(kSheetWindowClass, kWindowNoAttributes, &sheetBounds, &sheet), noErr);
    g_paneDraws = 0;
    ASSERT_NE(redPane(sheet, Rect{10, 10, 30, 40}), nullptr);
    EXPECT_EQ(g_paneDraws, 0);
    ASSERT_EQ(ShowSheetWindow(sheet, window_), noErr);
    EXPECT_EQ(g_paneDraws, 1);
    EXPECT_TRUE(IsRed(PixelOf(sheet, 15, 15)));
    HideSheetWindow(sheet);
    DisposeWindow(sheet);
}

// A window's activation reaches its controls' activate handlers each time, but only a change of their state is
// drawn: activating what is active already draws nothing.
TEST_F(ControlDefinitionTest, ActivatingWhatIsActiveCallsTheHandlersAndDrawsNothing) {
    ControlRef root = nullptr;
    ASSERT_EQ(CreateRootControl(window_, &root), noErr);
    Rect bounds{10, 10, 30, 40};
    ControlRef pane = nullptr;
    ASSERT_EQ(CreateUserPaneControl(window_, &bounds, kControlWantsActivate, &pane), noErr);
    ControlUserPaneDrawUPP draw = PaneDrawRed;
    ControlUserPaneActivateUPP activate = PaneActivate;
    ASSERT_EQ(SetControlData(pane, 0, kControlUserPaneDrawProcTag, sizeof draw, &draw), noErr);
    ASSERT_EQ(SetControlData(pane, 0, kControlUserPaneActivateProcTag, sizeof activate, &activate), noErr);
    g_paneDraws = 0;
    g_paneActivations.clear();
    ActivateControl(root);
    EXPECT_EQ(g_paneActivations, std::vector<bool>{true});
    EXPECT_EQ(g_paneDraws, 0);
    DeactivateControl(root);
    EXPECT_EQ(g_paneActivations, (std::vector<bool>{true, false}));
    EXPECT_EQ(g_paneDraws, 1);
    ActivateControl(root);
    EXPECT_EQ(g_paneDraws, 2);
}

TEST_F(ControlDefinitionTest, ADefaultButtonLosesItsRingWhenItIsDeactivated) {
    ASSERT_EQ(SetThemeWindowBackground(window_, kThemeBrushDialogBackgroundActive, true), noErr);
    ControlRef button = DefaultButton();
    ASSERT_NE(button, nullptr);
    const short ringH = 140, ringV = 97;  // above the button, where its ring runs
    EXPECT_NE(PixelOf(window_, ringH, ringV).red >> 8, 0xEC);
    for (bool active : {false, true, false}) {
        active ? ActivateControl(button) : DeactivateControl(button);
        if (active) EXPECT_NE(PixelOf(window_, ringH, ringV).red >> 8, 0xEC) << "the ring is back";
        else EXPECT_EQ(PixelOf(window_, ringH, ringV).red >> 8, 0xEC) << "no ring left behind";
    }
}

// The ring lies outside the button's bounds: every way a default button leaves a place erases its ring there.
TEST_F(ControlDefinitionTest, ADefaultButtonLeavesNoRingBehind) {
    ASSERT_EQ(SetThemeWindowBackground(window_, kThemeBrushDialogBackgroundActive, true), noErr);
    const short ringH = 140, ringV = 97;  // above a button at {100, 100, 120, 180}, where its ring runs
    struct Way {
        const char* name;
        void (*leave)(ControlRef);
        bool disposes = false;
    };
    const Way ways[] = {
        {"hidden", [](ControlRef b) { HideControl(b); }},
        {"moved", [](ControlRef b) { MoveControl(b, 200, 20); }},
        {"disposed of", [](ControlRef b) { DisposeControl(b); }, true},
        {"no longer the default",
         [](ControlRef b) {
             Boolean no = false;
             SetControlData(b, 0, kControlPushButtonDefaultTag, sizeof no, &no);
             Draw1Control(b);
         }},
    };
    for (const Way& way : ways) {
        ControlRef button = DefaultButton();
        ASSERT_NE(button, nullptr);
        ASSERT_NE(PixelOf(window_, ringH, ringV).red >> 8, 0xEC) << way.name << ": the ring is drawn";
        way.leave(button);
        EXPECT_EQ(PixelOf(window_, ringH, ringV).red >> 8, 0xEC) << way.name << ": no ring left behind";
        if (!way.disposes) DisposeControl(button);
    }
}

}  // namespace
