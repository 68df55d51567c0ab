// Edit-text controls in this process on a headless display: typing at the caret, Delete and Forward Delete, the
// arrows, a click that places the caret, Tab between fields, and the password variant that gives out only bullets.
#include "test_resources_suite.h"

#include <toolbox/cf.h>
#include <toolbox/controls.h>
#include <toolbox/dialogs.h>
#include <toolbox/events.h>
#include <toolbox/quickdraw_text.h>
#include <toolbox/windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

class EditTextTest : public TestResourcesSuite {
protected:
    void SetUp() override {
        Rect bounds{60, 60, 200, 360};
        window_ = NewCWindow(nullptr, &bounds, reinterpret_cast<ConstStr255Param>("\x05" "Edits"), true, 4,
                             kFirstWindowOfClass, false, 0);
        ASSERT_NE(window_, nullptr);
        CreateRootControl(window_, nullptr);
        Rect nameBox{10, 10, 32, 290}, passwordBox{40, 10, 62, 290};
        ASSERT_EQ(CreateEditTextControl(window_, &nameBox, CFSTR("tester"), false, false, nullptr, &name_), noErr);
        ASSERT_EQ(CreateEditTextControl(window_, &passwordBox, nullptr, true, false, nullptr, &password_), noErr);
        SetPortWindowPort(window_);
    }
    void TearDown() override { DisposeWindow(window_); }

    void Type(ControlRef field, const std::string& keys) {
        for (char c : keys) HandleControlKey(field, 0, SInt16(static_cast<unsigned char>(c)), 0);
    }
    static std::string Text(ControlRef field) {
        char text[256];
        Size length = 0;
        if (GetControlData(field, 0, kControlEditTextTextTag, sizeof text, text, &length) != noErr) return "<error>";
        return std::string(text, size_t(length));
    }
    static Boolean Equals(const char* text, size_t length, void* expected) {
        return std::string(text, length) == *static_cast<std::string*>(expected);
    }

    WindowRef window_ = nullptr;
    ControlRef name_ = nullptr, password_ = nullptr;
};

TEST_F(EditTextTest, TypingDeletingAndMovingTheCaret) {
    EXPECT_EQ(Text(name_), "tester");
    Type(name_, "s");                       // the caret starts at the end
    Type(name_, "\x1C\x1C\x08");            // "testers": left twice (before "rs"), Delete removes the 'e'
    EXPECT_EQ(Text(name_), "testrs");
    Type(name_, "\x01" "X\x04" "!");        // Home, X at the start, End, ! at the end
    EXPECT_EQ(Text(name_), "Xtestrs!");
    Type(name_, "\x01\x7F");                // Home, Forward Delete removes the X again
    EXPECT_EQ(Text(name_), "testrs!");

    // a click at the field's left edge puts the caret before the first character
    SetControlData(name_, 0, kControlEditTextTextTag, 3, "abc");
    Rect bounds;
    GetControlBounds(name_, &bounds);
    HandleControlClick(name_, Point{short(bounds.top + 5), short(bounds.left + 1)}, 0, nullptr);
    Type(name_, "Z");
    EXPECT_EQ(Text(name_), "Zabc");
    ControlRef focus = nullptr;
    GetKeyboardFocus(window_, &focus);
    EXPECT_EQ(focus, name_);  // the click gave it the focus

    // Tab moves the focus to the next field, Shift-Tab back
    HandleControlKey(name_, 0, 9, 0);
    GetKeyboardFocus(window_, &focus);
    EXPECT_EQ(focus, password_);
    HandleControlKey(password_, 0, 9, shiftKey);
    GetKeyboardFocus(window_, &focus);
    EXPECT_EQ(focus, name_);
}

TEST_F(EditTextTest, APasswordIsGivenOutOnlyAsBulletsAndReachesOnlyTheCheck) {
    Type(password_, "secret");
    EXPECT_EQ(Text(password_), std::string(6, '\xA5'));
    char clear[256];
    Size length = 0;
    EXPECT_EQ(GetControlData(password_, 0, kControlEditTextPasswordTag, sizeof clear, clear, &length), errDataNotSupported);
    std::string right = "secret", wrong = "secreT";
    EXPECT_TRUE(TbxCheckEditTextSecret(password_, Equals, &right));
    EXPECT_FALSE(TbxCheckEditTextSecret(password_, Equals, &wrong));
    Type(password_, "\x08");
    EXPECT_EQ(Text(password_), std::string(5, '\xA5'));
    right = "secre";
    EXPECT_TRUE(TbxCheckEditTextSecret(password_, Equals, &right));
    EXPECT_FALSE(TbxCheckEditTextSecret(name_, nullptr, nullptr));
    // the control listing shows no characters of either field
    Str255 title;
    GetControlTitle(password_, title);
    EXPECT_EQ(title[0], 0);
}

}  // namespace
