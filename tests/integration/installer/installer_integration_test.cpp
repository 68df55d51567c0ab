// Velkora Installer and the system's package installer end to end: the disc image of the build inserted into a
// fresh root, the installer started from it headless, its install flow handing the package of the system
// version to the package installer, whose window installs it with the administrator right answered by the
// world's setting; the installed world read back (files, Finder information, receipts, the disc version, the
// keyboard served by the new driver). Cancels, a damaged package and an escaping entry install nothing.
#include "installer_world.h"

#include <gtest/gtest.h>

namespace {

using namespace installer_world;

class InstallerWorld : public ::testing::Test, public InstallerHelpers {};

struct VersionCase {
    const char* version;
    const char* package;
};
class VersionWorld : public ::testing::TestWithParam<VersionCase>, public InstallerHelpers {};

TEST_P(VersionWorld, TheInstallerHandsOverItsPackageAndEverythingLands) {
    const VersionCase& c = GetParam();
    {
        Begin(c.version);
        // Begin plugs the keyboard before any driver exists, so its table reads empty here; after
        // the install the same keyboard must report a 512-character table.
        EXPECT_EQ(Table(keyboard_), "");  // no driver yet
        StartInstaller();
        json window = WindowOf(installer_, "Velkora Installer");
        // Control matches titles by prefix, so "Version " finds the version label whatever number
        // follows it.
        EXPECT_EQ(Control(window, "Version ")["title"], "Version 2.1");
        TbxOrThrow("gui PCxi key return");
        // PackageInstaller polls for up to 30 seconds and returns 0 if no tbxi process shows the
        // "Install Velkora" window, so the pid is asserted before any use.
        pid_t packageInstaller = PackageInstaller();
        ASSERT_NE(packageInstaller, 0);
        // OpenedPackage keeps the last opened.log line that mentions "package"; for 10.4.11 the
        // path must therefore end in 10_4/Velkora.mpkg.
        EXPECT_EQ(OpenedPackage(), std::string(kVolume) + "/Velkora Installer.app/Contents/Resources/" + c.package);
        int status = -1;
        // status starts at -1 so a wait that never fills it cannot pass as exit 0.
        EXPECT_TRUE(ProgramExited(installer_, 30, &status));  // the installer quits once the package is handed over
        EXPECT_EQ(status, 0);
        // Begin wrote a Stale key into this file, and its absence shows the install flow cleared
        // it before quitting.
        EXPECT_EQ(ReadAll(Host("/Users/tester/Library/Preferences/morvane.Olt.plist")).find("Stale"), std::string::npos);

        // Return starts the install, and the administrator prompt is then answered by the "auth
        // allow" that Begin applied.
        ASSERT_TRUE(Key(packageInstaller, "return"));
        EXPECT_EQ(Outcome(packageInstaller), "The installation was successful.") << Logs();

        for (const char* item : {"/Applications/Utilities/Velkora for X.app", "/System/Library/Extensions/Velkora.kext"}) {
            // Finder information is 32 bytes with the Finder flags at offset 8, big-endian, so
            // 0x20 in byte 8 is the 0x2000 bundle bit.
            UInt8 info[32] = {};
            ASSERT_EQ(TbxReadFinderInfo(Host(item), info), noErr) << item;
            EXPECT_EQ(info[8] & 0x20, 0x20) << item << ": the bundle flag";
        }
        EXPECT_TRUE(fs::is_regular_file(
            Host("/Applications/Utilities/Velkora for X.app/Contents/Resources/Velkora Kestrane.app/Contents/Info.plist")));
        // Only the 10.4.11 row opens an mpkg; there two component receipts and the editor record
        // are expected instead of the single Velkora.pkg receipt.
        bool meta = std::string(c.package).find("mpkg") != std::string::npos;
        for (const char* receipt : meta ? std::vector<const char*>{"velkoraForX.pkg", "velkora.pkg"}
                                        : std::vector<const char*>{"Velkora.pkg"})
            EXPECT_TRUE(fs::is_regular_file(Host(std::string("/Library/Receipts/") + receipt + "/Contents/Info.plist")));
        std::string record = meta ? "zanthe.pkg.TavlinQuor5.editor" : "zanthe.pkg.TavlinQuor5";
        EXPECT_TRUE(fs::is_regular_file(Host("/private/var/db/receipts/" + record + ".plist")));
        std::string diskVersion;
        // The ByHost name carries a suffix after the prefix. If several files match, the last one
        // iterated wins. If none match, diskVersion stays empty and the check below fails,
        // printing it.
        for (const auto& e : fs::directory_iterator(Host("/Library/Preferences/ByHost")))
            if (e.path().filename().string().rfind("zanthe.prefpane.TavlinQuor5.", 0) == 0) diskVersion = ReadAll(e.path());
        EXPECT_NE(diskVersion.find("<string>2.1</string>"), std::string::npos) << diskVersion;
        EXPECT_EQ(Table(keyboard_).size(), 512u);  // the plugged keyboard is served by the new driver
        EndProgram(packageInstaller);
    }
}
// Five versions share three package folders; for example, 10.5.8 gets 10_4/Velkora.pkg while
// 10.4.11 gets the mpkg.
INSTANTIATE_TEST_SUITE_P(SystemVersions, VersionWorld,
                         ::testing::Values(VersionCase{"10.3.9", "10_1/Velkora.pkg"},
                                           VersionCase{"10.4.11", "10_4/Velkora.mpkg"},
                                           VersionCase{"10.5.8", "10_4/Velkora.pkg"},
                                           VersionCase{"10.6.8", "10_6/Velkora.pkg"},
                                           VersionCase{"10.9.5", "10_6/Velkora.pkg"}),
                         [](const ::testing::TestParamInfo<VersionCase>& info) {
                             // Test names cannot hold dots, so "10.4.11" becomes Mac_OS_X_10_4_11.
                             std::string name = info.param.version;
                             for (char& ch : name)
                                 if (ch == '.') ch = '_';
                             return "Mac_OS_X_" + name;
                         });

// InitRoot alone gives no kernel, keyboard or auth setting; only the disc commands are exercised.
TEST_F(InstallerWorld, TheOnlyDiscEjectsWithoutItsName) {
    InitRoot();
    TbxOrThrow(std::string("disc insert '") + VELKORA_DISC_IMAGE + "'");
    // Tbx, unlike TbxOrThrow, returns status and output, so the refused second insert can be
    // inspected.
    Result again = Tbx(std::string("disc insert '") + VELKORA_DISC_IMAGE + "'");
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, "tbx: a volume named \"Velkora 2.1\" is already in /Volumes\n");
    Result ejected = Tbx("disc eject");
    EXPECT_EQ(ejected.status, 0) << ejected.err;
    EXPECT_EQ(ejected.out, "ejected Velkora 2.1\n");
    EXPECT_FALSE(fs::exists(Host(kVolume)));
    Result none = Tbx("disc eject");
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "tbx: no disc is inserted\n");
}

