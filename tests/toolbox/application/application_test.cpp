// The program start-up: a small application in a bundle of a temporary root finds its own resources with the
// preferred localisation's above them, in English and in Japanese, and registers with the bundle's signature.
#include <toolbox/application.h>
#include <toolbox/files.h>
#include <toolbox/mac_roman.h>
#include <toolbox/processes.h>
#include <toolbox/resources.h>
#include <toolbox/root.h>
#include <toolbox/text_encoding.h>

#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Matches CFBundleSignature in the Info.plist written below; Registered looks the started program
// up by it.
const OSType kSignature = 'QuLl';

// A 'STR#' resource holding one string given in UTF-8, stored in the given encoding.
TbxResource StringList(ResID id, const std::string& utf8, bool macJapanese) {
    // A failed conversion is recorded as a test failure, and the resource is still built from
    // whatever bytes were produced.
    std::string bytes;
    if (macJapanese) EXPECT_TRUE(TbxMacJapaneseFromUtf8(utf8, bytes, nullptr)) << utf8;
    else EXPECT_TRUE(TbxMacRomanFromUtf8(utf8, bytes, nullptr)) << utf8;
    TbxResource r;
    r.type = 'STR#';
    r.id = id;
    // 'STR#' data: a big-endian 16-bit count (0, 1 here, so one string), then the string as a
    // length byte followed by its bytes.
    r.data.push_back(0);
    r.data.push_back(1);  // one string
    r.data.push_back(UInt8(bytes.size()));
    for (char byte : bytes) r.data.push_back(UInt8(byte));
    return r;
}

// Makes the folder, then builds the image and writes it in one step. ASSERT_ in a void helper
// returns only from this helper, so a failure here does not stop the SetUp that called it.
void WriteResourceFile(const fs::path& path, std::vector<TbxResource> resources) {
    fs::create_directories(path.parent_path());
    TbxResourceImage image;
    image.resources = std::move(resources);
    std::vector<UInt8> bytes;
    ASSERT_EQ(TbxBuildResourceImage(image, bytes), noErr);
    ASSERT_EQ(TbxWriteFileAtomically(path, bytes), noErr);
}

// What the started application reported, by key, and whether it said "ready".
struct Report {
    std::map<std::string, std::string> values;
    bool ready = false;
    // Looks a key up without inserting it. A missing key gives "<missing>", which none of the
    // expected values equals, so an absent line fails the comparison instead of matching an empty
    // string.
    std::string operator[](const std::string& key) const {
        auto found = values.find(key);
        return found == values.end() ? "<missing>" : found->second;
    }
};

