// Key editing of both layout windows: a change reaches the key and its twins by each window's rules, the
// initialise button follows the focused key, initialising restores the twins too.
#include "pane_world.h"

#include <set>

namespace {

struct Editing {
    const KeyboardIds* ids;
    ErrorCode (*change)(WindowRef, ControlRef, UInt8, Point);
    ErrorCode (*repare)(WindowRef, ControlRef);
    ErrorCode (*initbtn)(WindowRef);
};
const Editing kUs{&kUsKeyboard, Change_Vircode_Layoutwindow_Us, Repare_Vircode_Layoutwindow_Us,
                  Active_Initbtn_Layoutwindow_Us};
const Editing kJis{&kJisKeyboard, Change_Vircode_Layoutwindow_Jis, Repare_Vircode_Layoutwindow_Jis,
                   Active_Initbtn_Layoutwindow_Jis};

class KeyEditing : public PaneWorld, public ::testing::WithParamInterface<Editing> {
protected:
    void SetUp() override { Build(*GetParam().ids); }
    bool Us() const { return GetParam().ids == &kUsKeyboard; }
    // Every key (pane, position) carrying the code.
    std::set<std::pair<char, int>> KeysWith(UInt8 code) const {
        std::set<std::pair<char, int>> keys;
        for (SInt16 n = 0; n < kKeycontrolCount; ++n) {
            if (Main(n) && Get_Vircode_Keycontrol(Main(n)) == code) keys.insert({'m', n});
            if (Fn(n) && Get_Vircode_Keycontrol(Fn(n)) == code) keys.insert({'f', n});
        }
        return keys;
    }
    // The twins a change of a key of usage u reaches, by the window's rules; only keys that exist.
    std::set<std::pair<char, int>> Expected(char pane, int position) const {
        int u = GetControlValue(pane == 'm' ? Main(SInt16(position)) : Fn(SInt16(position)));
        std::set<std::pair<char, int>> keys;
        auto add = [&](char p, int n) {
            if (p == 'm' ? Main(SInt16(n)) : Fn(SInt16(n))) keys.insert({p, n});
        };
        static const std::map<int, int> second = {{0x4A, 250}, {0x4B, 251}, {0x4D, 252}, {0x4E, 253}};
        if (second.count(u)) {
            add('f', u);
            add('f', second.at(u));
        } else if ((u >= 0x4F && u <= 0x52) || (Us() && (u == 0x2A || u == 0x4C))) {
            add('m', u);
            add('f', u);
        } else {
            keys.insert({pane, position});
        }
        return keys;
    }
};

// Every key of both panes: a code nobody carries (0x7F's label, used as a marker) reaches exactly the key and
// its twins; initialising restores all of them.
TEST_P(KeyEditing, EveryKeyChangesWithItsTwinsAndIsInitialisedWithThem) {
    const UInt8 marker = 0x34;  // a code no key of either keyboard has by default
    ASSERT_TRUE(KeysWith(marker).empty());
    int twinned = 0;
    for (char pane : {'m', 'f'}) {
        for (int n = 0; n < 254; ++n) {
            ControlRef key = pane == 'm' ? Main(SInt16(n)) : Fn(SInt16(n));
            if (!key) continue;
            SCOPED_TRACE(std::string(1, pane) + " " + std::to_string(n));
            ASSERT_EQ(GetParam().change(window_, key, marker, LabelPoint(marker)), 0);
            auto expected = Expected(pane, n);
            EXPECT_EQ(KeysWith(marker), expected);
            twinned += expected.size() > 1;
            ASSERT_EQ(GetParam().repare(window_, key), 0);
            EXPECT_TRUE(KeysWith(marker).empty());
        }
    }
    EXPECT_GE(twinned, 8) << "the twin rules were exercised";
}

TEST_P(KeyEditing, InitialiseButtonFollowsTheFocusedKey) {
    ControlRef key = Main(0x04);
    auto active = [&] { return IsControlActive(initButton_); };
    ASSERT_EQ(GetParam().initbtn(window_), 0);
    EXPECT_FALSE(active()) << "no key has the focus";
    ASSERT_EQ(SetKeyboardFocus(window_, key, kKeycontrolPart), noErr);
    ASSERT_EQ(GetParam().initbtn(window_), 0);
    EXPECT_FALSE(active()) << "the focused key carries its default";
    ASSERT_EQ(GetParam().change(window_, key, 0x37, LabelPoint(0x37)), 0);
    ASSERT_EQ(GetParam().initbtn(window_), 0);
    EXPECT_TRUE(active());
    ASSERT_EQ(GetParam().repare(window_, key), 0);
    ASSERT_EQ(GetParam().initbtn(window_), 0);
    EXPECT_FALSE(active());
}

TEST_P(KeyEditing, ChangesOfNoKeyFail) {
    ErrorCode nullKey = Us() ? 172381 : 162369, firstFailed = Us() ? 172436 : 162414;
    EXPECT_EQ(GetParam().change(window_, nullptr, 1, Point{0, 0}), nullKey);
    EXPECT_EQ(GetParam().repare(window_, nullptr), Us() ? 172361 : 162349);
    EXPECT_EQ(GetParam().change(window_, initButton_, 1, Point{0, 0}), firstFailed) << "a control without record";
    EXPECT_EQ(g_errornum[0], 13132);
}

INSTANTIATE_TEST_SUITE_P(Windows, KeyEditing, ::testing::Values(kUs, kJis),
                         [](const auto& info) { return std::string(info.param.ids->name); });

// The JIS window changes the first key of a twin rule without looking whether it exists.
class JisMissingTwin : public PaneWorld {
protected:
    void SetUp() override { Build(kJisKeyboard); }
};

TEST_F(JisMissingTwin, AMissingFirstKeyStopsTheChange) {
    ControlRef up = Main(0x52);
    ASSERT_NE(up, nullptr);
    LayoutExtdata ext = ext_;
    ControlRef saved = reinterpret_cast<ControlRef*>(*ext.keycontrols)[0x52];
    reinterpret_cast<ControlRef*>(*ext.keycontrols)[0x52] = nullptr;
    EXPECT_EQ(Change_Vircode_Layoutwindow_Jis(window_, up, 0x34, Point{0, 0}), 162414);
    EXPECT_NE(Get_Vircode_Keycontrol(Fn(0x52)), 0x34) << "the second key is not changed";
    reinterpret_cast<ControlRef*>(*ext.keycontrols)[0x52] = saved;
}

}  // namespace
