// Administrator rights end to end, with real processes in a fresh root: the uninstaller's request through the
// security agent's prompt (driven through its control channel) and through the world setting, tools started
// with a granted reference against the same tools run by an ordinary process, the package database, the
// defaults tool, Plimber with and without rights, and where the typed password must never show up.
#include "support/emulated_world.h"

#include <toolbox/cf.h>
#include <toolbox/files.h>
#include <toolbox/package_db.h>
#include <toolbox/root.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The password is set in SetUp and typed into every prompt. The leak test searches files and
// process records for exactly these bytes. It contains a space, so Type also has to send the
// "space" key.
const char kPassword[] = "Quor5-admin pass";
// A path under /Library that an ordinary process cannot remove, as the first test checks. SetUp
// writes it into each fresh root, and the space in its name checks that arguments reach the tool
// as single words.
const char kVictim[] = "/Library/Velkora victim";

// Reads the whole file as bytes. A missing or unreadable file gives an empty string, which Outcome
// reads as no statuses and the leak scan as no match.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Each test gets its own emulated root, already holding the set password and the victim file.
// Because world_ is remade per test, a setting such as "auth allow" lasts only for the test that
// sets it.
class SecurityWorld : public ::testing::Test {
protected:
    // The root has to exist before tbx passwd writes into it. result_ sits beside the root, in its
    // parent, so the leak scan's walk of that parent also reads the result file.
    void SetUp() override {
        world_ = std::make_unique<EmulatedWorld>();
        world_->InitRoot();
        SetPassword(kPassword);
        result_ = world_->root().parent_path() / "result";
        std::ofstream(world_->Host(kVictim)) << "remove me";
    }

    // tbx passwd with the password on its standard input (never on a command line).
    void SetPassword(const std::string& password) {
        // Only the exit status matters here, so tbx's standard output is discarded. pclose returns
        // that status, and it must be 0.
        std::string command = EmulatedWorld::Program("tbx").string() + " passwd >/dev/null";
        FILE* pipe = ::popen(command.c_str(), "w");
        ASSERT_NE(pipe, nullptr);
        // The trailing newline ends the one line tbx reads as the password.
        std::fprintf(pipe, "%s\n", password.c_str());
        ASSERT_EQ(::pclose(pipe), 0);
    }

    // Starts authorized_run with a tool and its arguments (the result file comes first).
    pid_t StartRequest(const std::vector<std::string>& tool) {
        // Removing the previous result first stops a file left by an earlier request in the same
        // test from being read as this request's outcome.
        fs::remove(result_);
        EmulatedWorld::StartOptions options;
        // authorized_run takes the result file first, then the tool path and its arguments. With
        // an empty tool vector, only the result file is passed.
        options.arguments = {result_.string()};
        options.arguments.insert(options.arguments.end(), tool.begin(), tool.end());
        return world_->StartProgram(EmulatedWorld::Program("authorized_run"), options);
    }

    // The statuses the request reported ("rights" -> -60006, ...); empty when it did not finish in time.
    std::map<std::string, int> Outcome(pid_t request) {
        std::map<std::string, int> outcome;
        // Waits up to 30 seconds for the request to exit. The result file holds pairs such as
        // "rights -60006", which become outcome["rights"] = -60006. A repeated call name keeps its
        // last status, and reading stops at the first pair that is not a word followed by an
        // integer.
        if (!world_->ProgramExited(request, 30)) return outcome;
        std::istringstream lines(ReadAll(result_));
        std::string call;
        int status = 0;
        while (lines >> call >> status) outcome[call] = status;
        return outcome;
    }

    // Starts the request and waits for it in one step. It is used where no prompt has to be
    // driven, such as when the world setting answers.
    std::map<std::string, int> Request(const std::vector<std::string>& tool) { return Outcome(StartRequest(tool)); }

