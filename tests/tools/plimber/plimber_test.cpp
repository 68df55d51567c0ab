// Plimber: stamps the disc version of an installation volume into the preferences of all users of this host.
#include <toolbox/cf.h>
#include <toolbox/files.h>
#include <toolbox/root.h>

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct ToolRun {
    std::string out;
    int status = -1;
};

// Wraps the text in single quotes for the shell, turning each embedded quote into '\'' (close,
// escaped quote, reopen): it's becomes 'it'\''s', so paths with spaces such as "Disc 2.1" reach
// the tool as one argument.
std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

class PlimberTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the XXXXXX in place, so each test gets its own fresh root and no stamp
        // or volume leaks between tests.
        char pattern[] = "/tmp/plimber-root-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        // The home folder of the user named by TBX_USER=tester below, so "~" in an argument
        // resolves to /Users/tester.
        fs::create_directories(root / "Users/tester");
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        fs::remove_all(root, ec);
    }
    void Write(const std::string& macPath, const std::string& bytes) {
        // Mac paths start with '/'; dropping it keeps operator/ appending to root instead of
        // replacing it with an absolute path.
        fs::path p = root / macPath.substr(1);
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }
    ToolRun Plimber(const std::vector<std::string>& args) {
        // env sets TBX_ROOT and TBX_USER for the child only; every part is quoted, so the shell
        // splits nothing.
        std::string command = "env TBX_ROOT=" + Quote(root.string()) + " TBX_USER=tester " + Quote(PLIMBER_PATH);
        for (auto& a : args) command += " " + Quote(a);
        ToolRun run;
        // Only standard output is read ("r"); anything the tool writes to standard error is not in
        // run.out.
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe) return run;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
        int rc = ::pclose(pipe);
        // An exit by signal, like a failed popen, leaves the status at -1.
        run.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
        return run;
    }
    fs::path StampFile() const {
        // The stamp is a per-host preferences file whose name carries this host's name, so the
        // tests look for it under the same name.
        return root / "Library/Preferences/ByHost" / ("zanthe.prefpane.TavlinQuor5." + TbxHostName() + ".plist");
    }
    fs::path root;
};

}  // namespace

// Values for all users need the world's administrator: run as an ordinary process, Plimber reports the version
// and succeeds, and nothing is stored (the security integration tests run it with administrator rights).
TEST_F(PlimberTest, ReportsTheVersionOfTheInstallationDiscButAnOrdinaryRunStoresNothing) {
    // Files the version must not come from: a hidden one and one with content; only the empty
    // top-level "2.1" should count.
    Write("/Volumes/Disc 2.1/.VolumeIcon.icns", "");  // hidden, empty
    Write("/Volumes/Disc 2.1/Read Me", "not empty");
    Write("/Volumes/Disc 2.1/2.1", "");
    fs::create_directories(root / "Volumes/Disc 2.1/Installer.app/Contents");
    // The argument is a path inside the volume; the version is looked for at the top of the volume
    // that holds it.
    ToolRun run = Plimber({"/Volumes/Disc 2.1/Installer.app"});
    EXPECT_EQ(run.out, "Plimber:version = '2.1'\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(fs::exists(StampFile()));
}

TEST_F(PlimberTest, LinesAndStatusesOfEachFailure) {
    Write("/Volumes/Only Files/big", "x");
    fs::create_directories(root / "Volumes/Only Files/Folder");
    Write("/Volumes/Only Files/.hidden", "");
    // A symbolic link to the non-empty file, which must not count as a version marker either.
    fs::create_symlink("big", root / "Volumes/Only Files/link");
    const struct {
        std::vector<std::string> args;
        std::string out;
        int status;
    } cases[] = {
        {{}, "Plimber: argc(1) err.\n", 28},
        {{""}, "_730Get_Diskversion: strlen(path) == 0 err.\n", 39},
        {{"/Applications/Installer.app"}, "_730Get_Diskversion: no volume err. /Applications/Installer.app\n", 39},
        {{"/Volumes"}, "_730Get_Diskversion: no volume err. /Volumes\n", 39},
        {{"/Volumes/Only Files"}, "_730Get_Diskversion: no disc version err.\n", 39},
        {{"/Volumes/Missing/x"}, "_730Get_Diskversion: no disc version err.\n", 39},
        {{"~/Stuff"}, "_730Get_Diskversion: no volume err. /Users/tester/Stuff\n", 39},
    };
    for (auto& c : cases) {
        ToolRun run = Plimber(c.args);
        EXPECT_EQ(run.out, c.out) << (c.args.empty() ? "(none)" : c.args[0]);
        EXPECT_EQ(run.status, c.status) << (c.args.empty() ? "(none)" : c.args[0]);
    }
    // Not even a failing run may leave a stamp behind.
    EXPECT_FALSE(fs::exists(StampFile()));
}

TEST_F(PlimberTest, VolumesBelowTheHomeAndAfterATildeCount) {
    Write("/Users/tester/Volumes/Copy/3.0", "");
    // A second argument is accepted and has no effect on the result.
    ToolRun run = Plimber({"~/Volumes/Copy/Installer.app", "ignored"});
    EXPECT_EQ(run.out, "Plimber:version = '3.0'\n");
    EXPECT_EQ(run.status, 0);
}

TEST_F(PlimberTest, AnInvisibleOrAliasMarkerDoesNotCount) {
    Write("/Volumes/D/9.9", "");
    // 32 bytes of Finder info; bytes 8 and 9 are the big-endian Finder flags, so byte 8 set to
    // 0x40 and 0x80 gives the flags 0x4000 and 0x8000.
    UInt8 info[32] = {};
    info[8] = 0x40;  // kIsInvisible
    ASSERT_EQ(TbxWriteFinderInfo(root / "Volumes/D/9.9", info), noErr);
    Write("/Volumes/D/8.8", "");
    info[8] = 0x80;  // kIsAlias
    ASSERT_EQ(TbxWriteFinderInfo(root / "Volumes/D/8.8", info), noErr);
    ToolRun run = Plimber({"/Volumes/D"});
    EXPECT_EQ(run.out, "_730Get_Diskversion: no disc version err.\n");
    EXPECT_EQ(run.status, 39);
}
