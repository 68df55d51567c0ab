// The editor variant end to end (what both variants share is in variants_loop_test.cpp): the routing of
// Preferences and Quit, clicks and drags on windows behind, the About box and the Help menu.
#include "tests/framework/loop/app_driver.h"

#include <toolbox/events.h>

#include <gtest/gtest.h>

using nlohmann::json;

TEST(EditorLoop, PreferencesAndQuitReachTheFrontWindowAsMenu128AndNeverAKeyDownHandler) {
    AppDriver app(AppVariant::Editor);
    ASSERT_TRUE(app.Start());
    // Discards the start-up lines, so the next NewLines holds only this test's events.
    app.NewLines();
    // Command-comma and Command-Q give the first two expected lines, menu 128 items 1000 and 1001.
    app.Key(",", cmdKey);
    app.Key("q", cmdKey);
    json preferences = app.CommandItem("pref");
    json bar = app.Menu(128);
    // The height of 10 aims at the menu bar. The first click opens menu 128, and the second
    // chooses Preferences, giving the third expected line.
    app.Click((bar["rect"]["left"].get<int>() + bar["rect"]["right"].get<int>()) / 2, 10);
    app.Click((preferences["rect"]["left"].get<int>() + preferences["rect"]["right"].get<int>()) / 2,
              (preferences["rect"]["top"].get<int>() + preferences["rect"]["bottom"].get<int>()) / 2);
    // A command key no menu has goes nowhere.
    app.Key("j", cmdKey);
    // Command-J adds nothing, so exactly three lines are expected.
    EXPECT_EQ(app.NewLines(), (std::vector<std::string>{"menuselect Front 128 1000", "menuselect Front 128 1001",
                                                         "menuselect Front 128 1000"}));
    // Without the command key the same key reaches the key-down handler.
    app.Key("j");
    // 106 is the character code of 'j', as keyWindow logs it.
    EXPECT_EQ(app.NewLines(), std::vector<std::string>{"keydown Front 106"});
}

TEST(EditorLoop, AClickInAWindowBehindOnlyBeeps) {
    AppDriver app(AppVariant::Editor);
    ASSERT_TRUE(app.Start());
    app.NewLines();
    json back = app.Window("Back");
    int beeps = app.Beeps();
    // A click into Back's content beeps once, reaches no handler and leaves Front in front.
    app.Click(back["content"]["left"].get<int>() + 50, back["content"]["top"].get<int>() + 50);
    EXPECT_EQ(app.Beeps(), beeps + 1);
    EXPECT_EQ(app.FrontWindow()["title"], "Front");
    json front = app.Window("Front");
    // A click into Front's content reaches its click handler and adds no beep, so the count stays
    // one above the start.
    app.Click(front["content"]["left"].get<int>() + 50, front["content"]["top"].get<int>() + 50);
    EXPECT_EQ(app.NewLines(), std::vector<std::string>{"click Front"});
    EXPECT_EQ(app.Beeps(), beeps + 1);
}

TEST(EditorLoop, DraggingTheTitleBarOfAWindowBehindNeedsTheCommandKey) {
    AppDriver app(AppVariant::Editor);
    ASSERT_TRUE(app.Start());
    json back = app.Window("Back");
    // v lies 8 pixels above Back's content top, on the title bar the test drags.
    int h = back["content"]["left"].get<int>() + 100, v = back["content"]["top"].get<int>() - 8;
    int beeps = app.Beeps();
    // Without the command key the drag only beeps, and Back's content rectangle is unchanged.
    app.Drag(h, v, h - 60, v + 40);
    EXPECT_EQ(app.Beeps(), beeps + 1);
    EXPECT_EQ(app.Window("Back")["content"], back["content"]);
    // With the command key there is no beep, and the window moves by the drag's offset: -60
    // horizontally and +40 vertically.
    app.Drag(h, v, h - 60, v + 40, cmdKey);
    EXPECT_EQ(app.Beeps(), beeps + 1);
    json moved = app.Window("Back")["content"];
    EXPECT_EQ(moved["left"].get<int>(), back["content"]["left"].get<int>() - 60);
    EXPECT_EQ(moved["top"].get<int>(), back["content"]["top"].get<int>() + 40);
    EXPECT_EQ(app.FrontWindow()["title"], "Front") << "a command-drag does not bring the window forward";
}

