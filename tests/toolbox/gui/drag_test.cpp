// TrackDrag in this process on a headless display: where the drag image is drawn while the mouse moves, and the
// order of the tracking messages and the receive handler on a drop.
#include "support/painted_world.h"
#include "test_resources_suite.h"

#include <toolbox/display.h>
#include <toolbox/drag.h>
#include <toolbox/events.h>
#include <toolbox/resources.h>
#include <toolbox/root.h>
#include <toolbox/windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_log;
int g_imageChecks = 0, g_imageMisses = 0;
constexpr Point kPress{160, 110};       // v, h
constexpr Point kImageOffset{150, 100};  // the image's top left at the press

UInt32 ScreenPixel(short h, short v) {
    PixMapHandle map = GetGWorldPixMap(TbxScreenWorld());
    const UInt8* base = reinterpret_cast<const UInt8*>(GetPixBaseAddr(map));
    return reinterpret_cast<const UInt32*>(base + long(v) * GetPixRowBytes(map))[h];
}

OSErr Tracking(DragTrackingMessage message, WindowRef, void*, DragRef drag) {
    g_log.push_back("track " + std::to_string(message));
    if (message == kDragTrackingInWindow) {
        // The red 20 x 60 image has moved with the mouse from where the offset put it; look inside its corners.
        Point mouse;
        GetDragMouse(drag, &mouse, nullptr);
        short left = short(kImageOffset.h + mouse.h - kPress.h), top = short(kImageOffset.v + mouse.v - kPress.v);
        for (Point p : {Point{short(top + 2), short(left + 2)}, Point{short(top + 17), short(left + 57)}}) {
            UInt32 pixel = ScreenPixel(p.h, p.v);
            ++g_imageChecks;
            if (((pixel >> 16) & 0xFF) < 150 || ((pixel >> 8) & 0xFF) > 105) ++g_imageMisses;
        }
    }
    return noErr;
}

// While the drag is over the window, a 4 x 4 square under the mouse is recomposited alone (as when a window
// flushes a small change); the picture outside that square must stay blended once.
UInt32 g_under = 0;
int g_partialChecks = 0, g_partialMisses = 0;

OSErr RecompositeUnderTheMouse(DragTrackingMessage message, WindowRef, void*, DragRef drag) {
    if (message != kDragTrackingInWindow) return noErr;
    Point mouse;
    GetDragMouse(drag, &mouse, nullptr);
    TbxInvalScreenRect(Rect{mouse.v, mouse.h, short(mouse.v + 4), short(mouse.h + 4)});
    TbxUpdateScreen();
    // The image's far corner, away from the square: red at 60 % over the window's background.
    short left = short(kImageOffset.h + mouse.h - kPress.h), top = short(kImageOffset.v + mouse.v - kPress.v);
    UInt32 pixel = ScreenPixel(short(left + 55), short(top + 15));
    ++g_partialChecks;
    for (int shift : {16, 8, 0}) {
        int over = shift == 16 ? 0xFF : 0;
        int expected = (int((g_under >> shift) & 0xFF) * 40 + over * 60) / 100;
        if (std::abs(int((pixel >> shift) & 0xFF) - expected) > 1) ++g_partialMisses;
    }
    return noErr;
}

OSErr Receive(WindowRef, void*, DragRef) {
    g_log.push_back("receive");
    return noErr;
}

// A window to drop on and a 20 x 60 red picture.
struct DragScene {
    WindowRef window = nullptr;
    GWorldPtr image = nullptr;
    RgnHandle imageRgn = nullptr;
    DragRef drag = nullptr;

    explicit DragScene(DragImageFlags translucency) {
        Rect bounds{60, 60, 360, 460};
        window = NewCWindow(nullptr, &bounds, reinterpret_cast<ConstStr255Param>("\x04" "Drop"), true, 4,
                            kFirstWindowOfClass, false, 0);
        Rect imageBounds{0, 0, 20, 60};
        image = NewPaintedGWorld(imageBounds, RGBColor{0xFFFF, 0, 0});
        NewDrag(&drag);
        UInt8 byte = 7;
        AddDragItemFlavor(drag, 1, 'Tbyt', &byte, 1, 0);
        imageRgn = NewRgn();
        RectRgn(imageRgn, &imageBounds);
        SetDragImage(drag, GetGWorldPixMap(image), imageRgn, kImageOffset, translucency);
    }
    ~DragScene() {
        DisposeRgn(imageRgn);
        DisposeDrag(drag);
        DisposeGWorld(image);
        DisposeWindow(window);
    }
    // Presses at kPress, moves down and right in four steps and releases.
    OSErr Track() {
        TbxGUIStart();
        TbxQueueInput(TbxInputEvent{TbxInputKind::MouseDown, kPress});
        EventRecord down{};
        if (!GetNextEvent(mDownMask, &down)) return paramErr;
        for (short step = 1; step <= 4; ++step)
            TbxQueueInput(
                TbxInputEvent{TbxInputKind::MouseMove, Point{short(kPress.v + 7 * step), short(kPress.h + 13 * step)}});
        TbxQueueInput(TbxInputEvent{TbxInputKind::MouseUp, Point{short(kPress.v + 28), short(kPress.h + 52)}});
        return TrackDrag(drag, &down, nullptr);
    }
};

using DragTest = TestResourcesSuite;

TEST_F(DragTest, ImageFollowsTheMouseFromItsOffsetAndTheDropIsReceivedBeforeLeaveHandler) {
    DragScene scene(kDragOpaqueTranslucency);
    ASSERT_NE(scene.window, nullptr);
    ASSERT_EQ(InstallTrackingHandler(Tracking, scene.window, nullptr), noErr);
    ASSERT_EQ(InstallReceiveHandler(Receive, scene.window, nullptr), noErr);
    g_log.clear();
    EXPECT_EQ(scene.Track(), noErr);

    EXPECT_GE(g_imageChecks, 4);
    EXPECT_EQ(g_imageMisses, 0);
    ASSERT_GE(g_log.size(), 3u);
    std::vector<std::string> ending(g_log.end() - 3, g_log.end());
    EXPECT_EQ(ending, (std::vector<std::string>{"track 4", "receive", "track 5"}));
    RemoveTrackingHandler(Tracking, scene.window);
    RemoveReceiveHandler(Receive, scene.window);
}

TEST_F(DragTest, TranslucentImageIsBlendedOnceWhenPartOfTheScreenIsRecomposited) {
    DragScene scene(kDragStandardTranslucency);
    ASSERT_NE(scene.window, nullptr);
    TbxGUIStart();
    TbxUpdateScreen();
    g_under = ScreenPixel(kPress.h + 100, kPress.v + 40);  // the window's plain background, where the image goes
    ASSERT_EQ(InstallTrackingHandler(RecompositeUnderTheMouse, scene.window, nullptr), noErr);
    scene.Track();
    EXPECT_GE(g_partialChecks, 4);
    EXPECT_EQ(g_partialMisses, 0);
    RemoveTrackingHandler(RecompositeUnderTheMouse, scene.window);
}

}  // namespace