// Each test gets a fresh temporary root, made current in this process, holding the Quill Editor
// bundle: the test program copied in as its executable, an Info.plist, the application's resource
// file and English and Japanese localised files, each with a different STR# 128.
class StartApplication : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tbx-start-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        TbxSetRootDir(root_);
        // bundle_ is the Contents folder; the paths below are relative to it.
        bundle_ = root_ / "Applications/Quill Editor.app/Contents";
        fs::create_directories(bundle_ / "MacOS");
        fs::copy_file(TBX_STARTED_APP, bundle_ / "MacOS/Quill");
        WriteInfoPlist("");
        // STR# 129 exists only in the application's file, so its value shows whether that file is
        // searched below the localisation; STR# 128 is in all three files, so its value shows
        // which file is on top.
        WriteResourceFile(bundle_ / "Resources/Quill.rsrc",
                          {StringList(128, "Hello from the application", false),
                           StringList(129, "Application only", false)});
        WriteResourceFile(bundle_ / "Resources/en.lproj/Localized.rsrc", {StringList(128, "Hello", false)});
        WriteResourceFile(bundle_ / "Resources/ja.lproj/Localized.rsrc",
                          {StringList(128, "こんにちは", true)});
    }
    void TearDown() override {
        StopChild();
        TbxSetRootDir("");
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    // Rewrites the whole plist. extraKeys is raw XML placed inside the dict, which tests use to
    // add TbxApplicationResourceFile.
    void WriteInfoPlist(const std::string& extraKeys) {
        std::ofstream(bundle_ / "Info.plist") << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>CFBundleExecutable</key><string>Quill</string>
  <key>CFBundleName</key><string>Quill</string>
  <key>CFBundlePackageType</key><string>APPL</string>
  <key>CFBundleSignature</key><string>QuLl</string>
  <key>CFBundleDevelopmentRegion</key><string>English</string>
)" << extraKeys << "</dict></plist>\n";
    }

    // Starts the bundle's program with the locale and reads its report up to "ready" (or its end).
    Report Start(const char* lcAll) {
        Report report;
        // out carries the child's standard output back to the test; in becomes its standard input,
        // which stays open until StopChild closes the write end.
        int out[2], in[2];
        if (::pipe(out) != 0 || ::pipe(in) != 0) {
            ADD_FAILURE() << "pipe";
            return report;
        }
        // In the child, out's write end becomes descriptor 1 and in's read end becomes descriptor
        // 0. Its copy of in's write end is closed, so closing childInput_ later gives the child
        // end of input.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        std::string program = (bundle_ / "MacOS/Quill").string();
        // The environment is built from scratch, with only the root, the locale under test, the
        // user, a PATH and ASAN_OPTIONS when it is set, so nothing else of the test's environment
        // reaches the program.
        std::vector<std::string> env = {"TBX_ROOT=" + root_.string(), std::string("LC_ALL=") + lcAll,
                                        "TBX_USER=tester", "PATH=/usr/bin:/bin"};
        if (const char* asan = std::getenv("ASAN_OPTIONS")) env.push_back(std::string("ASAN_OPTIONS=") + asan);
        std::vector<char*> envp, argv = {program.data(), nullptr};
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        int spawned = ::posix_spawn(&child_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(in[0]);
        // Kept even when the spawn fails, so StopChild still closes it.
        childInput_ = in[1];
        if (spawned != 0) {
            // Reset to 0 so that StopChild does not wait for a process that was never made.
            child_ = 0;
            ::close(out[0]);
            ADD_FAILURE() << "the program cannot be started";
            return report;
        }
        std::string buffer;
        // Reads for up to 30 seconds, polling in 100 ms steps so the deadline is checked even
        // while the child is silent; end of file or a read error ends the loop early.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!report.ready && std::chrono::steady_clock::now() < until) {
            pollfd p{out[0], POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char chunk[512];
            ssize_t n = ::read(out[0], chunk, sizeof chunk);
            if (n <= 0) break;
            buffer.append(chunk, size_t(n));
            size_t end;
            // Handles every complete line and leaves a partial line in buffer for the next read.
            // "ready" stops the outer loop only after this chunk's lines are done, and a "key
            // value" line is split at its first space, so "second-start 0 1" keeps the value "0
            // 1".
            while ((end = buffer.find('\n')) != std::string::npos) {
                std::string line = buffer.substr(0, end);
                buffer.erase(0, end + 1);
                if (line == "ready") report.ready = true;
                size_t space = line.find(' ');
                if (space != std::string::npos) report.values[line.substr(0, space)] = line.substr(space + 1);
            }
        }
        ::close(out[0]);
        return report;
    }
    // Closes the program's input and waits for it; its exit status.
    int StopChild() {
        // The child's input is closed before the wait, so a program that reads standard input to
        // its end can exit; the wait itself has no time limit.
        if (childInput_ >= 0) ::close(childInput_), childInput_ = -1;
        if (child_ <= 0) return -1;
        int status = 0;
        ::waitpid(child_, &status, 0);
        child_ = 0;
        // A signal is reported as 128 plus its number, for example 137 for SIGKILL (9), so it
        // cannot be taken for a normal exit.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    bool Registered(TbxProcessEntry& entry) { return TbxFindProcessBySignature(kSignature, entry) == noErr; }

    fs::path root_, bundle_;
    pid_t child_ = 0;
    // child_ 0 and childInput_ -1 mean that there is no child and no open pipe.
    int childInput_ = -1;
};

// Starts the same bundle once for each locale. The report must name the matching lproj and the
// expected encoding code, and it must give the greeting from that lproj's file.
TEST_F(StartApplication, FindsItsResourcesWithTheLocalisationAboveInBothLanguages) {
    struct Case {
        const char* locale;
        const char* localization;
        const char* encoding;
        const char* greeting;
    } cases[] = {
        {"en_US.UTF-8", "en", "0", "Hello"},
        {"ja_JP.UTF-8", "ja", "1", "こんにちは"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        Report report = Start(c.locale);
        ASSERT_TRUE(report.ready);
        EXPECT_EQ(report["status"], "0");
        EXPECT_EQ(report["localization"], c.localization);
        EXPECT_EQ(report["encoding"], c.encoding);
        EXPECT_EQ(report["current-is-localized"], "1");
        EXPECT_EQ(report["greeting"], c.greeting);
        // STR# 129 exists only in the application's file, and own-in-current "0" shows that the
        // current file is a different one, the localised file.
        EXPECT_EQ(report["own"], "Application only") << "the application's file lies below in the chain";
        EXPECT_EQ(report["own-in-current"], "0");
        EXPECT_EQ(report["application-greeting"], "Hello from the application");
        EXPECT_EQ(report["second-start"], "0 1");

        TbxProcessEntry entry;
        ASSERT_TRUE(Registered(entry));
        // The entry belongs to the child just started, and its bundle path is a Mac path within
        // the root.
        EXPECT_EQ(entry.pid, child_);
        EXPECT_EQ(entry.name, "Quill");
        EXPECT_EQ(entry.type, OSType('APPL'));
        EXPECT_EQ(entry.bundlePath, "/Applications/Quill Editor.app");
        // A return of 0 means a normal exit with status 0; registration is checked again
        // afterwards because the entry must be gone once the process exits.
        EXPECT_EQ(StopChild(), 0);
        EXPECT_FALSE(Registered(entry)) << "the entry goes at exit";
    }
}

// Removing the Japanese file makes a Japanese locale use English. Removing the English file as
// well leaves no localisation, so the application's own file becomes current.
TEST_F(StartApplication, MissingLocalisationsFallBackToEnglishThenToTheApplicationAlone) {
    fs::remove(bundle_ / "Resources/ja.lproj/Localized.rsrc");
    Report report = Start("ja_JP.UTF-8");
    ASSERT_TRUE(report.ready);
    EXPECT_EQ(report["localization"], "en");
    EXPECT_EQ(report["greeting"], "Hello");
    EXPECT_EQ(report["encoding"], "1") << "the system encoding follows the user's language, not the bundle";
    EXPECT_EQ(StopChild(), 0);

    fs::remove(bundle_ / "Resources/en.lproj/Localized.rsrc");
    report = Start("ja_JP.UTF-8");
    ASSERT_TRUE(report.ready);
    EXPECT_EQ(report["status"], "0");
    EXPECT_EQ(report["localization"], "");
    EXPECT_EQ(report["greeting"], "Hello from the application");
    EXPECT_EQ(report["own-in-current"], "1") << "the application's file is the current one";
    EXPECT_EQ(StopChild(), 0);
}

// All steps share one root and run in English, and each one renames, writes or removes files
// before it starts the program.
TEST_F(StartApplication, TheResourceFileIsFoundByInfoPlistNameExecutableOrBundleName) {
    // The bundle's name when the executable has no file of its own.
    fs::rename(bundle_ / "Resources/Quill.rsrc", bundle_ / "Resources/Quill Editor.rsrc");
    Report report = Start("en_US.UTF-8");
    EXPECT_EQ(report["own"], "Application only");
    EXPECT_EQ(StopChild(), 0);

    // A name in the Info.plist wins over both.
    WriteResourceFile(bundle_ / "Resources/Named.rsrc", {StringList(129, "Named file", false)});
    WriteInfoPlist("  <key>TbxApplicationResourceFile</key><string>Named.rsrc</string>\n");
    report = Start("en_US.UTF-8");
    EXPECT_EQ(report["own"], "Named file");
    EXPECT_EQ(StopChild(), 0);

    // No resource file at all (a faceless agent): started and registered all the same.
    fs::remove(bundle_ / "Resources/Named.rsrc");
    fs::remove(bundle_ / "Resources/Quill Editor.rsrc");
    WriteInfoPlist("");
    report = Start("en_US.UTF-8");
    EXPECT_EQ(report["status"], "0");
    EXPECT_EQ(report["own"], "<none>");
    EXPECT_EQ(report["greeting"], "Hello");
    TbxProcessEntry entry;
    EXPECT_TRUE(Registered(entry));
    EXPECT_EQ(StopChild(), 0);
}

// Each case damages the bundle. The program must still report ready, give the case's error status
// and a problem that names the cause, keep no resource file open and leave no registration.
TEST_F(StartApplication, ABrokenBundleFailsClearlyAndLeavesNothingBehind) {
    struct Case {
        const char* what;
        std::function<void()> damage;
        const char* status;
        const char* problemMentions;
    } cases[] = {
        {"named file missing",
         [this] { WriteInfoPlist("  <key>TbxApplicationResourceFile</key><string>Gone.rsrc</string>\n"); },
         "-43", "Gone.rsrc"},
        {"named file outside the resources",
         [this] { WriteInfoPlist("  <key>TbxApplicationResourceFile</key><string>../Info.plist</string>\n"); },
         "-50", "not a file name"},
        {"corrupt localised file",
         [this] { std::ofstream(bundle_ / "Resources/en.lproj/Localized.rsrc") << "not a resource file"; },
         "-199", "Localized.rsrc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.damage();
        Report report = Start("en_US.UTF-8");
        ASSERT_TRUE(report.ready);
        EXPECT_EQ(report["status"], c.status);
        EXPECT_NE(report["problem"].find(c.problemMentions), std::string::npos) << report["problem"];
        EXPECT_EQ(report["own"], "<none>") << "what was opened is closed again";
        EXPECT_EQ(report["greeting"], "<none>");
        TbxProcessEntry entry;
        EXPECT_FALSE(Registered(entry)) << "a failed start leaves the process unregistered";
        EXPECT_EQ(StopChild(), 0);
        TearDown();  // a fresh bundle in a fresh root for the next case
        SetUp();
    }
}

// Start-up runs inside the test process itself. With no TBX_MAIN_BUNDLE and no root around the
// program, no bundle is found, so the start must return fnfErr with a reason, no resource file and
// no registration.
TEST(StartApplicationInProcess, AProgramWithoutABundleGetsFnfErr) {
    // The test program lies outside any root and has no TBX_MAIN_BUNDLE.
    ::unsetenv("TBX_MAIN_BUNDLE");
    TbxApplicationStart start;
    EXPECT_EQ(TbxStartApplication(&start), fnfErr);
    EXPECT_EQ(start.problem, "the program has no main bundle");
    EXPECT_EQ(start.applicationResFile, 0);
    EXPECT_FALSE(TbxProcessIsRegistered());
}

}  // namespace
