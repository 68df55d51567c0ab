// The uninstall flow end to end: a world installed from the disc with the package installer's command line, the
// agent running with its login item, keyboards plugged; Velkora Installer started from the disc with uninstall
// chosen in its pop-up, the administrator right answered by the world's setting; the world read back afterwards.
#include "installer_world.h"

#include <toolbox/files.h>
#include <toolbox/package_db.h>

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace installer_world;

const char kAgentInEditor[] =
    "/Applications/Utilities/Velkora for X.app/Contents/Resources/Velkora Kestrane.app";

class UninstallWorld : public ::testing::Test, public InstallerHelpers {
protected:
    // Every file and folder of the root (Mac paths), but the world's own logs, run directory and the disc.
    std::set<std::string> Snapshot() {
        std::set<std::string> paths;
        for (auto it = fs::recursive_directory_iterator(root()); it != fs::recursive_directory_iterator(); ++it) {
            std::string mac = "/" + fs::relative(it->path(), root()).string();
            if (mac.rfind("/private/var/log", 0) == 0 || mac.rfind("/private/var/run", 0) == 0 ||
                mac.rfind("/Volumes", 0) == 0 || mac.rfind("/private/tmp", 0) == 0) {
                if (it->is_directory() && !it->is_symlink()) it.disable_recursion_pending();
                continue;
            }
            paths.insert(mac);
        }
        return paths;
    }
    // The package of the running system from the disc, through the package installer's command line.
    void InstallFromTheDisc(const std::string& package = "10_6/Velkora.pkg") {
        Result r = RunProgram({Host("/usr/sbin/installer").string(), "-pkg",
                               std::string(kVolume) + "/Velkora Installer.app/Contents/Resources/" + package,
                               "-target", "/"});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
    }
    // The agent started as at login: it registers its login item.
    pid_t StartAgent() {
        TbxOrThrow(std::string("open '") + kAgentInEditor + "'");
        pid_t agent = 0;
        WaitFor([&] {
            auto pids = Pids("PCxa");
            agent = pids.empty() ? 0 : pids.front();
            return agent != 0 && LoginItems().find("Kestrane") != std::string::npos;
        });
        return agent;
    }
    std::string LoginItems() { return Tbx("login-items --json").out; }
    // A file in the user's Preferences folder with the editor's creator.
    void PreferenceFile(const std::string& name) {
        fs::path file = Host("/Users/tester/Library/Preferences/" + name);
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "x";
        UInt8 info[32] = {'p', 'r', 'e', 'f', 'P', 'C', 'x', 'p'};
        ASSERT_EQ(TbxWriteFinderInfo(file, info), noErr);
    }
    // Chooses uninstall in the installer window's pop-up (a drag from the chosen entry to the one below) and
    // carries it out with Return; the text describing the choice changes on the way.
    void ChooseUninstallAndGo() {
        json window = WindowOf(installer_, "Velkora Installer");
        json popup;
        for (const json& c : window["controls"])
            if (c["kind"] == "pop-up button") popup = c;
        ASSERT_FALSE(popup.is_null()) << window.dump();
        const json& b = popup["bounds"];
        int x = (b["left"].get<int>() + b["right"].get<int>()) / 2, y = (b["top"].get<int>() + b["bottom"].get<int>()) / 2;
        json reply;
        ASSERT_TRUE(Request(installer_, {{"cmd", "drag"}, {"x1", x}, {"y1", y}, {"x2", x}, {"y2", y + 22}, {"steps", 6}},
                            reply)) << reply.dump();
        ASSERT_TRUE(WaitForIdle(installer_, 10));
        window = WindowOf(installer_, "Velkora Installer");
        EXPECT_FALSE(Control(window, "Removes Velkora").is_null()) << "item 4 describes the uninstall: " << window.dump();
        ASSERT_TRUE(Key(installer_, "return"));
    }
    // The texts of the alert over the installer window, once one is up (empty when none comes).
    std::string AlertText(double seconds = 30) {
        std::string text;
        WaitFor([&] {
            for (const json& w : VisibleWindows(installer_))
                if (w["title"] != "Velkora Installer")
                    for (const json& c : w["controls"])
                        if (c["kind"] == "static text") text += c["title"].get<std::string>() + "\n";
            return !text.empty();
        }, seconds, std::chrono::milliseconds(50));
        return text;
    }
    // The note the flow ends with (its message), once it is up.
    std::string Note() {
        std::string text;
        WaitFor([&] {
            for (const json& w : VisibleWindows(installer_))
                if (w["title"] != "Velkora Installer")
                    for (const json& c : w["controls"])
                        if (c.contains("title") && c["title"].get<std::string>().rfind("Velkora ", 0) == 0)
                            text = c["title"];
            return !text.empty();
        }, 30, std::chrono::milliseconds(50));
        return text;
    }
    // The privileged tools run on after the note: waits until the item is gone.
    bool Gone(const std::string& macPath) {
        return WaitFor([&] { return !fs::exists(fs::symlink_status(Host(macPath))); }, 10);
    }
};

