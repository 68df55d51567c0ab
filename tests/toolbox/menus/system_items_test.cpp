// The application menu's Preferences and Quit items are the system's: they follow the user's language and are
// kept in the system encoding like every other menu text.
#include "support/world.h"

#include <toolbox/menus.h>
#include <toolbox/text_encoding.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

struct Case {
    const char* lang;
    const char* title;        // the application's name, UTF-8
    const char* preferences;  // the items as the user reads them, UTF-8
    const char* quit;
};

class SystemMenuItems : public WorldTest, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        setenv("TBX_DISPLAY", "headless", 1);
        setenv("LANG", GetParam().lang, 1);
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
    }
    void TearDown() override {
        ClearMenuBar();
        setenv("LANG", "C.UTF-8", 1);
        WorldTest::TearDown();
    }
    static std::string ItemText(MenuRef menu, short item) {
        Str255 text;
        GetMenuItemText(menu, item, text);
        return TbxUtf8FromSystemText(text + 1, text[0]);
    }
};

TEST_P(SystemMenuItems, FollowTheLanguageInTheSystemEncoding) {
    TbxSetApplicationMenuTitle(GetParam().title);
    MenuRef apple = NewMenu(128, testworld::P("\x14"));
    AppendMenu(apple, testworld::P("About"));
    InsertMenu(apple, 0);
    // About, then a line, Preferences, a line, Quit.
    ASSERT_EQ(CountMenuItems(apple), 5);
    EXPECT_EQ(ItemText(apple, 3), GetParam().preferences);
    EXPECT_EQ(ItemText(apple, 5), GetParam().quit);
    MenuCommand command = 0;
    GetMenuItemCommandID(apple, 5, &command);
    EXPECT_EQ(command, MenuCommand('quit'));
    DisposeMenu(apple);
}

INSTANTIATE_TEST_SUITE_P(
    Languages, SystemMenuItems,
    ::testing::Values(Case{"en_US.UTF-8", "Velkora for X", "Preferences\u2026", "Quit Velkora for X"},
                      Case{"ja_JP.UTF-8", "Velkora for X", "\u74B0\u5883\u8A2D\u5B9A\u2026", "Velkora for X \u3092\u7D42\u4E86"},
                      // A name Mac Roman cannot hold keeps what it can; MacJapanese holds it whole.
                      Case{"en_US.UTF-8", "Kana \u30AD", "Preferences\u2026", "Quit Kana ?"},
                      Case{"ja_JP.UTF-8", "Kana \u30AD", "\u74B0\u5883\u8A2D\u5B9A\u2026", "Kana \u30AD \u3092\u7D42\u4E86"}));

}  // namespace
