// tbx root init, show and clean, run as the real program.
#include "temp_root.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace fs = std::filesystem;

namespace {

// Runs the built tbx as a separate process through the shell, so the tests see exit codes and
// printed text as a user would.
class TbxRootTest : public TempRootTest {
protected:
    // Runs tbx with the world rooted at dir; returns the exit status and fills output (stdout and stderr).
    int tbx(const fs::path& dir, const std::string& arguments, std::string& output) {
        // Only the root is single-quoted; arguments go to the shell as they are, so callers quote
        // values themselves. The 2>&1 puts stderr into the same pipe.
        std::string command = std::string(VELKORA_BINARY_DIR) + "/bin/tbx --root '" + dir.string() + "' " +
                              arguments + " 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) return -1;
        output.clear();
        char buffer[4096];
        while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
        int status = pclose(pipe);
        // A process ended by a signal, or a failing pclose, gives -1, which no test treats as
        // success.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string read(const fs::path& p) {
        // The whole file as a string; a file that cannot be opened gives an empty string.
        std::ifstream in(p);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
};

TEST_F(TbxRootTest, InitMakesTheStandardFoldersAndTheSystemVersion) {
    fs::path world = root_ / "world";
    std::string out;
    ASSERT_EQ(tbx(world, "root init", out), 0) << out;
    for (const char* folder :
         {"System/Library/Preferences", "System/Library/Extensions", "System/Library/CoreServices", "Library/Preferences",
          "Library/Extensions", "Library/Receipts", "Library/PreferencePanes", "Applications/Utilities", "private/tmp",
          "private/var/run/tbx", "Volumes", "Users/tester/Library/Preferences", "Users/tester/Desktop",
          "Users/tester/.Trash"})
        EXPECT_TRUE(fs::is_directory(world / folder)) << folder;
    std::string plist = read(world / "System/Library/CoreServices/SystemVersion.plist");
    // The plist layout is checked literally: the key, a newline, a tab, then the string.
    EXPECT_NE(plist.find("<key>ProductName</key>\n\t<string>Mac OS X</string>"), std::string::npos) << plist;
    EXPECT_NE(plist.find("<key>ProductVersion</key>\n\t<string>10.6.8</string>"), std::string::npos) << plist;
    EXPECT_NE(plist.find("<key>ProductBuildVersion</key>"), std::string::npos);

    // On an existing root: the version changes, what is there stays.
    std::ofstream(world / "Library/Preferences/keep") << "x";
    ASSERT_EQ(tbx(world, "root init --system-version 10.3.9", out), 0) << out;
    plist = read(world / "System/Library/CoreServices/SystemVersion.plist");
    EXPECT_NE(plist.find("<key>ProductVersion</key>\n\t<string>10.3.9</string>"), std::string::npos) << plist;
    EXPECT_TRUE(fs::exists(world / "Library/Preferences/keep"));
    // Only the plist and the two items that init puts there may remain. A temporary left by
    // rewriting the version would show up here.
    for (const auto& entry : fs::directory_iterator(world / "System/Library/CoreServices"))  // no temporary left
        EXPECT_TRUE(entry.path().filename() == "SystemVersion.plist" || entry.path().filename() == "SecurityAgent" ||
                    entry.path().filename() == "Installer.app")
            << entry.path();

    // A version outside 10.x, and one carrying shell text, must both give a non-zero exit.
    EXPECT_NE(tbx(world, "root init --system-version 9.2", out), 0);
    EXPECT_NE(tbx(world, "root init --system-version '10.4.11; rm -rf /'", out), 0);
}

TEST_F(TbxRootTest, InitRefusesAFolderThatIsNotARootUnlessForced) {
    fs::path busy = root_ / "busy";
    fs::create_directories(busy);
    std::ofstream(busy / "mine") << "data";
    std::string out;
    // A folder with content but no root layout gives exit 1 and a "not empty" message, and nothing
    // is created in it.
    EXPECT_EQ(tbx(busy, "root init", out), 1);
    EXPECT_NE(out.find("not empty"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(busy / "System"));
    ASSERT_EQ(tbx(busy, "root init --force", out), 0) << out;
    EXPECT_TRUE(fs::exists(busy / "System/Library/CoreServices/SystemVersion.plist"));
    EXPECT_EQ(read(busy / "mine"), "data");
}

TEST_F(TbxRootTest, ShowListsTheTreeWithTypesAndCreators) {
    fs::path world = root_ / "world";
    std::string out;
    ASSERT_EQ(tbx(world, "root init", out), 0) << out;
    // The Finder information is written in this process into the same root, then read back by the
    // separate tbx process.
    TbxSetRootDir(world);
    std::ofstream(world / "Users/tester/Library/Preferences/Velkora Prefs") << "";
    // The first eight bytes are the file type and then the creator, which show prints as [pref
    // PCxp].
    UInt8 info[32] = {'p', 'r', 'e', 'f', 'P', 'C', 'x', 'p'};
    ASSERT_EQ(TbxWriteFinderInfo(world / "Users/tester/Library/Preferences/Velkora Prefs", info), noErr);
    ASSERT_EQ(tbx(world, "root show /Users", out), 0) << out;
    // Each level below the starting folder is indented two more spaces, and folders end in "/".
    EXPECT_NE(out.find("      Preferences/\n        Velkora Prefs  [pref PCxp]\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Applications"), std::string::npos);
    ASSERT_EQ(tbx(world, "root show --depth 1", out), 0);
    // With --depth 1 only the top level is listed. The tmp link shows its target, and
    // CoreServices, three levels down, is absent.
    EXPECT_NE(out.find("  tmp -> private/tmp\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("CoreServices"), std::string::npos);
    EXPECT_NE(tbx(world, "root show /../..", out), 0);
    ASSERT_EQ(tbx(world, "root --help", out), 0);
    EXPECT_NE(out.find("init"), std::string::npos);
}

// A writer killed in the middle of replacing a big file in folder: what it leaves behind (its temporary's name).
std::string KilledWriterLeftover(const fs::path& folder) {
    auto temporaries = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().filename().string().rfind(".~", 0) == 0) names.push_back(entry.path().filename());
        return names;
    };
    const std::vector<std::string> before = temporaries();
    pid_t writer = fork();
    if (writer == 0) {
        std::vector<UInt8> big(size_t(64) << 20, 0x5A);
        TbxWriteFileAtomically(folder / "big", big);
        // _exit keeps the child from running the parent's exit handlers and test teardown.
        _exit(0);
    }
    std::string leftover;
    // Up to 5000 polls, half a millisecond apart, plus the time each listing of the folder takes.
    for (int i = 0; i < 5000 && leftover.empty(); ++i) {
        for (const std::string& name : temporaries())
            if (std::find(before.begin(), before.end(), name) == before.end()) leftover = name;
        if (leftover.empty()) usleep(500);
    }
    // SIGKILL gives the writer no chance to remove its temporary. waitpid reaps the child so its
    // pid no longer names a running process.
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
    // If the writer renamed its temporary into place before the kill, the name is gone and the
    // caller skips.
    return fs::exists(folder / leftover) ? leftover : std::string();
}

TEST_F(TbxRootTest, CleanRemovesWhatKilledWritersLeftAndNothingElse) {
    fs::path world = root_ / "world";
    std::string out;
    ASSERT_EQ(tbx(world, "root init", out), 0) << out;
    const fs::path prefs = world / "Users/tester/Library/Preferences", receipts = world / "Library/Receipts";
    // (One per folder: the next write to a folder would clean the one before.)
    std::vector<std::pair<fs::path, std::string>> killed;
    for (const fs::path& folder : {prefs, world / "Library/Preferences", receipts}) {
        std::string leftover = KilledWriterLeftover(folder);
        // The test skips instead of failing, because a writer that wins the race says nothing
        // about clean.
        if (leftover.empty()) GTEST_SKIP() << "a writer finished before it could be killed";
        killed.emplace_back(folder, leftover);
    }
    // A running writer's temporary, one that records no writer, and a folder outside the root reached by a link.
    pid_t live = fork();
    if (live == 0) {
        pause();
        _exit(0);
    }
    bool zombie = false;
    // The name follows the writer pattern and uses the live child's pid and start time, so clean
    // must keep it.
    const std::string liveTemporary =
        ".~x-" + std::to_string(live) + "-" + std::to_string(TbxReadProcessStartTime(live, zombie)) + "-abcdef";
    std::ofstream(prefs / liveTemporary) << "live";
    // A ".~" name without the writer fields, which clean must also keep.
    std::ofstream(prefs / ".~not-a-writers") << "kept";
    const fs::path outside = root_ / "outside";
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, world / "Library/Linked");
    // A copy of a leftover name placed outside the root, reachable only through Library/Linked.
    fs::copy_file(receipts / killed[2].second, outside / killed[2].second);

    ASSERT_EQ(tbx(world, "root clean", out), 0) << out;
    for (const auto& [folder, name] : killed) EXPECT_FALSE(fs::exists(folder / name)) << name;
    EXPECT_NE(out.find("/Users/tester/Library/Preferences: 1 stale temporary file removed\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("/Library/Receipts: 1 stale temporary file removed\n"), std::string::npos) << out;
    // One temporary per folder across three folders gives the total of 3.
    EXPECT_NE(out.find("\n3 stale temporary files removed\n"), std::string::npos) << out;
    EXPECT_TRUE(fs::exists(prefs / liveTemporary));
    EXPECT_TRUE(fs::exists(prefs / ".~not-a-writers"));
    EXPECT_TRUE(fs::exists(outside / killed[2].second)) << "nothing outside the root is touched";

    // Once the child is killed and reaped, its temporary counts as stale, and cleaning /Users
    // alone removes it.
    kill(live, SIGKILL);
    waitpid(live, nullptr, 0);
    ASSERT_EQ(tbx(world, "root clean /Users", out), 0) << out;
    EXPECT_FALSE(fs::exists(prefs / liveTemporary)) << "its writer is gone now";
    // A folder that does not exist gives a non-zero exit.
    EXPECT_NE(tbx(world, "root clean /Nowhere", out), 0);
}

}  // namespace