TEST(EditorLoop, AboutBoxShowsTheVersionAfterItsTextAndClosesOnlyOnReturnEnterOrControlM) {
    AppDriver app(AppVariant::Editor);
    ASSERT_TRUE(app.Start());
    app.OpenAbout();
    EXPECT_FALSE(app.Control(app.Window("About FwEditor"), "Version 2.0").is_null());
    struct Case {
        const char* key;
        int modifiers;
        bool closes;
    };
    // Escape, Command-period and a plain key leave the box open; Return, Enter and Control-M close
    // it.
    const Case cases[] = {{"escape", 0, false}, {".", cmdKey, false}, {"x", 0, false},
                          {"return", 0, true},  {"enter", 0, true}, {"m", controlKey, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.modifiers));
        // The box is reopened when needed, because a closing case leaves no box for the next one.
        if (app.Window("About FwEditor").is_null()) app.OpenAbout();
        app.Key(c.key, c.modifiers);
        EXPECT_EQ(app.Window("About FwEditor").is_null(), c.closes);
    }
}

TEST(EditorLoop, AboutBoxTextAndVersionAreCutAt255Bytes) {
    // 8 bytes of text and a 250-byte version: the result is cut at 255 bytes.
    AppDriver app(AppVariant::Editor, std::string(250, '9'));
    ASSERT_TRUE(app.Start());
    app.OpenAbout();
    // After the 8 bytes of "Version ", 255 - 8 = 247 nines remain of the 250.
    EXPECT_FALSE(app.Control(app.Window("About FwEditor"), "Version " + std::string(255 - 8, '9')).is_null())
        << app.Window("About FwEditor").dump();
}

TEST(EditorLoop, AboutBoxShowsQuestionMarksForAVersionTheSystemEncodingCannotHold) {
    AppDriver app(AppVariant::Editor, std::string(300, '9'));
    ASSERT_TRUE(app.Start());
    app.OpenAbout();
    EXPECT_FALSE(app.Control(app.Window("About FwEditor"), "Version ???").is_null());
}

TEST(EditorLoop, AboutBoxLinksOpenTheUrlsOfTheList) {
    AppDriver app(AppVariant::Editor);
    ASSERT_TRUE(app.Start());
    app.OpenAbout();
    for (const auto& [button, url] : {std::pair{"Home Page", "\"https://velkora.example/\""},
                                      std::pair{"Documentation", "\"https://velkora.example/docs/\""}}) {
        json control = app.Control(app.Window("About FwEditor"), button);
        ASSERT_FALSE(control.is_null()) << button;
        app.Click((control["bounds"]["left"].get<int>() + control["bounds"]["right"].get<int>()) / 2,
                  (control["bounds"]["top"].get<int>() + control["bounds"]["bottom"].get<int>()) / 2);
        // The opened log records each URL in quotes, so the quotes are part of the expected text.
        EXPECT_NE(app.OpenedLog().find(url), std::string::npos) << app.OpenedLog();
        EXPECT_FALSE(app.Window("About FwEditor").is_null()) << "the box stays open";
    }
}

TEST(EditorLoop, HelpMenuOpensTheLicenceDocumentOfTheBundle) {
    AppDriver app(AppVariant::Editor);
    ASSERT_TRUE(app.Start());
    app.NewLines();
    app.ChooseMenuItem(131, 1);
    EXPECT_NE(app.OpenedLog().find("/Applications/FwEditor.app/Contents/Resources/License.rtf"), std::string::npos)
        << app.OpenedLog();
    // No log lines: Front's menu handler is not called for this item.
    EXPECT_TRUE(app.NewLines().empty()) << "the licence is handled centrally, not by the window";
}