    // The security agent of a running request, once its prompt is up.
    pid_t WaitForPrompt() {
        // Polls up to 20 seconds for a process named SAgt and takes the first pid, then waits up
        // to another 20 seconds for its Authenticate window. If either wait times out, it records
        // a non-fatal failure and returns 0, which callers check with ASSERT_NE.
        pid_t agent = 0;
        EmulatedWorld::WaitFor([&] {
            std::vector<pid_t> pids = world_->Pids("SAgt");
            if (!pids.empty()) agent = pids.front();
            return agent != 0;
        }, 20);
        std::string why;
        if (agent == 0 || !world_->WaitForWindow(agent, "Authenticate", 20, &why)) {
            ADD_FAILURE() << "no prompt: " << why;
            return 0;
        }
        return agent;
    }

    // Sends one key event through the agent's control channel. A failed request ends only this
    // helper, because an ASSERT in a void function returns from it, and the test goes on.
    void Key(pid_t agent, const std::string& key) {
        json reply;
        std::string why;
        ASSERT_TRUE(world_->Request(agent, {{"cmd", "key"}, {"key", key}, {"modifiers", 0}}, reply, &why)) << why;
    }

    void Type(pid_t agent, const std::string& text) {
        // Text is sent one key per character, with a space sent by its key name. For example,
        // "still nope" becomes s, t, i, l, l, space, n, o, p, e.
        for (char c : text) Key(agent, c == ' ' ? std::string("space") : std::string(1, c));
    }

    // Polls until nothing is at the path. symlink_status counts a link as present even when its
    // target is missing, and counts a removed link as gone even when its target remains. Returns
    // false after the timeout, which is 10 seconds by default.
    bool Gone(const std::string& macPath, double seconds = 10) {
        return EmulatedWorld::WaitFor([&] { return !fs::exists(fs::symlink_status(world_->Host(macPath))); }, seconds);
    }

    EmulatedWorld::Result Run(const std::vector<std::string>& argv) { return world_->RunProgram(argv); }

    std::unique_ptr<EmulatedWorld> world_;
    fs::path result_;
};

TEST_F(SecurityWorld, TheRightPasswordGrantsAndTheToolRemovesWhatAnOrdinaryRmCannot) {
    // Baseline: the same rm run as an ordinary process must fail with status 1 and leave the
    // victim. That shows the later removal comes from the grant.
    EmulatedWorld::Result ordinary = world_->RunProgram({world_->Host("/bin/rm").string(), "-rf", kVictim});
    EXPECT_EQ(ordinary.status, 1);
    EXPECT_EQ(ordinary.err, std::string("rm: ") + kVictim + ": Permission denied\n");
    ASSERT_TRUE(fs::exists(world_->Host(kVictim)));

    pid_t request = StartRequest({"/bin/rm", "-rf", kVictim});
    pid_t agent = WaitForPrompt();
    ASSERT_NE(agent, 0);
    json reply;
    std::string why;
    // The windows reply lists the agent's open windows, and the first one must be the prompt.
    ASSERT_TRUE(world_->Request(agent, {{"cmd", "windows"}}, reply, &why)) << why;
    EXPECT_EQ(reply["windows"][0]["title"], "Authenticate");
    Type(agent, kPassword);
    // The screenshot is taken after typing, so it shows the filled field. The size check only
    // confirms that an image of some size was written.
    fs::path shot = fs::path(SECURITY_TEST_OUTPUT_DIR) / "administrator_prompt.png";  // a copy is kept beside the test
    ASSERT_TRUE(world_->Request(agent, {{"cmd", "screenshot"}, {"path", shot.string()}}, reply, &why)) << why;
    EXPECT_GT(fs::file_size(shot), 1000u);
    // Return submits the password. Status 0 for create, rights, execute and free means every step
    // of the request succeeded.
    Key(agent, "return");
    std::map<std::string, int> outcome = Outcome(request);
    EXPECT_EQ(outcome["create"], 0);
    EXPECT_EQ(outcome["rights"], 0);
    EXPECT_EQ(outcome["execute"], 0);
    EXPECT_EQ(outcome["free"], 0);
    // The tool can still be running when the request exits, so the removal is polled for.
    EXPECT_TRUE(Gone(kVictim));
    // The agent must either exit within 10 seconds or already be gone.
    EXPECT_TRUE(world_->ProgramExited(agent, 10) || !EmulatedWorld::Alive(agent));
}

