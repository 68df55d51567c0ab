// A layout window's keyboard without the rest of the window: both panes of the US or JIS keyboard built from
// the editor's real resource file into a window of a headless screen, with the initialise button and the
// window's extension block, in a fresh temporary root.
#pragma once

#include "editor/keycontrol.h"
#include "editor/item_list.h"
#include "editor/keycontrol_cdef.h"
#include "editor/layout_extdata.h"
#include "framework/control_utilities.h"
#include "framework/window_data.h"

#include <toolbox/display.h>
#include <toolbox/events.h>
#include <toolbox/resources.h>
#include <toolbox/root.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

// The resource IDs of one keyboard. layout selects the default code table, and windowKind is the
// kind given to the window's data.
struct KeyboardIds {
    const char* name;
    SInt32 layout;
    SInt16 picture, labels, initButton, mainBase, fnBase;
    SInt16 windowKind;
};
// The initialise button's ID is the same number as the label list's ID, 20002 for US and 10002 for
// JIS.
inline const KeyboardIds kUsKeyboard{"US", 101, 20000, 20002, 20002, 21000, 25000, 2};
inline const KeyboardIds kJisKeyboard{"JIS", 104, 10000, 10002, 10002, 11000, 15000, 1};

class PaneWorld : public ::testing::Test {
protected:
    void Build(const KeyboardIds& ids) {
        ids_ = ids;
        // One temporary root per process id, so test processes running at the same time do not
        // share files. The environment is set before TbxGUIStart.
        root_ = std::filesystem::temp_directory_path() / ("velkora-editor-" + std::to_string(getpid()));
        std::filesystem::create_directories(root_);
        setenv("TBX_DISPLAY", "headless", 1);
        setenv("TBX_USER", "tester", 1);
        TbxSetRootDir(root_);
        TbxGUIStart();
        ResFileRefNum app = 0;
        ASSERT_EQ(TbxOpenApplicationResFile(VELKORA_EDITOR_RSRC, &app), noErr);
        // A function-local static, so the definition is registered on the first Build only and
        // later tests reuse that result.
        static const ErrorCode registered = Regist_Cdef(kKeycontrolDefId);
        ASSERT_EQ(registered, 0);

        Rect bounds{50, 10, 431, 602};
        window_ = NewCWindow(nullptr, &bounds, reinterpret_cast<const unsigned char*>("\x04Test"), true, 0,
                             kFirstWindowOfClass, true, 0);
        ASSERT_NE(window_, nullptr);
        ControlRef root = nullptr;
        ASSERT_EQ(CreateRootControl(window_, &root), noErr);
        ASSERT_EQ(Create_Pict_Gworld(ids.picture, &ext_.pict_gworld), 0);
        ASSERT_EQ(Create_Pict_Gworld(ids.labels, &ext_.keytop_gworld), 0);
        ASSERT_EQ(Create_Control(window_, ids.initButton, &initButton_), 0);
        // The button starts inactive because no key has the focus yet.
        DeactivateControl(initButton_);
        // A pane's ID is its base plus 400, e.g. 21400 for the US main pane. Its keys come from
        // 'CNTL' base plus position, with item list base plus 2.
        ASSERT_EQ(Create_Keyboardpane(window_, SInt16(ids.mainBase + 400), ext_.pict_gworld, &mainPane_), 0);
        ASSERT_EQ(Build_Keycontrol(mainPane_, ext_.pict_gworld, ext_.keytop_gworld, ids.mainBase,
                                   SInt16(ids.mainBase + 2), ids.mainBase, ids.mainBase, &ext_.keycontrols),
                  0);
        ASSERT_EQ(Create_Keyboardpane(window_, SInt16(ids.fnBase + 400), ext_.pict_gworld, &fnPane_), 0);
        ASSERT_EQ(Build_Keycontrol(fnPane_, ext_.pict_gworld, ext_.keytop_gworld, ids.fnBase, SInt16(ids.fnBase + 2),
                                   ids.fnBase, ids.fnBase, &ext_.fn_keycontrols),
                  0);
        // Both panes are labelled from the one default table of ids.layout.
        Get_Def_Keycodetable(ids.layout, defaults_);
        ASSERT_EQ(Setkeytop_Keycontrol(ext_.keycontrols, defaults_, ids.labels, ids.layout), 0);
        ASSERT_EQ(Setkeytop_Keycontrol(ext_.fn_keycontrols, defaults_, ids.labels, ids.layout), 0);
        // The Fn pane is hidden, so only the main pane is drawn.
        ASSERT_EQ(Visible_Keyboardpane(window_, SInt16(ids.fnBase + 400), false), 0);
        ASSERT_EQ(Set_Windowdata(window_, ids.windowKind, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
                  0);
        ASSERT_EQ(Set_Windowextdata(window_, &ext_, sizeof ext_), 0);
        DrawControls(window_);
    }
    // Keys are cleared before their pane, and window data before the window; the picture worlds
    // are disposed only after the window is gone.
    void TearDown() override {
        if (window_) {
            Clear_All_Keycontrol(ext_.keycontrols);
            Clear_Keyboardpane(mainPane_);
            Clear_All_Keycontrol(ext_.fn_keycontrols);
            Clear_Keyboardpane(fnPane_);
            Dispose_Windowdata(window_);
            DisposeWindow(window_);
        }
        if (ext_.pict_gworld) DisposeGWorld(ext_.pict_gworld);
        if (ext_.keytop_gworld) DisposeGWorld(ext_.keytop_gworld);
        // Resource files are closed without writing, and remove_all takes an error_code so a
        // failed cleanup does not throw.
        TbxCloseAllResFilesWithoutWriting();
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    // Both accessors return null at positions that have no key.
    ControlRef Main(SInt16 position) const { return Keycontrol_At(ext_.keycontrols, position); }
    ControlRef Fn(SInt16 position) const { return Keycontrol_At(ext_.fn_keycontrols, position); }
    // The control must have a key record; the initialise button has none.
    static const KeycontrolData& Record(ControlRef key) {
        return **reinterpret_cast<KeycontrolDataHandle>(GetControlDataHandle(key));
    }
    static Rect Bounds(ControlRef control) {
        Rect r;
        GetControlBounds(control, &r);
        return r;
    }
    // A pixel of the window's content (local coordinates), 8 bits per component.
    RGBColor Pixel(short h, short v) const {
        SetPortWindowPort(window_);
        RGBColor c;
        GetCPixel(h, v, &c);
        return RGBColor{UInt16(c.red >> 8), UInt16(c.green >> 8), UInt16(c.blue >> 8)};
    }
    // A component matches when it differs from the target by no more than the tolerance, 16 by
    // default.
    static bool Near(const RGBColor& c, int r, int g, int b, int tolerance = 16) {
        return std::abs(int(c.red) - r) <= tolerance && std::abs(int(c.green) - g) <= tolerance &&
               std::abs(int(c.blue) - b) <= tolerance;
    }
    // The label sheet's point of a code's label (what Setkeytop gives a key of that code).
    Point LabelPoint(UInt8 code) const {
        std::vector<Rect> labels;
        EXPECT_TRUE(Load_Itemrects(ids_.labels, &labels));
        return Label_Point(labels, code);
    }

    std::filesystem::path root_;
    KeyboardIds ids_{};
    WindowRef window_ = nullptr;
    ControlRef mainPane_ = nullptr, fnPane_ = nullptr, initButton_ = nullptr;
    LayoutExtdata ext_{};
    Keycodetable defaults_{};
};