TEST_F(InstallerWorld, EscapeQuitsWithoutDoingAnything) {
    Begin("10.6.8");
    StartInstaller();
    TbxOrThrow("gui PCxi key escape");
    int status = -1;
    EXPECT_TRUE(ProgramExited(installer_, 20, &status));
    // No tbxi process may exist, showing Escape handed nothing to the package installer.
    EXPECT_EQ(Pids("tbxi").size(), 0u);
    EXPECT_TRUE(NothingInstalled());
    // The Stale key is still there, unlike after a completed install flow.
    EXPECT_NE(ReadAll(Host("/Users/tester/Library/Preferences/morvane.Olt.plist")).find("Stale"), std::string::npos);
}

TEST_F(InstallerWorld, CancelInTheAdministratorPromptInstallsNothing) {
    // The second argument becomes "auth cancel", so the administrator prompt is refused once
    // Return starts the install.
    Begin("10.6.8", "cancel");
    StartInstaller();
    TbxOrThrow("gui PCxi key return");
    pid_t packageInstaller = PackageInstaller();
    ASSERT_NE(packageInstaller, 0);
    ASSERT_TRUE(Key(packageInstaller, "return"));
    std::string outcome = Outcome(packageInstaller);
    EXPECT_NE(outcome.find("cancelled"), std::string::npos) << outcome;
    EXPECT_NE(outcome.find("Nothing was installed"), std::string::npos) << outcome;
    EXPECT_TRUE(NothingInstalled());
    EndProgram(packageInstaller);
}

TEST_F(InstallerWorld, CancelInThePackageInstallersWindowInstallsNothing) {
    Begin("10.6.8");
    StartInstaller();
    TbxOrThrow("gui PCxi key return");
    pid_t packageInstaller = PackageInstaller();
    ASSERT_NE(packageInstaller, 0);
    // Control returns null JSON when no title starts with "Cancel" or the window is missing, hence
    // the assert before reading bounds.
    json cancel = Control(WindowOf(packageInstaller, "Install Velkora"), "Cancel");
    ASSERT_FALSE(cancel.is_null());
    const json& b = cancel["bounds"];
    json reply;
    // Clicks the button's centre; for example, bounds left 300, right 380, top 200 and bottom 220
    // give (340, 210).
    ASSERT_TRUE(Request(packageInstaller, {{"cmd", "click"}, {"x", (b["left"].get<int>() + b["right"].get<int>()) / 2},
                                           {"y", (b["top"].get<int>() + b["bottom"].get<int>()) / 2}, {"modifiers", 0}},
                        reply)) << reply.dump();
    EXPECT_TRUE(WaitFor([&] { return !Alive(packageInstaller); }, 20));
    EXPECT_TRUE(NothingInstalled());
}