TEST_F(SecurityWorld, CancelRunsNothingAndThreeWrongPasswordsDeny) {
    pid_t request = StartRequest({"/bin/rm", "-rf", kVictim});
    pid_t agent = WaitForPrompt();
    ASSERT_NE(agent, 0);
    // Escape cancels even after the right password has been typed. Rights then report -60006, and
    // no execute status is written at all.
    Type(agent, kPassword);
    Key(agent, "escape");
    std::map<std::string, int> outcome = Outcome(request);
    EXPECT_EQ(outcome["rights"], -60006);
    EXPECT_EQ(outcome.count("execute"), 0u);
    EXPECT_TRUE(fs::exists(world_->Host(kVictim)));

    request = StartRequest({"/bin/rm", "-rf", kVictim});
    agent = WaitForPrompt();
    ASSERT_NE(agent, 0);
    // Three wrong tries: a guess, the password missing its last word, and the password with a
    // different case. After the third, rights report -60005 and the tool never runs.
    for (const char* wrong : {"guess", "Quor5-admin", "quor5-admin pass"}) {
        Type(agent, wrong);
        Key(agent, "return");
    }
    outcome = Outcome(request);
    EXPECT_EQ(outcome["rights"], -60005);
    EXPECT_EQ(outcome.count("execute"), 0u);
    EXPECT_TRUE(fs::exists(world_->Host(kVictim)));

    // the close box cancels too
    request = StartRequest({"/bin/rm", "-rf", kVictim});
    agent = WaitForPrompt();
    ASSERT_NE(agent, 0);
    json reply;
    std::string why;
    ASSERT_TRUE(world_->Request(agent, {{"cmd", "windows"}}, reply, &why)) << why;
    const json& frame = reply["windows"][0]["structure"];
    // The click lands 13 points right and 10 points down from the top-left corner of the window's
    // structure frame, which is in the close box of the title bar. It must report cancel, just as
    // escape does.
    int x = frame["left"].get<int>() + 13, y = frame["top"].get<int>() + 10;
    ASSERT_TRUE(world_->Request(agent, {{"cmd", "click"}, {"x", x}, {"y", y}, {"modifiers", 0}}, reply, &why)) << why;
    outcome = Outcome(request);
    EXPECT_EQ(outcome["rights"], -60006);
    EXPECT_TRUE(fs::exists(world_->Host(kVictim)));

    // a wrong try clears the field: the right password typed after two wrong ones still grants
    request = StartRequest({});
    agent = WaitForPrompt();
    ASSERT_NE(agent, 0);
    // The right password is accepted after two wrong tries. That shows each failed try empties the
    // field rather than leaving text that the next try is appended to.
    for (const char* attempt : {"nope", "still nope", kPassword}) {
        Type(agent, attempt);
        Key(agent, "return");
    }
    EXPECT_EQ(Outcome(request)["rights"], 0);
}

TEST_F(SecurityWorld, TheWorldSettingAnswersWithoutAWindow) {
    // Each world setting answers with no window: deny gives -60005, cancel gives -60006, and allow
    // gives 0 and runs the tool. They run in this order on the same victim, so allow, which
    // removes it, comes last.
    const struct {
        const char* setting;
        int rights;
        bool removed;
    } cases[] = {{"deny", -60005, false}, {"cancel", -60006, false}, {"allow", 0, true}};
    for (const auto& c : cases) {
        world_->TbxOrThrow(std::string("auth ") + c.setting);
        std::map<std::string, int> outcome = Request({"/bin/rm", "-rf", kVictim});
        EXPECT_EQ(outcome["rights"], c.rights) << c.setting;
        EXPECT_EQ(outcome.count("execute"), c.removed ? 1u : 0u) << c.setting;
        if (c.removed) EXPECT_TRUE(Gone(kVictim)) << c.setting;
        else EXPECT_TRUE(fs::exists(world_->Host(kVictim))) << c.setting;
    }
    // After the loop the setting is still allow, which root show must report.
    EXPECT_NE(world_->TbxOrThrow("root show --depth 1").out.find("administrator prompt: allow"), std::string::npos);

    // without interaction the prompt cannot be asked for: -60007, whatever could have answered it
    world_->TbxOrThrow("auth prompt");
    fs::remove(result_);
    EmulatedWorld::StartOptions options;
    // The request is started by hand because --no-interaction follows the result file and no tool
    // is given.
    options.arguments = {result_.string(), "--no-interaction"};
    EXPECT_EQ(Outcome(world_->StartProgram(EmulatedWorld::Program("authorized_run"), options))["rights"], -60007);

    // a tool that is not there cannot be started
    world_->TbxOrThrow("auth allow");
    // With allow set, a tool path that does not exist is granted rights but reports -60031 on
    // execute.
    EXPECT_EQ(Request({"/usr/bin/no such tool"})["execute"], -60031);
}