const char kRemoved[] = "Velkora has been removed. Restart your computer to unload the keyboard driver.";
const char kNothing[] = "Velkora is not installed on this computer.";

TEST_F(UninstallWorld, AnInstalledWorldIsLeftAsItWasBefore) {
    Begin("10.6.8");
    InstallOsascript();  // the agent makes its login item through it
    fs::create_directories(Host("/Users/tester/Library/Preferences"));
    std::ofstream(Host("/Users/tester/Library/Preferences/Someone Else's")) << "mine";  // another creator: it stays
    std::set<std::string> before = Snapshot();

    InstallFromTheDisc();
    Plug(kVendor, kProductUs);
    pid_t agent = StartAgent();
    ASSERT_NE(agent, 0);
    PreferenceFile("Velkora Preferences");
    ASSERT_FALSE(LoginItems().empty());

    StartInstaller();
    ChooseUninstallAndGo();
    EXPECT_EQ(Note(), kRemoved);
    EXPECT_TRUE(WaitFor([&] { return !Alive(agent); })) << "the agent was asked to quit";
    for (const char* item : {"/Applications/Utilities/Velkora for X.app", "/System/Library/Extensions/Velkora.kext",
                             "/Library/PreferencePanes/Velkora.prefPane", "/Library/Receipts/Velkora.pkg",
                             "/Users/tester/Library/Preferences/Velkora Preferences",
                             "/private/var/db/receipts/zanthe.pkg.TavlinQuor5.plist"})
        EXPECT_TRUE(Gone(item)) << item;
    EXPECT_EQ(LoginItems(), "");
    ASSERT_TRUE(Key(installer_, "return"));
    EXPECT_TRUE(ProgramExited(installer_, 20));

    // What the install made is gone; what the user had stays. The two preference domains the flow empties stay as
    // empty files, as it leaves them.
    EXPECT_TRUE(WaitFor([&] {  // the disc's version stored for all users of this host goes with its file
        for (const auto& e : fs::directory_iterator(Host("/Library/Preferences/ByHost")))
            if (e.path().filename().string().rfind("zanthe.prefpane.TavlinQuor5.", 0) == 0) return false;
        return true;
    }, 10));
    std::set<std::string> after = Snapshot();
    std::set<std::string> added, removed;
    for (const auto& p : after)
        if (!before.count(p)) added.insert(p);
    for (const auto& p : before)
        if (!after.count(p)) removed.insert(p);
    EXPECT_TRUE(removed.empty()) << *removed.begin();
    // Left: the folders the install made, empty, and the login window's list without the agent's item.
    std::set<std::string> emptyFolders = {"/Library/Preferences/ByHost", "/Users/tester/.config",
                                          "/Users/tester/.config/autostart", "/private/var/db/receipts"};
    for (const auto& p : added) {
        if (emptyFolders.count(p)) {
            EXPECT_TRUE(p == "/Users/tester/.config" || fs::is_empty(Host(p))) << p << " is not empty";
            continue;
        }
        EXPECT_EQ(p, "/Users/tester/Library/Preferences/loginwindow.plist") << "left behind";
    }
    EXPECT_EQ(ReadAll(Host("/Users/tester/Library/Preferences/loginwindow.plist")).find("Kestrane"),
              std::string::npos);
    EXPECT_EQ(ReadAll(Host("/Users/tester/Library/Preferences/Someone Else's")), "mine");
}

