// The editor variant end to end: menu states, the routing of menu commands, clicks and drags on windows behind,
// the fatal end, the quitting Apple events and the About box.
#include "tests/framework/loop/app_driver.h"

#include <gtest/gtest.h>

using nlohmann::json;

namespace {

enum { kCmd = 0x0100, kControl = 0x1000 };

bool itemEnabled(const json& menu, int item) { return menu["items"][size_t(item - 1)]["enabled"].get<bool>(); }

// The states the framework sets, in the order of the make-menu table: About, Close, Quit, Edit 1-5, Preferences.
std::vector<bool> frameworkStates(AppDriver& app) {
    json application = app.Menu(128), file = app.Menu(129), edit = app.Menu(130);
    std::vector<bool> states{itemEnabled(application, 1), itemEnabled(file, 1),
                             app.CommandItem("quit")["enabled"].get<bool>()};
    for (int item = 1; item <= 5; ++item) states.push_back(itemEnabled(edit, item));
    states.push_back(app.CommandItem("pref")["enabled"].get<bool>());
    return states;
}

json frontWindow(AppDriver& app) {
    for (const json& w : app.Windows())
        if (w["visible"] == true) return w;
    return json();
}

void openAbout(AppDriver& app) {
    app.ChooseMenuItem(128, 1);
    ASSERT_FALSE(app.Window("About FwEditor").is_null());
}

}  // namespace

TEST(EditorLoop, MenuStatesComeFromTheFrontWindowAndTheEditMenuStaysDisabled) {
    AppDriver app(AppVariant::Editor);
    ASSERT_TRUE(app.Start());
    // Front's make-menu handler enables everything, the Edit items included; the activation disabled the Edit
    // menu as a whole all the same.
    EXPECT_EQ(frameworkStates(app), std::vector<bool>(9, true));
    EXPECT_FALSE(app.Menu(130)["enabled"].get<bool>());
    EXPECT_TRUE(app.Menu(129)["enabled"].get<bool>());

    // Close (Command-W) reaches Front's menu-select handler, which closes it; Back is activated.
    app.Key("w", kCmd);
    EXPECT_TRUE(AppDriver::Has(app.NewLines(), "menuselect Front 129 1"));
    EXPECT_FALSE(app.Menu(130)["enabled"].get<bool>());
    // Back's default make-menu handler leaves Close disabled: its close box closes it.
    json back = app.Window("Back");
    app.Click(back["content"]["left"].get<int>() + 13, back["content"]["top"].get<int>() - 11);
    EXPECT_TRUE(AppDriver::Has(app.NewLines(), "close Back"));

    // No window: a command key that matches nothing still sets the default state first.
    app.Key("j", kCmd);
    EXPECT_EQ(frameworkStates(app), (std::vector<bool>{true, false, true, false, false, false, false, false, false}));

    // The About box in front: every item the framework knows is disabled, and the File and Edit menus whole.
    openAbout(app);
    EXPECT_EQ(frameworkStates(app), std::vector<bool>(9, false));
    EXPECT_FALSE(app.Menu(129)["enabled"].get<bool>());
    EXPECT_FALSE(app.Menu(130)["enabled"].get<bool>());
}

TEST(EditorLoop, PreferencesAndQuitReachTheFrontWindowAsMenu128AndNeverAKeyDownHandler) {
    AppDriver app(AppVariant::Editor);
    ASSERT_TRUE(app.Start());
    app.NewLines();
    app.Key(",", kCmd);
    app.Key("q", kCmd);
    json preferences = app.CommandItem("pref");
    json bar = app.Menu(128);
    app.Click((bar["rect"]["left"].get<int>() + bar["rect"]["right"].get<int>()) / 2, 10);
    app.Click((preferences["rect"]["left"].get<int>() + preferences["rect"]["right"].get<int>()) / 2,
              (preferences["rect"]["top"].get<int>() + preferences["rect"]["bottom"].get<int>()) / 2);
    // A command key no menu has goes nowhere.
    app.Key("j", kCmd);
    EXPECT_EQ(app.NewLines(), (std::vector<std::string>{"menuselect Front 128 1000", "menuselect Front 128 1001",
                                                         "menuselect Front 128 1000"}));
    // Without the command key the same key reaches the key-down handler.
    app.Key("j");
    EXPECT_EQ(app.NewLines(), std::vector<std::string>{"keydown Front 106"});
}

TEST(EditorLoop, AClickInAWindowBehindOnlyBeeps) {
    AppDriver app(AppVariant::Editor);
    ASSERT_TRUE(app.Start());
    app.NewLines();
    json back = app.Window("Back");
    int beeps = app.Beeps();
    app.Click(back["content"]["left"].get<int>() + 50, back["content"]["top"].get<int>() + 50);
    EXPECT_EQ(app.Beeps(), beeps + 1);
    EXPECT_EQ(frontWindow(app)["title"], "Front");
    json front = app.Window("Front");
    app.Click(front["content"]["left"].get<int>() + 50, front["content"]["top"].get<int>() + 50);
    EXPECT_EQ(app.NewLines(), std::vector<std::string>{"click Front"});
    EXPECT_EQ(app.Beeps(), beeps + 1);
}

