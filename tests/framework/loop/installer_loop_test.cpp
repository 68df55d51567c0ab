// The installer variant end to end: menu states, Quit through the quit Apple event, the fatal end and the
// About box, which any key or menu command closes.
#include "tests/framework/loop/app_driver.h"

#include <gtest/gtest.h>

using nlohmann::json;

namespace {

enum { kCmd = 0x0100 };

bool itemEnabled(const json& menu, int item) { return menu["items"][size_t(item - 1)]["enabled"].get<bool>(); }

// About, Close, Quit, Edit 1-5.
std::vector<bool> frameworkStates(AppDriver& app) {
    json application = app.Menu(128), file = app.Menu(129), edit = app.Menu(130);
    std::vector<bool> states{itemEnabled(application, 1), itemEnabled(file, 1),
                             app.CommandItem("quit")["enabled"].get<bool>()};
    for (int item = 1; item <= 5; ++item) states.push_back(itemEnabled(edit, item));
    return states;
}

json frontWindow(AppDriver& app) {
    for (const json& w : app.Windows())
        if (w["visible"] == true) return w;
    return json();
}

void openAbout(AppDriver& app) {
    app.ChooseMenuItem(128, 1);
    ASSERT_FALSE(app.Window("About FwInstaller").is_null());
}

}  // namespace

TEST(InstallerLoop, MenuStatesForNoWindowAndTheAboutBox) {
    AppDriver app(AppVariant::Installer);
    ASSERT_TRUE(app.Start());
    EXPECT_FALSE(app.Menu(130)["enabled"].get<bool>()) << "the Edit menu is disabled on every activation";
    app.Key("w", kCmd);
    EXPECT_TRUE(AppDriver::Has(app.NewLines(), "menuselect Front 129 1"));
    // Back's default make-menu handler leaves Close disabled: its close box closes it.
    json back = app.Window("Back");
    app.Click(back["content"]["left"].get<int>() + 13, back["content"]["top"].get<int>() - 11);
    EXPECT_TRUE(AppDriver::Has(app.NewLines(), "close Back"));
    app.Key("j", kCmd);
    EXPECT_EQ(frameworkStates(app), (std::vector<bool>{true, false, true, false, false, false, false, false}));
    openAbout(app);
    EXPECT_EQ(frameworkStates(app), std::vector<bool>(8, false));
    EXPECT_FALSE(app.Menu(129)["enabled"].get<bool>());
    EXPECT_FALSE(app.Menu(130)["enabled"].get<bool>());
    EXPECT_TRUE(app.Menu(132)["enabled"].get<bool>());
}

TEST(InstallerLoop, AboutBoxShowsTheVersionAndClosesOnAnyKeyOrMenuCommand) {
    AppDriver app(AppVariant::Installer);
    ASSERT_TRUE(app.Start());
    openAbout(app);
    EXPECT_FALSE(app.Control(app.Window("About FwInstaller"), "Version 2.0").is_null());
    app.Key("x");
    EXPECT_TRUE(app.Window("About FwInstaller").is_null());
    openAbout(app);
    app.Key("p", kCmd);  // Test > Ping: a menu command routed to the box
    EXPECT_TRUE(app.Window("About FwInstaller").is_null());
    EXPECT_FALSE(AppDriver::Has(app.NewLines(), "menuselect Front 132 1")) << "the command went to the box";
}

TEST(InstallerLoop, AboutBoxWithoutBundleVersionKeepsItsText) {
    AppDriver app(AppVariant::Installer, "");
    ASSERT_TRUE(app.Start());
    openAbout(app);
    EXPECT_FALSE(app.Control(app.Window("About FwInstaller"), "Version ").is_null());
}

TEST(InstallerLoop, QuitCommandEndsTheProgramThroughItsQuitAppleEvent) {
    AppDriver app(AppVariant::Installer);
    ASSERT_TRUE(app.Start());
    app.NewLines();
    json reply;
    app.Ask({{"cmd", "key"}, {"key", "q"}, {"modifiers", kCmd}}, reply);
    EXPECT_EQ(app.WaitForExit(10), 0);
    std::vector<std::string> lines = app.NewLines();
    EXPECT_TRUE(AppDriver::Has(lines, "end"));
    EXPECT_FALSE(AppDriver::Has(lines, "menuselect Front 128 1001"));
}

TEST(InstallerLoop, AbendApplShowsTheStopAlertWithTrailingCommaAndExits) {
    AppDriver app(AppVariant::Installer);
    ASSERT_TRUE(app.Start());
    app.Key("a");
    json alert = frontWindow(app);
    ASSERT_FALSE(alert.is_null());
    EXPECT_FALSE(app.Control(alert, "An unexpected error occurred.").is_null()) << alert.dump();
    EXPECT_FALSE(app.Control(alert, "Error codes: 2052,-43,").is_null()) << alert.dump();
    json reply;
    app.Ask({{"cmd", "key"}, {"key", "return"}}, reply);
    EXPECT_EQ(app.WaitForExit(10), 0);
    EXPECT_FALSE(AppDriver::Has(app.LogLines(), "end")) << "the installer's fatal end does not run End_Appl";
}

TEST(InstallerLoop, PrintDocumentsAndQuitAppleEventsEndTheProgram) {
    for (const char* id : {"pdoc", "quit"}) {
        SCOPED_TRACE(id);
        AppDriver app(AppVariant::Installer);
        ASSERT_TRUE(app.Start());
        EXPECT_EQ(app.RunTbx({"send-ae", app.signature(), "aevt", id}), 0);
        EXPECT_EQ(app.WaitForExit(10), 0);
        EXPECT_TRUE(AppDriver::Has(app.LogLines(), "end"));
    }
}
