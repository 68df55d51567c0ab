// Key controls and panes built from the editor's resource file: the keys, their codes and labels, the key-control
// definition's drawing (tints, focus outline, inactive grey), hit test, focus and conversion, and the argument
// and resource errors.
#include "pane_world.h"

#include "editor/layout_window.h"

#include <toolbox/memory.h>

#include <vector>

namespace {

// Fixture on the US keyboard, with helpers that read the drawn window, so tints and outlines are
// checked by their colour on screen and not only in the key's record.
class UsPane : public PaneWorld {
protected:
    void SetUp() override { Build(kUsKeyboard); }
    // A pixel of the key's label background (the label sheet's cap colour, near white).
    RGBColor LabelBackground(ControlRef key) const {
        // Samples the pixel one step in from the top-left corner of the key's label rectangle.
        const Rect& r = Record(key).keytop_rect;
        return Pixel(SInt16(r.left + 1), SInt16(r.top + 1));
    }
    // Counts the pixels in r that match, rows top to bottom-1 and columns left to right-1, so an
    // empty rectangle gives 0.
    int CountPixels(const Rect& r, bool (*match)(const RGBColor&)) const {
        int n = 0;
        for (short v = r.top; v < r.bottom; ++v)
            for (short h = r.left; h < r.right; ++h) n += match(Pixel(h, v));
        return n;
    }
    // The focus outline is found by counting pixels near 0x00, 0x7F, 0xFF, allowing 20 per
    // component.
    static bool Azure(const RGBColor& c) { return Near(c, 0x00, 0x7F, 0xFF, 20); }
};

TEST_F(UsPane, EveryKeyResourceBecomesAKeyWithItsDefaultCodeAndLabel) {
    int keys = 0;
    // A key must exist exactly where a 'CNTL' resource at 21000 plus the position exists; position
    // 4, for example, needs 'CNTL' 21004.
    for (SInt16 n = 0; n < kKeycontrolCount; ++n) {
        ControlRef key = Main(n);
        Handle resource = GetResource('CNTL', SInt16(21000 + n));
        EXPECT_EQ(key != nullptr, resource != nullptr) << "position " << n;
        if (!key) continue;
        ++keys;
        SInt16 usage = GetControlValue(key);
        EXPECT_EQ(usage, n) << "with the switches off position n sends usage n";
        // The default table only covers usages below 256, so a key whose usage is 256 or more is
        // expected to carry 0xFF.
        UInt8 expected = usage < 256 ? defaults_[usage] : 0xFF;
        EXPECT_EQ(Get_Vircode_Keycontrol(key), expected);
        EXPECT_FALSE(Is_Vircode_Changed_Keycontrol(key));
        Point p = Record(key).keytop_pt;
        Point want = LabelPoint(expected);
        EXPECT_TRUE(p.h == want.h && p.v == want.v) << "position " << n;
    }
    EXPECT_EQ(keys, 61) << "60 keys, Backspace and Delete Forward at one place";
    // The Fn pane: the second navigation keys carry their usages, the Fn key its own value.
    ASSERT_NE(Fn(kKeyposSecondHome), nullptr);
    EXPECT_EQ(GetControlValue(Fn(kKeyposSecondHome)), 0x4A);
    ASSERT_NE(Fn(kKeyposFnLeft), nullptr);
    EXPECT_EQ(GetControlValue(Fn(kKeyposFnLeft)), 254);
}

TEST_F(UsPane, ChangedPressedAndFocusedKeysAreTinted) {
    ControlRef caps = Main(0xE0);  // Control, at the Caps Lock position
    ASSERT_NE(caps, nullptr);
    EXPECT_TRUE(Near(LabelBackground(caps), 247, 247, 244)) << "an unchanged key shows the cap as it is";

    // The new code 0x37 marks the key as changed, and the redraw shows that with the light blue
    // background checked below.
    ASSERT_EQ(Changevircode_Keycontrol(caps, 0x37, LabelPoint(0x37)), 0);
    EXPECT_TRUE(Is_Vircode_Changed_Keycontrol(caps));
    EXPECT_TRUE(Near(LabelBackground(caps), 0xC2, 0xEE, 0xFF)) << "a changed key shows light blue";

    // Drawing the key part as hilited shows the pressed grey; the reset to part 0 lets the later
    // checks see the key unpressed.
    HiliteControl(caps, kKeycontrolPart);
    EXPECT_TRUE(Near(LabelBackground(caps), 0x7F, 0x7F, 0x7F)) << "pressed wins over changed";
    HiliteControl(caps, 0);

    // Before the focus, the key's bounds hold no azure pixel, so the azure pixels counted
    // afterwards come from the outline; more than 20 are required.
    Rect keyArea = Bounds(caps);
    EXPECT_EQ(CountPixels(keyArea, Azure), 0);
    ASSERT_EQ(SetKeyboardFocus(window_, caps, kKeycontrolPart), noErr);
    EXPECT_EQ(Record(caps).focus, 1);
    EXPECT_GT(CountPixels(keyArea, Azure), 20) << "the focus outline";
    // Clearing the window's focus resets the record's flag to 0, and the outline is gone from the
    // key's bounds.
    ASSERT_EQ(ClearKeyboardFocus(window_), noErr);
    EXPECT_EQ(Record(caps).focus, 0);
    EXPECT_EQ(CountPixels(keyArea, Azure), 0) << "the outline goes with the focus";
}

TEST_F(UsPane, AnInactiveWindowDrawsGreyWithoutFocusOrHits) {
    ControlRef caps = Main(0xE0);  // Control, at the Caps Lock position
    ASSERT_EQ(SetKeyboardFocus(window_, caps, kKeycontrolPart), noErr);
    Rect pane = Bounds(mainPane_);
    // Samples every second pixel of the main pane in both directions and returns the lowest
    // component seen, or 255 if nothing is sampled.
    auto darkest = [&] {
        int d = 255;
        for (short v = pane.top; v < pane.bottom; v += 2)
            for (short h = pane.left; h < pane.right; h += 2) {
                RGBColor c = Pixel(h, v);
                d = std::min({d, int(c.red), int(c.green), int(c.blue)});
            }
        return d;
    };
    EXPECT_LT(darkest(), 0x40) << "the active keyboard has dark parts";
    ControlRef root = nullptr;
    ASSERT_EQ(GetRootControl(window_, &root), noErr);
    // Deactivates the root, and with it the panes and keys inside it, then redraws the window so
    // the pixels show the inactive state.
    DeactivateControl(root);
    DrawControls(window_);
    EXPECT_GE(darkest(), 0x70) << "inactive: black ink becomes grey, in the pane and every key";
    EXPECT_EQ(CountPixels(Bounds(caps), Azure), 0) << "no focus outline while inactive";
    Rect b = Bounds(caps);
    // A point two pixels inside the key's top-left corner misses while inactive; after
    // reactivation the same point hits the key part.
    EXPECT_EQ(Cdef_Test_Control(caps, Point{SInt16(b.top + 2), SInt16(b.left + 2)}), kControlNoPart);
    ActivateControl(root);
    EXPECT_EQ(Cdef_Test_Control(caps, Point{SInt16(b.top + 2), SInt16(b.left + 2)}), kKeycontrolPart);
}

TEST_F(UsPane, HitTestUsesTheRectangleNotTheOutline) {
    ControlRef key = Main(0x04);
    const KeycontrolData& data = Record(key);
    ASSERT_NE(data.keymask, nullptr) << "the key has an outline";
    Rect b = Bounds(key);
    // The bounds' top-left corner lies outside the rounded outline region, yet the hit test still
    // reports the key part there.
    Point corner{b.top, b.left};
    EXPECT_FALSE(PtInRgn(corner, data.keymask)) << "the outline's corner is rounded";
    EXPECT_EQ(Cdef_Test_Control(key, corner), kKeycontrolPart);
    // A point on the bottom edge of the bounds is expected to be outside the key.
    EXPECT_EQ(Cdef_Test_Control(key, Point{SInt16(b.bottom), b.left}), kControlNoPart);
    // The feature flags are checked as the exact value 0x104.
    EXPECT_EQ(Cdef_Main(0, key, kControlMsgGetFeatures, 0), SInt32(0x104));
    EXPECT_EQ(Cdef_Main(0, key, kControlMsgTestNewMsgSupport, 0), SInt32(kControlSupportsNewMessages));
}

TEST_F(UsPane, FocusRequestsByPart) {
    ControlRef key = Main(0x05);
    // Each case sets the flag, asks for a part, then checks the returned part and the flag. Parts
    // 10 and 0 set or clear the focus directly. Parts -1 and -2 toggle it: from 0 they return 10
    // and set the flag, from 1 they return 0 and clear it. Other parts, such as 5 or -3, return 0
    // and leave the flag as it was.
    struct Case {
        SInt16 before, part, result, after;
    } cases[] = {
        {0, 10, 10, 1}, {1, 0, 0, 0}, {0, -1, 10, 1}, {1, -1, 0, 0}, {1, -2, 0, 0}, {0, -2, 10, 1},
        {1, 5, 0, 1},   {0, 5, 0, 0}, {1, -3, 0, 1},
    };
    // The flag is written straight into the record, without going through the window's focus.
    KeycontrolData& data = **reinterpret_cast<KeycontrolDataHandle>(GetControlDataHandle(key));
    for (const Case& c : cases) {
        data.focus = UInt8(c.before);
        EXPECT_EQ(Cdef_Focus_Control(0, key, c.part), c.result) << "part " << c.part;
        EXPECT_EQ(data.focus, c.after) << "part " << c.part << " from " << c.before;
    }
    // Resets the flag so teardown and later drawing see an unfocused key.
    data.focus = 0;
}

TEST_F(UsPane, ConversionPassesOnlyValueAndMaximum) {
    // The conversion gets every control field (bounds, value 0xE7, visible, max 255, min 0, proc
    // 2048, refcon 9, title "X"), yet only two items reach the collection.
    Collection collection = NewCollection();
    Rect bounds{1, 2, 3, 4};
    ASSERT_EQ(Cdef_Convert(&bounds, 0xE7, true, 255, 0, 2048, 9, reinterpret_cast<const unsigned char*>("\x01X"),
                           collection),
              noErr);
    EXPECT_EQ(CountCollectionItems(collection), 2);
    // size is set to 4 before each read, since GetCollectionItem writes the item's size back into
    // it.
    SInt32 value = 0, max = 0, size = 4;
    EXPECT_EQ(GetCollectionItem(collection, 'valu', 0, &size, &value), noErr);
    size = 4;
    EXPECT_EQ(GetCollectionItem(collection, 'max ', 0, &size, &max), noErr);
    EXPECT_EQ(value, 0xE7);
    EXPECT_EQ(max, 255);
    DisposeCollection(collection);
}

TEST_F(UsPane, UsageAndCodeChanges) {
    // A key whose usage changes takes the default of its new usage, whatever it had.
    ControlRef option = Main(0xE2);
    // Option first gets code 0x00, so it is a changed key, which shows that the usage change below
    // discards the assignment.
    ASSERT_EQ(Changevircode_Keycontrol(option, 0x00, LabelPoint(0x00)), 0);
    ASSERT_EQ(Changeusbcode_Keycontrol(option, 0xE3, 20002, 101), 0);
    EXPECT_EQ(GetControlValue(option), 0xE3);
    EXPECT_EQ(Get_Vircode_Keycontrol(option), defaults_[0xE3]);
    EXPECT_FALSE(Is_Vircode_Changed_Keycontrol(option));
    Point p = Record(option).keytop_pt, want = LabelPoint(defaults_[0xE3]);
    EXPECT_TRUE(p.h == want.h && p.v == want.v);

    // The no-code state: a stored 0x80 stays as stored, a change to it stores 0xFF; both show the last label.
    Keycodetable stored;
    // Copies the defaults, stores 0x80 for position 4 only, then labels every main key from this
    // table.
    std::copy(std::begin(defaults_), std::end(defaults_), stored);
    stored[0x04] = 0x80;
    ASSERT_EQ(Setkeytop_Keycontrol(ext_.keycontrols, stored, 20002, 101), 0);
    ControlRef a = Main(0x04);
    EXPECT_EQ(Get_Vircode_Keycontrol(a), 0x80);
    std::vector<Rect> labels;
    ASSERT_TRUE(Load_Itemrects(20002, &labels));
    // A stored 0x80 keeps its value, and the key takes the top-left of the last item in label list
    // 20002 as its label point.
    EXPECT_EQ(Record(a).keytop_pt.v, labels.back().top);
    EXPECT_EQ(Record(a).keytop_pt.h, labels.back().left);
    // Changing a key to 0x80 stores 0xFF instead.
    ASSERT_EQ(Changevircode_Keycontrol(a, 0x80, LabelPoint(0x80)), 0);
    EXPECT_EQ(Get_Vircode_Keycontrol(a), 0xFF);
}

// Each call with a null argument or an ID with no resource returns its own error code, and the
// codes are compared exactly.
TEST_F(UsPane, ErrorsAndMissingRecords) {
    GWorldPtr world = nullptr;
    EXPECT_EQ(Create_Pict_Gworld(20000, nullptr), 60021);
    EXPECT_EQ(Create_Pict_Gworld(31999, &world), 60024);
    ControlRef pane = nullptr;
    EXPECT_EQ(Create_Keyboardpane(nullptr, 21400, ext_.pict_gworld, &pane), 16027);
    EXPECT_EQ(Create_Keyboardpane(window_, 21400, nullptr, &pane), 16027);
    EXPECT_EQ(Create_Keyboardpane(window_, 31999, ext_.pict_gworld, &pane), 16030);
    EXPECT_EQ(Visible_Keyboardpane(window_, 31999, true), 16138);
    KeycontrolTable table = nullptr;
    EXPECT_EQ(Build_Keycontrol(nullptr, ext_.pict_gworld, ext_.keytop_gworld, 21000, 21002, 21000, 21000, &table), 12034);
    EXPECT_EQ(Build_Keycontrol(mainPane_, ext_.pict_gworld, ext_.keytop_gworld, 31990, 21002, 21000, 21000, &table), 12045);
    EXPECT_EQ(Build_Keycontrol(mainPane_, ext_.pict_gworld, ext_.keytop_gworld, 21000, 31990, 21000, 21000, &table), 12048);
    // After the three failed builds the table output is still null.
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(Setkeytop_Keycontrol(nullptr, defaults_, 20002, 101), 13030);
    EXPECT_EQ(Setkeytop_Keycontrol(ext_.keycontrols, nullptr, 20002, 101), 13030);
    EXPECT_EQ(Setkeytop_Keycontrol(ext_.keycontrols, defaults_, 31990, 101), 13035);
    EXPECT_EQ(Changeusbcode_Keycontrol(nullptr, 4, 20002, 101), 13090);
    EXPECT_EQ(Changeusbcode_Keycontrol(Main(4), 4, 31990, 101), 13097);
    EXPECT_EQ(Changevircode_Keycontrol(nullptr, 4, Point{0, 0}), 13127);

    // A control without a record: the initialise button.
    EXPECT_EQ(Changevircode_Keycontrol(initButton_, 4, Point{0, 0}), 13132);
    EXPECT_EQ(Changeusbcode_Keycontrol(initButton_, 4, 20002, 101), 13110);
    EXPECT_EQ(Get_Vircode_Keycontrol(initButton_), 0xFF);
    EXPECT_EQ(Get_Vircode_Keycontrol(nullptr), 0xFF);
    EXPECT_FALSE(Is_Vircode_Changed_Keycontrol(initButton_));
    UInt8 code = 0;
    Point point{7, 7};
    // For a control without a record, the code output becomes 0xFF and the point output is not
    // written; the calls with null outputs or a null control only have to return.
    Get_Def_Info_Keycontrol(initButton_, &code, &point);
    EXPECT_EQ(code, 0xFF);
    EXPECT_EQ(point.v, 7) << "the point output is left alone";
    Get_Def_Info_Keycontrol(initButton_, nullptr, nullptr);
    Get_Def_Info_Keycontrol(nullptr, &code, &point);
    Rect anywhere{0, 0, 10, 10};
    // Mask ID 21000 with index 256 gives no region.
    EXPECT_EQ(Create_Keymask(21000, 256, &anywhere), nullptr);
    Clear_Keycontrol(nullptr);
    Clear_All_Keycontrol(nullptr);
    Clear_Keyboardpane(nullptr);
}

// A pane whose key resources exist only at positions 4, 5 and 40 has three keys, and position 40 takes item 4
// of both item lists.
class SparsePane : public PaneWorld {
protected:
    // The full US keyboard is still built; the sparse table is built into the same main pane next
    // to it.
    void SetUp() override { Build(kUsKeyboard); }
    static Handle Bytes(const std::vector<UInt8>& bytes) {
        Handle h = nullptr;
        PtrToHand(bytes.data(), &h, long(bytes.size()));
        return h;
    }
    // A 'CNTL' body with a 10 by 10 rectangle, the given value and the given definition ID; the
    // other fields are fixed.
    static std::vector<UInt8> Cntl(SInt16 value, SInt16 proc) {
        return {0, 0, 0, 0, 0, 10, 0, 10, UInt8(value >> 8), UInt8(value), 1, 0, 0, 255, 0, 0,
                UInt8(proc >> 8), UInt8(proc), 0, 0, 0, 0, 0};
    }
    // An item list: the item count minus one, then one 30 by 30 rectangle per item. Item i has top
    // offset+40i and left 3i, so in Ditl(6, 0) item 4 (i = 3) sits at top 120, left 9.
    static std::vector<UInt8> Ditl(int items, int offset) {
        std::vector<UInt8> b{0, UInt8(items - 1)};
        for (int i = 0; i < items; ++i) {
            SInt16 top = SInt16(offset + 40 * i), left = SInt16(3 * i), bottom = SInt16(top + 30), right = SInt16(left + 30);
            std::vector<UInt8> item{0, 0, 0, 0, UInt8(top >> 8), UInt8(top), UInt8(left >> 8), UInt8(left),
                                    UInt8(bottom >> 8), UInt8(bottom), UInt8(right >> 8), UInt8(right), 0x80, 0};
            b.insert(b.end(), item.begin(), item.end());
        }
        return b;
    }
};

TEST_F(SparsePane, PositionsWithoutResourcesUseNoItem) {
    std::vector<UInt8> image;
    // An empty resource file is written and opened for writing to receive the sparse resources.
    ASSERT_EQ(TbxBuildResourceImage(TbxResourceImage{}, image), noErr);
    ASSERT_EQ(TbxWriteFileAtomically(root_ / "sparse.rsrc", image), noErr);
    ResFileRefNum file = 0;
    ASSERT_EQ(TbxOpenResFileAtPath(root_ / "sparse.rsrc", fsRdWrPerm, &file), noErr);
    const unsigned char* noName = reinterpret_cast<const unsigned char*>("");
    // Key resources exist only at 30004, 30005 and 30040, each with its position as value and
    // definition 2048.
    for (SInt16 n : {4, 5, 40}) AddResource(Bytes(Cntl(n, 2048)), 'CNTL', SInt16(30000 + n), noName);
    AddResource(Bytes(Ditl(6, 0)), 'DITL', 30000, noName);
    AddResource(Bytes(Ditl(6, 500)), 'DITL', 30002, noName);
    KeycontrolTable table = nullptr;
    ASSERT_EQ(Build_Keycontrol(mainPane_, ext_.pict_gworld, ext_.keytop_gworld, 30000, 30002, 30000, 30000, &table), 0);
    int keys = 0;
    for (SInt16 n = 0; n < kKeycontrolCount; ++n) keys += Keycontrol_At(table, n) != nullptr;
    EXPECT_EQ(keys, 3);
    ControlRef key = Keycontrol_At(table, 40);
    ASSERT_NE(key, nullptr);
    Rect pane = Bounds(mainPane_), b = Bounds(key);
    // Item 4 gives a top of 0 + 40 * 3 = 120 and a left of 3 * 3 = 9 from the pane's origin; the
    // key-top list, offset by 500, gives a top of 620.
    EXPECT_EQ(b.top, pane.top + 40 * 3) << "item 4 of the key item list";
    EXPECT_EQ(b.left, pane.left + 3 * 3);
    EXPECT_EQ(Record(key).keytop_rect.top, pane.top + 500 + 40 * 3) << "item 4 of the key-top item list";
    EXPECT_EQ(Record(key).keymask, nullptr) << "no outline icon: a rectangular key";
    // The sparse table is cleared here, before its file closes; the fixture's own tables are
    // cleared in TearDown.
    Clear_All_Keycontrol(table);
    CloseResFile(file);
}

}  // namespace

namespace {

// The switches on the US main pane: SW3 chooses Backspace or Delete Forward, SW4 swaps Option and Command and
// resets their codes to the defaults of their new usages.
TEST_F(UsPane, SwitchesChangeTheMainPane) {
    // SW3 on shows 0x2A and hides 0x4C; off does the reverse.
    ASSERT_EQ(Dipsw3_Layoutwindow_Us(ext_.keycontrols, 1), 0);
    EXPECT_TRUE(IsControlVisible(Main(0x2A)));
    EXPECT_FALSE(IsControlVisible(Main(0x4C)));
    ASSERT_EQ(Dipsw3_Layoutwindow_Us(ext_.keycontrols, 0), 0);
    EXPECT_FALSE(IsControlVisible(Main(0x2A)));
    EXPECT_TRUE(IsControlVisible(Main(0x4C)));

    // Option is given a changed code first, so the check after the swap shows that the assignment
    // is replaced by the new usage's default.
    ASSERT_EQ(Changevircode_Keycontrol(Main(0xE2), 0x00, LabelPoint(0x00)), 0);
    ASSERT_EQ(Dipsw4_Layoutwindow_Us(ext_.keycontrols, 1), 0);
    const int swapped[][2] = {{0xE2, 0xE3}, {0xE3, 0xE2}, {0xE6, 0xE7}, {0xE7, 0xE6}};
    for (const auto& s : swapped) {
        EXPECT_EQ(GetControlValue(Main(SInt16(s[0]))), s[1]);
        EXPECT_EQ(Get_Vircode_Keycontrol(Main(SInt16(s[0]))), defaults_[s[1]]) << "the assignment is lost";
    }
    ASSERT_EQ(Dipsw4_Layoutwindow_Us(ext_.keycontrols, 0), 0);
    for (const auto& s : swapped) EXPECT_EQ(GetControlValue(Main(SInt16(s[0]))), s[0]);
    // A null table returns each switch's own error code.
    EXPECT_EQ(Dipsw3_Layoutwindow_Us(nullptr, 1), 172490);
    EXPECT_EQ(Dipsw4_Layoutwindow_Us(nullptr, 1), 172513);
}

}  // namespace
