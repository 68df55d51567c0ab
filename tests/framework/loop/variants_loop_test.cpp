// What both variants do alike, end to end: menu states for the front window, no window and the About box, the
// fatal end, and the Apple events that end the program.
#include "tests/framework/loop/app_driver.h"

#include <toolbox/events.h>

#include <gtest/gtest.h>

using nlohmann::json;

namespace {

struct Variant {
    AppVariant app;
    const char* name;
    int ownMenu;             // the application's own menu, which the framework leaves alone
    const char* errorCodes;  // the stop alert's line of codes
    bool fatalEndRunsEndAppl;
};

const Variant kVariants[] = {
    {AppVariant::Editor, "Editor", 131, "Error codes: 2052,-43", true},
    {AppVariant::Installer, "Installer", 132, "Error codes: 2052,-43,", false},
};

class BothVariants : public ::testing::TestWithParam<Variant> {};

}  // namespace

TEST_P(BothVariants, MenuStatesComeFromTheFrontWindowAndTheEditMenuStaysDisabled) {
    AppDriver app(GetParam().app);
    ASSERT_TRUE(app.Start());
    // Front's make-menu handler enables everything, the Edit items included; the activation disabled the Edit
    // menu as a whole all the same.
    size_t items = app.FrameworkStates().size();
    EXPECT_EQ(app.FrameworkStates(), std::vector<bool>(items, true));
    EXPECT_FALSE(app.Menu(130)["enabled"].get<bool>());
    EXPECT_TRUE(app.Menu(129)["enabled"].get<bool>());

    // Close (Command-W) reaches Front's menu-select handler, which closes it; Back is activated.
    app.Key("w", cmdKey);
    EXPECT_TRUE(AppDriver::Has(app.NewLines(), "menuselect Front 129 1"));
    EXPECT_FALSE(app.Menu(130)["enabled"].get<bool>());
    // Back's default make-menu handler leaves Close disabled: its close box closes it.
    json back = app.Window("Back");
    app.Click(back["content"]["left"].get<int>() + 13, back["content"]["top"].get<int>() - 11);
    EXPECT_TRUE(AppDriver::Has(app.NewLines(), "close Back"));

    // No window: a command key that matches nothing still sets the default state first (About and Quit only).
    app.Key("j", cmdKey);
    std::vector<bool> aboutAndQuit(items, false);
    aboutAndQuit[0] = aboutAndQuit[2] = true;
    EXPECT_EQ(app.FrameworkStates(), aboutAndQuit);

    // The About box in front: every item the framework knows is disabled, and the File and Edit menus whole.
    app.OpenAbout();
    EXPECT_EQ(app.FrameworkStates(), std::vector<bool>(items, false));
    EXPECT_FALSE(app.Menu(129)["enabled"].get<bool>());
    EXPECT_FALSE(app.Menu(130)["enabled"].get<bool>());
    EXPECT_TRUE(app.Menu(GetParam().ownMenu)["enabled"].get<bool>());
}

TEST_P(BothVariants, AbendApplShowsTheStopAlertAndExits) {
    AppDriver app(GetParam().app);
    ASSERT_TRUE(app.Start());
    app.Key("a");
    json alert = app.FrontWindow();
    ASSERT_FALSE(alert.is_null());
    EXPECT_FALSE(app.Control(alert, "An unexpected error occurred.").is_null()) << alert.dump();
    EXPECT_FALSE(app.Control(alert, GetParam().errorCodes).is_null()) << alert.dump();
    EXPECT_FALSE(AppDriver::Has(app.LogLines(), "end")) << "the alert waits for the user";
    json reply;
    app.Ask({{"cmd", "key"}, {"key", "return"}}, reply);
    EXPECT_EQ(app.WaitForExit(10), 0);
    EXPECT_EQ(AppDriver::Has(app.LogLines(), "end"), GetParam().fatalEndRunsEndAppl)
        << "the editor's fatal end runs End_Appl, the installer's does not";
}

TEST_P(BothVariants, PrintDocumentsAndQuitAppleEventsEndTheProgramWithoutAsking) {
    for (const char* id : {"pdoc", "quit"}) {
        SCOPED_TRACE(id);
        AppDriver app(GetParam().app);
        ASSERT_TRUE(app.Start());
        EXPECT_EQ(app.RunTbx({"send-ae", app.signature(), "aevt", id}), 0);
        EXPECT_EQ(app.WaitForExit(10), 0);
        std::vector<std::string> lines = app.LogLines();
        EXPECT_TRUE(AppDriver::Has(lines, "end"));
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.rfind("menuselect", 0) == 0; }),
                  0);
    }
}

INSTANTIATE_TEST_SUITE_P(Loop, BothVariants, ::testing::ValuesIn(kVariants),
                         [](const ::testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });
