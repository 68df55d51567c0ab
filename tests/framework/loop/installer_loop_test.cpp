// The installer variant end to end (what both variants share is in variants_loop_test.cpp): Quit through the
// quit Apple event and the About box, which any key or menu command closes.
#include "tests/framework/loop/app_driver.h"

#include <toolbox/events.h>

#include <gtest/gtest.h>

using nlohmann::json;

TEST(InstallerLoop, AboutBoxShowsTheVersionAndClosesOnAnyKeyOrMenuCommand) {
    AppDriver app(AppVariant::Installer);
    ASSERT_TRUE(app.Start());
    app.OpenAbout();
    EXPECT_FALSE(app.Control(app.Window("About FwInstaller"), "Version 2.0").is_null());
    app.Key("x");
    EXPECT_TRUE(app.Window("About FwInstaller").is_null());
    app.OpenAbout();
    app.Key("p", cmdKey);  // Test > Ping: a menu command routed to the box
    EXPECT_TRUE(app.Window("About FwInstaller").is_null());
    EXPECT_FALSE(AppDriver::Has(app.NewLines(), "menuselect Front 132 1")) << "the command went to the box";
}

TEST(InstallerLoop, AboutBoxWithoutBundleVersionKeepsItsText) {
    AppDriver app(AppVariant::Installer, "");
    ASSERT_TRUE(app.Start());
    app.OpenAbout();
    EXPECT_FALSE(app.Control(app.Window("About FwInstaller"), "Version ").is_null());
}

TEST(InstallerLoop, QuitCommandEndsTheProgramThroughItsQuitAppleEvent) {
    AppDriver app(AppVariant::Installer);
    ASSERT_TRUE(app.Start());
    app.NewLines();
    json reply;
    app.Ask({{"cmd", "key"}, {"key", "q"}, {"modifiers", cmdKey}}, reply);
    EXPECT_EQ(app.WaitForExit(10), 0);
    std::vector<std::string> lines = app.NewLines();
    EXPECT_TRUE(AppDriver::Has(lines, "end"));
    EXPECT_FALSE(AppDriver::Has(lines, "menuselect Front 128 1001"));
}