TEST_F(InstallerWorld, DamagedAndEscapingPackagesInstallNothing) {
    Begin("10.6.8");
    fs::path copy = Host("/Users/tester/Velkora.pkg");
    // A copy in the user's folder can be damaged without touching the disc.
    fs::copy(Host(std::string(kVolume) + "/Velkora Installer.app/Contents/Resources/10_6/Velkora.pkg"), copy,
             fs::copy_options::recursive);
    // The recursive iterator skips the top folder itself, so that folder gets write permission on
    // the next line; the copied entries may otherwise stay read-only and block the overwrite.
    for (auto& e : fs::recursive_directory_iterator(copy)) fs::permissions(e.path(), fs::perms::owner_write, fs::perm_options::add);
    fs::permissions(copy, fs::perms::owner_write, fs::perm_options::add);
    std::string archive = ReadAll(copy / "Contents/Archive.pax.gz");
    // Keeping the first third, for example 30000 of 90000 bytes, leaves a truncated gzip stream
    // that must be reported as damaged.
    std::ofstream(copy / "Contents/Archive.pax.gz", std::ios::binary) << archive.substr(0, archive.size() / 3);
    Result r = RunProgram({Host("/usr/sbin/installer").string(), "-pkg", "/Users/tester/Velkora.pkg", "-target", "/"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("The install failed"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.out.find("damaged"), std::string::npos) << r.out;
    EXPECT_TRUE(NothingInstalled());

    // a payload whose entry climbs out of the root: written with the host's tar, which keeps such names
    fs::create_directories(root().parent_path() / "evil/x");
    // The transform renames the entry to ../../escaped, so extraction at the root would land two
    // levels up; both the root's parent and grandparent are checked afterwards.
    std::ofstream(root().parent_path() / "evil/x/escaped") << "no";
    std::string command = "tar --format=pax -czf '" + (copy / "Contents/Archive.pax.gz").string() + "' -C '" +
                          (root().parent_path() / "evil/x").string() + "' --transform 's,^,../../,' escaped 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    r = RunProgram({Host("/usr/sbin/installer").string(), "-pkg", "/Users/tester/Velkora.pkg", "-target", "/"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("would leave the install location"), std::string::npos) << r.out << r.err;
    EXPECT_TRUE(NothingInstalled());
    EXPECT_FALSE(fs::exists(root().parent_path() / "escaped"));
    EXPECT_FALSE(fs::exists(root().parent_path().parent_path() / "escaped"));
}

// The installer window's ways out and its pop-up: Command-period quits as Escape does, the close box quits, choosing
// the entry already chosen leaves the description alone; none of them installs anything.
TEST_F(InstallerWorld, CommandPeriodAndTheCloseBoxQuitAndTheSameChoiceChangesNothing) {
    Begin("10.6.8");
    StartInstaller();
    json reply;
    // 256 is the Command bit of the event modifiers, so this sends Command-period through the
    // control channel.
    ASSERT_TRUE(Request(installer_, {{"cmd", "key"}, {"key", "."}, {"modifiers", 256}}, reply)) << reply.dump();
    int status = -1;
    EXPECT_TRUE(ProgramExited(installer_, 20, &status)) << "Command-period quits";
    EXPECT_EQ(status, 0);

    StartInstaller();
    json window = WindowOf(installer_, "Velkora Installer");
    json popup, description;
    // The description's title is saved now, so it can be compared after the pop-up is used.
    for (const json& c : window["controls"]) {
        if (c["kind"] == "pop-up button") popup = c;
        if (c["kind"] == "static text" && c["title"].get<std::string>().rfind("Installs ", 0) == 0) description = c;
    }
    ASSERT_FALSE(popup.is_null());
    ASSERT_FALSE(description.is_null());
    const json& b = popup["bounds"];
    int x = (b["left"].get<int>() + b["right"].get<int>()) / 2, y = (b["top"].get<int>() + b["bottom"].get<int>()) / 2;
    // A two-step, one-pixel drag presses and releases inside the pop-up, choosing the entry
    // already selected.
    ASSERT_TRUE(Request(installer_, {{"cmd", "drag"}, {"x1", x}, {"y1", y}, {"x2", x + 1}, {"y2", y}, {"steps", 2}},
                        reply));  // pressed and let go on the entry already chosen
    ASSERT_TRUE(WaitForIdle(installer_, 10));
    window = WindowOf(installer_, "Velkora Installer");
    for (const json& c : window["controls"]) {
        if (c["kind"] == "pop-up button") {
            // The value must still be 1, the entry chosen before the drag.
            EXPECT_EQ(c["value"], 1);
        }
    }
    EXPECT_EQ(Control(window, "Installs ")["title"], description["title"]);

    const json& structure = window["structure"];
    // The close box sits in the title bar, 14 pixels in from the frame's left edge and midway
    // between the frame top and the content top; for example, tops of 40 and 62 give y 51.
    int cx = structure["left"].get<int>() + 14, cy = (structure["top"].get<int>() + window["content"]["top"].get<int>()) / 2;
    ASSERT_TRUE(Request(installer_, {{"cmd", "click"}, {"x", cx}, {"y", cy}, {"modifiers", 0}}, reply));
    EXPECT_TRUE(ProgramExited(installer_, 20, &status)) << "the close box quits";
    EXPECT_TRUE(NothingInstalled());
}

}  // namespace