TEST_F(UninstallWorld, NothingInstalledSaysSoAndOnlyTheDatabaseCommandsRun) {
    Begin("10.6.8");
    // What only the package database commands reach: a component's record and the domain's any-host file.
    TbxPackageReceipt record;
    record.identifier = "zanthe.pkg.TavlinQuor5.pane";
    record.version = "2.1";
    record.installPrefix = "/";
    ASSERT_EQ(TbxPackageWriteReceipt(record), noErr);
    std::ofstream(Host("/Library/Preferences/zanthe.prefpane.TavlinQuor5.plist"))
        << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>";
    StartInstaller();
    ChooseUninstallAndGo();
    EXPECT_EQ(Note(), kNothing);
    EXPECT_TRUE(Gone("/private/var/db/receipts/zanthe.pkg.TavlinQuor5.pane.plist")) << "pkgutil --regexp --forget ran";
    EXPECT_TRUE(Gone("/Library/Preferences/zanthe.prefpane.TavlinQuor5.plist")) << "defaults delete ran";
    ASSERT_TRUE(Key(installer_, "return"));
    EXPECT_TRUE(ProgramExited(installer_, 20));
}

TEST_F(UninstallWorld, ReceiptsAndPreferenceFilesGoButTheNoteSaysNothingWasInstalled) {
    Begin("10.6.8");
    fs::create_directories(Host("/Library/Receipts/Velkora.pkg/Contents"));
    for (int i = 0; i < 21; ++i) PreferenceFile("Velkora Preferences " + std::to_string(i));
    StartInstaller();
    ChooseUninstallAndGo();
    EXPECT_EQ(Note(), kNothing) << "the receipts and preference files do not count as an installed system";
    EXPECT_TRUE(Gone("/Library/Receipts/Velkora.pkg"));
    int left = 0;
    WaitFor([&] {
        left = 0;
        for (int i = 0; i < 21; ++i)
            left += fs::exists(Host("/Users/tester/Library/Preferences/Velkora Preferences " + std::to_string(i)));
        return left == 1;
    });
    EXPECT_EQ(left, 1) << "the first 20 found go, one stays";
}

TEST_F(UninstallWorld, CancelAtThePromptTouchesNothingAndShowsNoNote) {
    Begin("10.6.8");
    InstallFromTheDisc();
    std::set<std::string> installed = Snapshot();
    TbxOrThrow("auth cancel");
    StartInstaller();
    ChooseUninstallAndGo();
    int status = -1;
    EXPECT_TRUE(ProgramExited(installer_, 20, &status)) << "the installer quits silently";
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Snapshot(), installed);
}

TEST_F(UninstallWorld, FromTenEightOnTheLoginItemGoesThroughSystemEvents) {
    Begin("10.9.5");
    InstallOsascript();
    InstallFromTheDisc();
    pid_t agent = StartAgent();
    ASSERT_NE(agent, 0);
    StartInstaller();
    ChooseUninstallAndGo();
    EXPECT_EQ(Note(), kRemoved);
    EXPECT_TRUE(WaitFor([&] { return LoginItems().empty(); })) << LoginItems();
    EXPECT_TRUE(Gone("/Applications/Utilities/Velkora for X.app"));
}

TEST_F(UninstallWorld, AStepThatFailsEndsWithItsCode) {
    Begin("10.6.8");
    InstallFromTheDisc();
    fs::remove(Host("/bin/rm"));  // the removal tool cannot be started
    StartInstaller();
    ChooseUninstallAndGo();
    std::string alert = AlertText();
    EXPECT_NE(alert.find("Velkora could not be removed completely."), std::string::npos) << alert;
    EXPECT_NE(alert.find("21051,"), std::string::npos) << alert;  // the step: the editor could not be removed
    EXPECT_NE(alert.find("601284,"), std::string::npos) << alert;
    EXPECT_TRUE(fs::exists(Host("/Applications/Utilities/Velkora for X.app"))) << "nothing after the failing step";
}

// After the install from the disc, the preference pane in System Preferences shows the disc's version (stored for
// all users of this host by the package's script through Plimber).
TEST_F(UninstallWorld, AfterTheInstallThePaneShowsTheDiscsVersion) {
    Begin("10.6.8");
    InstallBundle("System Preferences.app", "/Applications");
    InstallFromTheDisc();
    TbxOrThrow("open /Library/PreferencePanes/Velkora.prefPane");
    std::string shown;
    EXPECT_TRUE(WaitFor([&] {
        auto pids = Pids("sprf");
        if (pids.empty()) return false;
        for (const json& w : VisibleWindows(pids.front()))
            if (w["title"] == "Velkora")
                for (const json& c : w["controls"])
                    if (c["kind"] == "static text" && c["signature"] == 'NSvw' && c["id"] == 1) shown = c["title"];
        return shown == "2.1";
    }, 20)) << "the version field shows \"" << shown << "\"";
}

}  // namespace