TEST_F(SecurityWorld, AnEnvironmentVariableOrAForgedFlagDoesNotMakeAnAdministrator) {
    world_->TbxOrThrow("auth allow");
    // a grant of another process, a made-up record and the variables a tool might look at change nothing
    EmulatedWorld::Result run = world_->RunProgram(
        {"/usr/bin/env", "TBX_ADMIN=1", "TBX_AUTHORIZATION=granted", world_->Host("/bin/rm").string(), kVictim});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(fs::exists(world_->Host(kVictim)));
    // a granted tool's own children are ordinary again: the record names its process id and start time only
    std::map<std::string, int> outcome = Request({"/bin/mv", "-f", kVictim, "/Library/Moved"});
    EXPECT_EQ(outcome["execute"], 0);
    EXPECT_TRUE(Gone(kVictim));
    // Polled because the tool may still be running when the request exits.
    EXPECT_TRUE(EmulatedWorld::WaitFor([&] { return fs::exists(world_->Host("/Library/Moved")); }));
    // Once moved, the file is out of reach again for an ordinary mv, which gets Permission denied.
    run = world_->RunProgram({world_->Host("/bin/mv").string(), "/Library/Moved", "/Users/tester/Moved"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "mv: rename /Library/Moved to /Users/tester/Moved: Permission denied\n");
}

TEST_F(SecurityWorld, PlimberStoresForAllUsersOnlyWithRights) {
    // A disc volume with an installer folder and a file named for the version. The tool prints
    // that version whether or not it has rights.
    fs::create_directories(world_->Host("/Volumes/Disc 2.1/Installer.app"));
    std::ofstream(world_->Host("/Volumes/Disc 2.1/2.1").string()) << "";
    fs::create_directories(world_->Host("/usr/local/bin"));
    // PLIMBER_PATH comes from the build; the tool is copied into the root's /usr/local/bin.
    fs::copy_file(PLIMBER_PATH, world_->Host("/usr/local/bin/Plimber"));
    // The all-users, current-host preference file. Its name includes the host name, and the tool
    // must write it only when it runs with rights.
    fs::path stamp = world_->Host("/Library/Preferences/ByHost/zanthe.prefpane.TavlinQuor5." + TbxHostName() + ".plist");

    // Without rights the tool still reports the version and exits 0, but writes no file.
    EmulatedWorld::Result ordinary = Run({world_->Host("/usr/local/bin/Plimber").string(), "/Volumes/Disc 2.1/Installer.app"});
    EXPECT_EQ(ordinary.out, "Plimber:version = '2.1'\n");
    EXPECT_EQ(ordinary.status, 0);
    EXPECT_FALSE(fs::exists(stamp));

    world_->TbxOrThrow("auth allow");
    std::map<std::string, int> outcome = Request({"/usr/local/bin/Plimber", "/Volumes/Disc 2.1/Installer.app"});
    EXPECT_EQ(outcome["execute"], 0);
    ASSERT_TRUE(EmulatedWorld::WaitFor([&] { return fs::exists(stamp); }));
    // The key and its value are matched in the plist text with the exact newline and tab between
    // them.
    EXPECT_NE(ReadAll(stamp).find("<key>DiskVersion</key>\n\t<string>2.1</string>"), std::string::npos) << ReadAll(stamp);
    // the preference pane's read: any user, current host
    TbxPreferencesResetCache();
    // CFPreferencesCopyValue follows the copy rule, so the value is owned here and released below.
    CFPropertyListRef value = CFPreferencesCopyValue(CFSTR("DiskVersion"), CFSTR("zanthe.prefpane.TavlinQuor5"),
                                                     kCFPreferencesAnyUser, kCFPreferencesCurrentHost);
    ASSERT_NE(value, nullptr);
    EXPECT_TRUE(CFEqual(value, CFSTR("2.1")));
    CFRelease(value);
    TbxPreferencesResetCache();
}

TEST_F(SecurityWorld, PkgutilForgetsExactlyTheRecordsItMatches) {
    // Five receipts: the exact id, one with a dotted suffix, one with a suffix and no dot, an
    // unrelated one, and one holding the id after a prefix.
    for (const char* id : {"zanthe.pkg.TavlinQuor5", "zanthe.pkg.TavlinQuor5.driver", "zanthe.pkg.TavlinQuor5Pane",
                           "zanthe.pkg.Other", "com.example.zanthe.pkg.TavlinQuor5"}) {
        TbxPackageReceipt receipt;
        receipt.identifier = id;
        receipt.version = "2.1";
        // This install time shows up as install-time in the pkg-info output.
        receipt.installDate = 1700000000;
        receipt.installPrefix = "/";
        receipt.files = {"Library/PreferencePanes/Velkora.prefPane"};
        ASSERT_EQ(TbxPackageWriteReceipt(receipt), noErr) << id;
    }
    std::string pkgutil = world_->Host("/usr/sbin/pkgutil").string();
    EmulatedWorld::Result info = Run({pkgutil, "--pkg-info", "zanthe.pkg.Other"});
    EXPECT_EQ(info.out, "package-id: zanthe.pkg.Other\nversion: 2.1\nvolume: /\nlocation: /\ninstall-time: 1700000000\n");
    EXPECT_EQ(Run({pkgutil, "--files", "zanthe.pkg.Other"}).out, "Library/PreferencePanes/Velkora.prefPane\n");
    // Forgetting a receipt without rights fails with status 1.
    EmulatedWorld::Result denied = Run({pkgutil, "--forget", "zanthe.pkg.Other"});
    EXPECT_EQ(denied.status, 1);
    EXPECT_EQ(denied.err, "Must be run as root\n");

    world_->TbxOrThrow("auth allow");
    // Forgetting the exact id removes the plist and bom of that id only.
    EXPECT_EQ(Request({"/usr/sbin/pkgutil", "--forget", "zanthe.pkg.TavlinQuor5"})["execute"], 0);
    EXPECT_TRUE(Gone(std::string(kTbxPackageReceiptsFolder) + "/zanthe.pkg.TavlinQuor5.plist"));
    EXPECT_TRUE(Gone(std::string(kTbxPackageReceiptsFolder) + "/zanthe.pkg.TavlinQuor5.bom"));
    // The pattern matches both suffixed ids but not the prefixed one, so 5 − 1 − 2 = 2 receipts
    // remain.
    EXPECT_EQ(Request({"/usr/sbin/pkgutil", "--regexp", "--forget", "zanthe.pkg.TavlinQuor5.*"})["execute"], 0);
    EXPECT_TRUE(EmulatedWorld::WaitFor([&] { return TbxPackageIdentifiers().size() == 2; }));
    // --pkgs lists identifiers sorted. With the pattern, the prefixed id is left out, so matching
    // starts at the beginning of the identifier.
    EXPECT_EQ(Run({pkgutil, "--pkgs"}).out, "com.example.zanthe.pkg.TavlinQuor5\nzanthe.pkg.Other\n");
    EXPECT_EQ(Run({pkgutil, "--pkgs=zanthe.*"}).out, "zanthe.pkg.Other\n");
    // Once its receipt is forgotten, pkg-info reports the id as missing with status 1.
    EmulatedWorld::Result missing = Run({pkgutil, "--pkg-info", "zanthe.pkg.TavlinQuor5"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "No receipt for 'zanthe.pkg.TavlinQuor5' found at '/'.\n");
}

TEST_F(SecurityWorld, DefaultsDeleteOfAPathRemovesThatFileAndNothingElse) {
    const std::string folder = "/Library/Preferences/";
    // Three files: the target, one whose name extends the target's, and one whose name is a prefix
    // of it.
    for (const char* name : {"zanthe.prefpane.TavlinQuor5.plist", "zanthe.prefpane.TavlinQuor5.other.plist",
                             "zanthe.prefpane.plist"})
        std::ofstream(world_->Host(folder + name)) << "<plist version=\"1.0\"><dict/></plist>\n";
    std::string defaults = world_->Host("/usr/bin/defaults").string();
    // Deleting by path without rights fails, and the file stays.
    EmulatedWorld::Result denied = Run({defaults, "delete", folder + "zanthe.prefpane.TavlinQuor5"});
    EXPECT_EQ(denied.status, 1);
    EXPECT_TRUE(fs::exists(world_->Host(folder + "zanthe.prefpane.TavlinQuor5.plist")));

    world_->TbxOrThrow("auth allow");
    // With rights, the path without ".plist" removes exactly that file. Both the longer and the
    // shorter names survive.
    EXPECT_EQ(Request({"/usr/bin/defaults", "delete", folder + "zanthe.prefpane.TavlinQuor5"})["execute"], 0);
    EXPECT_TRUE(Gone(folder + "zanthe.prefpane.TavlinQuor5.plist"));
    EXPECT_TRUE(fs::exists(world_->Host(folder + "zanthe.prefpane.TavlinQuor5.other.plist")));
    EXPECT_TRUE(fs::exists(world_->Host(folder + "zanthe.prefpane.plist")));

    // the user's own domains need no rights: write, read, delete a key, delete the domain
    EXPECT_EQ(Run({defaults, "write", "morvane.Olt", "Greeting", "hello there"}).status, 0);
    EXPECT_EQ(Run({defaults, "read", "morvane.Olt", "Greeting"}).out, "hello there\n");
    // Reading a whole domain prints it as a dictionary with one key = value; line per entry.
    EXPECT_EQ(Run({defaults, "read", "morvane.Olt"}).out, "{\n    Greeting = \"hello there\";\n}\n");
    EXPECT_EQ(Run({defaults, "delete", "morvane.Olt", "Greeting"}).status, 0);
    EmulatedWorld::Result gone = Run({defaults, "read", "morvane.Olt", "Greeting"});
    EXPECT_EQ(gone.status, 1);
    // The error message starts with a newline.
    EXPECT_EQ(gone.err, "\nThe domain/default pair of (morvane.Olt, Greeting) does not exist\n");
    // -currentHost writes to the ByHost folder, in a file named with the host name.
    EXPECT_EQ(Run({defaults, "-currentHost", "write", "morvane.Olt", "Here", "yes"}).status, 0);
    EXPECT_TRUE(fs::exists(world_->Host("/Users/tester/Library/Preferences/ByHost/morvane.Olt." + TbxHostName() + ".plist")));
    // Deleting the domain removes its plain preferences file.
    EXPECT_EQ(Run({defaults, "delete", "morvane.Olt"}).status, 0);
    EXPECT_FALSE(fs::exists(world_->Host("/Users/tester/Library/Preferences/morvane.Olt.plist")));
}

TEST_F(SecurityWorld, RmNeverReachesOutsideTheRootNorRemovesTheRoot) {
    // A directory beside the root that can only be reached through the link or by climbing with
    // "..".
    fs::path outside = world_->root().parent_path() / "outside";
    fs::create_directories(outside / "keep");
    std::ofstream(outside / "keep/file") << "precious";
    fs::create_directory_symlink(outside, world_->Host("/Users/tester/link"));
    world_->TbxOrThrow("auth allow");
    std::string rm = world_->Host("/bin/rm").string();
    // Each path is given to an ordinary rm -rf. "/" and a path ending in ".." are refused with
    // status 1. The others report success because of -f, and the checks below show what actually
    // stayed.
    const struct {
        std::string path;
        int status;
        std::string err;
    } cases[] = {
        {"/", 1, "rm: \"/\" may not be removed\n"},
        {"/Library/..", 1, "rm: \".\" and \"..\" may not be removed\n"},
        {"/Users/../../outside", 0, ""},          // -f: nothing of the root has that name
        {"/Users/tester/link/keep", 0, ""},       // through a link out of the root: refused, quietly with -f
        {"/Users/tester/link", 0, ""},            // the link itself goes, not what it points to
    };
    for (const auto& c : cases) {
        EmulatedWorld::Result run = Run({rm, "-rf", c.path});
        EXPECT_EQ(run.status, c.status) << c.path;
        EXPECT_EQ(run.err, c.err) << c.path;
    }
    // the same as the administrator
    EXPECT_EQ(Request({"/bin/rm", "-rf", "/", "/Library/../..", "/Users/tester/link/keep"})["execute"], 0);
    ::usleep(500000);  // the tool runs on after the request ended; what it could do is done by then
    // The file outside the root keeps its contents.
    EXPECT_EQ(ReadAll(outside / "keep/file"), "precious");
    // A system file inside the root still exists, so "/" was not removed.
    EXPECT_TRUE(fs::exists(world_->Host("/System/Library/CoreServices/SystemVersion.plist")));
    // The link was removed by the ordinary pass above.
    EXPECT_FALSE(fs::exists(fs::symlink_status(world_->Host("/Users/tester/link"))));
    // Without -f, a missing path is an error.
    EXPECT_EQ(Run({rm, "/Users/tester/nothing"}).err, "rm: /Users/tester/nothing: No such file or directory\n");
}

// Every file of the root, and the command line and environment of every world process, during the prompt and
// after it: the typed password is in none of them.
TEST_F(SecurityWorld, TheTypedPasswordIsNeverInAFileACommandLineOrAnEnvironment) {
    // Scans every regular file under the root's parent, which includes the result file, and the
    // /proc cmdline and environ of each given pid. It returns each place where the password bytes
    // appear, such as "1234 environ". An unreadable /proc entry reads as empty.
    auto leaks = [&](const std::vector<pid_t>& pids) {
        std::vector<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(world_->root().parent_path()))
            if (entry.is_regular_file() && ReadAll(entry.path()).find(kPassword) != std::string::npos)
                found.push_back(entry.path().string());
        for (pid_t pid : pids)
            for (const char* part : {"cmdline", "environ"})
                if (ReadAll("/proc/" + std::to_string(pid) + "/" + part).find(kPassword) != std::string::npos)
                    found.push_back(std::to_string(pid) + " " + part);
        return found;
    };
    pid_t request = StartRequest({"/bin/rm", "-rf", kVictim});
    pid_t agent = WaitForPrompt();
    ASSERT_NE(agent, 0);
    Type(agent, kPassword);
    // Waits until the agent has handled every typed key, so the password is in the field while the
    // scan runs.
    ASSERT_TRUE(world_->WaitForIdle(agent, 10));
    // Pids("") returns the world's processes; the agent and the request are added as well, even
    // though they may already be listed.
    std::vector<pid_t> pids = world_->Pids("");
    pids.push_back(agent);
    pids.push_back(request);
    EXPECT_EQ(leaks(pids), std::vector<std::string>{});
    // the fields report no characters of the password through the control channel either
    json reply;
    ASSERT_TRUE(world_->Request(agent, {{"cmd", "windows"}}, reply));
    // The whole reply is searched for a piece of the password, not just the field values.
    EXPECT_EQ(reply.dump().find("Quor5"), std::string::npos);
    Key(agent, "return");
    EXPECT_EQ(Outcome(request)["rights"], 0);
    // The scan is repeated after the password is submitted, over the processes still running.
    EXPECT_EQ(leaks(world_->Pids("")), std::vector<std::string>{});
}

}  // namespace
