// TrackDrag in this process on a headless display: where the drag image is drawn while the mouse moves, and the
// order of the tracking messages and the receive handler on a drop.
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

OSErr Receive(WindowRef, void*, DragRef) {
    g_log.push_back("receive");
    return noErr;
}

class DragTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string pattern = (std::filesystem::temp_directory_path() / "velkora-drag-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        setenv("TBX_DISPLAY", "headless", 1);
        TbxSetRootDir(root_);
        ResFileRefNum refNum = 0;
        ASSERT_EQ(TbxOpenApplicationResFile(GUI_TEST_RESOURCES, &refNum), noErr);
    }
    static void TearDownTestSuite() {
        TbxCloseAllResFilesWithoutWriting();
        TbxSetRootDir("");
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    static std::filesystem::path root_;
};
std::filesystem::path DragTest::root_;

TEST_F(DragTest, ImageFollowsTheMouseFromItsOffsetAndTheDropIsReceivedBeforeLeaveHandler) {
    Rect bounds{60, 60, 360, 460};
    WindowRef window = NewCWindow(nullptr, &bounds, reinterpret_cast<ConstStr255Param>("\x04" "Drop"), true, 4,
                                  kFirstWindowOfClass, false, 0);
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(InstallTrackingHandler(Tracking, window, nullptr), noErr);
    ASSERT_EQ(InstallReceiveHandler(Receive, window, nullptr), noErr);

    GWorldPtr image = nullptr;
    Rect imageBounds{0, 0, 20, 60};
    ASSERT_EQ(NewGWorld(&image, 32, &imageBounds, nullptr, nullptr, 0), noErr);
    CGrafPtr savedPort;
    GDHandle savedDevice;
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(image, nullptr);
    RGBColor red{0xFFFF, 0, 0};
    RGBForeColor(&red);
    PaintRect(&imageBounds);
    SetGWorld(savedPort, savedDevice);

    DragRef drag = nullptr;
    ASSERT_EQ(NewDrag(&drag), noErr);
    UInt8 byte = 7;
    ASSERT_EQ(AddDragItemFlavor(drag, 1, 'Tbyt', &byte, 1, 0), noErr);
    RgnHandle imageRgn = NewRgn();
    RectRgn(imageRgn, &imageBounds);
    ASSERT_EQ(SetDragImage(drag, GetGWorldPixMap(image), imageRgn, kImageOffset, kDragOpaqueTranslucency), noErr);

    TbxGUIStart();
    TbxQueueInput(TbxInputEvent{TbxInputKind::MouseDown, kPress});
    EventRecord down{};
    ASSERT_TRUE(GetNextEvent(mDownMask, &down));
    for (short step = 1; step <= 4; ++step)
        TbxQueueInput(TbxInputEvent{TbxInputKind::MouseMove, Point{short(kPress.v + 7 * step), short(kPress.h + 13 * step)}});
    TbxQueueInput(TbxInputEvent{TbxInputKind::MouseUp, Point{short(kPress.v + 28), short(kPress.h + 52)}});
    g_log.clear();
    EXPECT_EQ(TrackDrag(drag, &down, nullptr), noErr);

    EXPECT_GE(g_imageChecks, 4);
    EXPECT_EQ(g_imageMisses, 0);
    ASSERT_GE(g_log.size(), 3u);
    std::vector<std::string> ending(g_log.end() - 3, g_log.end());
    EXPECT_EQ(ending, (std::vector<std::string>{"track 4", "receive", "track 5"}));

    DisposeRgn(imageRgn);
    DisposeDrag(drag);
    DisposeGWorld(image);
    RemoveTrackingHandler(Tracking, window);
    RemoveReceiveHandler(Receive, window);
    DisposeWindow(window);
}

TEST_F(DragTest, DisposingAWindowRemovesItsOwnHandlersOnly) {
    Rect bounds{60, 60, 200, 300};
    WindowRef window = NewCWindow(nullptr, &bounds, reinterpret_cast<ConstStr255Param>("\x04" "Gone"), true, 4,
                                  kFirstWindowOfClass, false, 0);
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(InstallTrackingHandler(Tracking, window, nullptr), noErr);
    ASSERT_EQ(InstallReceiveHandler(Receive, window, nullptr), noErr);
    ASSERT_EQ(InstallReceiveHandler(Receive, nullptr, nullptr), noErr);  // for every window
    DisposeWindow(window);
    EXPECT_EQ(RemoveTrackingHandler(Tracking, window), handlerNotFoundErr);
    EXPECT_EQ(RemoveReceiveHandler(Receive, window), handlerNotFoundErr);
    EXPECT_EQ(RemoveReceiveHandler(Receive, nullptr), noErr);
}

}  // namespace