TEST(EditorLoop, DraggingTheTitleBarOfAWindowBehindNeedsTheCommandKey) {
    AppDriver app(AppVariant::Editor);
    ASSERT_TRUE(app.Start());
    json back = app.Window("Back");
    int h = back["content"]["left"].get<int>() + 100, v = back["content"]["top"].get<int>() - 8;
    int beeps = app.Beeps();
    app.Drag(h, v, h - 60, v + 40);
    EXPECT_EQ(app.Beeps(), beeps + 1);
    EXPECT_EQ(app.Window("Back")["content"], back["content"]);
    app.Drag(h, v, h - 60, v + 40, kCmd);
    EXPECT_EQ(app.Beeps(), beeps + 1);
    json moved = app.Window("Back")["content"];
    EXPECT_EQ(moved["left"].get<int>(), back["content"]["left"].get<int>() - 60);
    EXPECT_EQ(moved["top"].get<int>(), back["content"]["top"].get<int>() + 40);
    EXPECT_EQ(frontWindow(app)["title"], "Front") << "a command-drag does not bring the window forward";
}

TEST(EditorLoop, AbendApplShowsTheStopAlertRunsEndApplAndExits) {
    AppDriver app(AppVariant::Editor);
    ASSERT_TRUE(app.Start());
    app.Key("a");
    json alert = frontWindow(app);
    ASSERT_FALSE(alert.is_null());
    EXPECT_FALSE(app.Control(alert, "An unexpected error occurred.").is_null()) << alert.dump();
    EXPECT_FALSE(app.Control(alert, "Error codes: 2052,-43").is_null()) << alert.dump();
    EXPECT_FALSE(AppDriver::Has(app.LogLines(), "end")) << "the alert waits for the user";
    json reply;
    app.Ask({{"cmd", "key"}, {"key", "return"}}, reply);
    EXPECT_EQ(app.WaitForExit(10), 0);
    EXPECT_TRUE(AppDriver::Has(app.LogLines(), "end"));
}

TEST(EditorLoop, PrintDocumentsAndQuitAppleEventsEndTheProgramWithoutAsking) {
    for (const char* id : {"pdoc", "quit"}) {
        SCOPED_TRACE(id);
        AppDriver app(AppVariant::Editor);
        ASSERT_TRUE(app.Start());
        EXPECT_EQ(app.RunTbx({"send-ae", app.signature(), "aevt", id}), 0);
        EXPECT_EQ(app.WaitForExit(10), 0);
        std::vector<std::string> lines = app.LogLines();
        EXPECT_TRUE(AppDriver::Has(lines, "end"));
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("menuselect", 0) == 0; }), 0);
    }
}

TEST(EditorLoop, AboutBoxShowsTheVersionAfterItsTextAndClosesOnlyOnReturnEnterOrControlM) {
    AppDriver app(AppVariant::Editor);
    ASSERT_TRUE(app.Start());
    openAbout(app);
    EXPECT_FALSE(app.Control(app.Window("About FwEditor"), "Version 2.0").is_null());
    struct Case {
        const char* key;
        int modifiers;
        bool closes;
    };
    const Case cases[] = {{"escape", 0, false}, {".", kCmd, false}, {"x", 0, false},
                          {"return", 0, true},  {"enter", 0, true}, {"m", kControl, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.modifiers));
        if (app.Window("About FwEditor").is_null()) openAbout(app);
        app.Key(c.key, c.modifiers);
        EXPECT_EQ(app.Window("About FwEditor").is_null(), c.closes);
    }
}

TEST(EditorLoop, AboutBoxTextAndVersionAreCutAt255Bytes) {
    // 8 bytes of text and a 250-byte version: the result is cut at 255 bytes.
    AppDriver app(AppVariant::Editor, std::string(250, '9'));
    ASSERT_TRUE(app.Start());
    openAbout(app);
    EXPECT_FALSE(app.Control(app.Window("About FwEditor"), "Version " + std::string(255 - 8, '9')).is_null())
        << app.Window("About FwEditor").dump();
}

TEST(EditorLoop, AboutBoxShowsQuestionMarksForAVersionTheSystemEncodingCannotHold) {
    AppDriver app(AppVariant::Editor, std::string(300, '9'));
    ASSERT_TRUE(app.Start());
    openAbout(app);
    EXPECT_FALSE(app.Control(app.Window("About FwEditor"), "Version ???").is_null());
}

TEST(EditorLoop, AboutBoxLinksOpenTheUrlsOfTheList) {
    AppDriver app(AppVariant::Editor);
    ASSERT_TRUE(app.Start());
    openAbout(app);
    for (const auto& [button, url] : {std::pair{"Home Page", "\"https://velkora.example/\""},
                                      std::pair{"Documentation", "\"https://velkora.example/docs/\""}}) {
        json control = app.Control(app.Window("About FwEditor"), button);
        ASSERT_FALSE(control.is_null()) << button;
        app.Click((control["bounds"]["left"].get<int>() + control["bounds"]["right"].get<int>()) / 2,
                  (control["bounds"]["top"].get<int>() + control["bounds"]["bottom"].get<int>()) / 2);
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
    EXPECT_TRUE(app.NewLines().empty()) << "the licence is handled centrally, not by the window";
}
