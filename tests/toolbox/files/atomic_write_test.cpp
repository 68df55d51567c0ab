// The atomic writer: every legal name can be replaced, and the temporaries of killed writers are cleaned away
// while a running writer's are kept.
#include "temp_root.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace fs = std::filesystem;

namespace {

class AtomicWriteTest : public TempRootTest {
protected:
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static OSErr write(const fs::path& path, const std::string& text) {
        return TbxWriteFileAtomically(path, text.data(), text.size());
    }
    static std::vector<std::string> temporaries(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            std::string name = entry.path().filename().string();
            if (name.rfind(".~", 0) == 0 || name.rfind("._.~", 0) == 0) names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    // A temporary as the writer pid, started at start, names it (the writer's own format).
    static std::string temporaryOf(pid_t pid, UInt64 start, const std::string& target = "target") {
        return ".~" + target + "-" + std::to_string(pid) + "-" + std::to_string(start) + "-a1B2c3";
    }
    static UInt64 startOf(pid_t pid) {
        bool zombie = false;
        return TbxReadProcessStartTime(pid, zombie);
    }
};

TEST_F(AtomicWriteTest, EveryLegalNameKeepsItsWritesAndFinderInformation) {
    const fs::path folder = host("/Library/Preferences");
    fs::create_directories(folder);
    std::string accented;
    for (int i = 0; i < 127; ++i) accented += "\xC3\xA9";  // 254 bytes, two per character
    const std::vector<std::string> names = {"a", std::string(200, 'b'), std::string(246, 'c'), std::string(247, 'd'),
                                            std::string(250, 'e'), std::string(255, 'f'), accented,
                                            "x" + accented};
    const UInt8 info[32] = {'p', 'r', 'e', 'f', 'P', 'C', 'x', 'p'};
    for (bool sidecars : {false, true}) {
        TbxSetFinderInfoSidecarsForced(sidecars);
        for (const std::string& name : names) {
            // A sidecar "._name" cannot hold a name over 253 bytes: those keep only their contents there.
            const bool withInfo = !sidecars || name.size() <= 253;
            const fs::path target = folder / name;
            ASSERT_EQ(write(target, "first"), noErr) << name.size() << " bytes";
            if (withInfo) {
                ASSERT_EQ(TbxWriteFinderInfo(target, info), noErr) << name.size();
            }
            ASSERT_EQ(write(target, "second"), noErr) << name.size() << " bytes";
            EXPECT_EQ(read(target), "second") << name.size() << " bytes";
            UInt8 back[32] = {};
            if (withInfo) {
                ASSERT_EQ(TbxReadFinderInfo(target, back), noErr);
                EXPECT_EQ(std::memcmp(back, info, 32), 0) << name.size() << " bytes";
            }
            EXPECT_TRUE(temporaries(folder).empty()) << name.size() << " bytes";
            std::error_code ec;
            fs::remove(target, ec);
            fs::remove(folder / ("._" + name), ec);
        }
    }
}

TEST_F(AtomicWriteTest, TemporariesOfEndedWritersAreRemovedByTheNextWriteToTheirFolder) {
    const fs::path folder = host("/Library/Preferences");
    fs::create_directories(folder);

    pid_t live = fork();  // a writer that still runs
    ASSERT_GE(live, 0);
    if (live == 0) {
        pause();
        _exit(0);
    }
    pid_t reaped = fork();  // a writer that ended and was reaped
    ASSERT_GE(reaped, 0);
    if (reaped == 0) _exit(0);
    pid_t zombie = fork();  // one that ended but is not reaped yet
    ASSERT_GE(zombie, 0);
    if (zombie == 0) _exit(0);
    const UInt64 liveStart = startOf(live), ourStart = startOf(getpid());
    ASSERT_NE(liveStart, 0u);
    int status = 0;
    ASSERT_EQ(waitpid(reaped, &status, 0), reaped);
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, id_t(zombie), &info, WEXITED | WNOWAIT), 0);  // ended, still in the table

    const std::vector<std::string> kept = {
        temporaryOf(live, liveStart),             // its writer runs
        temporaryOf(getpid(), ourStart, "ours"),  // this process's own
        ".~no-owner-recorded",                    // not a name the writer makes: whoever made it keeps it
    };
    const std::vector<std::string> stale = {
        temporaryOf(reaped, 1),                   // the writer is gone
        temporaryOf(zombie, startOf(zombie)),     // ended, waiting to be reaped: it writes nothing more
        temporaryOf(live, liveStart + 1),         // the id now names another process
        temporaryOf(getpid(), ourStart + 1, "x"),
        "._" + temporaryOf(reaped, 7),            // a sidecar left without its temporary
    };
    for (const std::string& name : kept) std::ofstream(folder / name) << "kept";
    for (const std::string& name : stale) std::ofstream(folder / name) << std::string(4096, 's');
    fs::create_directory(folder / temporaryOf(reaped, 9, "folder"));  // only files are removed

    ASSERT_EQ(write(folder / "target", "new"), noErr);
    std::vector<std::string> expected = kept;
    expected.push_back(temporaryOf(reaped, 9, "folder"));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(temporaries(folder), expected);
    EXPECT_EQ(read(folder / "target"), "new");

    // Another folder's are left for its own next write.
    fs::create_directories(host("/Library/Other"));
    std::ofstream(host("/Library/Other") / temporaryOf(reaped, 3)) << "x";
    ASSERT_EQ(write(folder / "target", "newer"), noErr);
    EXPECT_TRUE(fs::exists(host("/Library/Other") / temporaryOf(reaped, 3)));
    EXPECT_EQ(TbxRemoveStaleTemporaries(host("/Library/Other")), 1u);

    kill(live, SIGKILL);
    waitpid(live, &status, 0);
    waitpid(zombie, &status, 0);
    // Its writer gone, the live one's temporary is stale too.
    EXPECT_EQ(TbxRemoveStaleTemporaries(folder), 1u);
    EXPECT_FALSE(fs::exists(folder / kept[0]));
}

TEST_F(AtomicWriteTest, TemporaryNamesAreShortAndRecordTheirWriter) {
    // Seen from outside while a write is under way: a writer stopped inside its write.
    const fs::path folder = host("/Library/Preferences");
    fs::create_directories(folder);
    // 31 bytes, then a character across the 32-byte mark: the temporary keeps the 31.
    const std::string name = std::string(31, 'n') + "\xC3\xA9" + std::string(200, 'm');
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        close(ready[0]);
        // A write too big to finish before the parent has looked.
        std::vector<UInt8> big(size_t(64) << 20, 0x5A);
        if (::write(ready[1], "w", 1) != 1) _exit(2);
        TbxWriteFileAtomically(folder / name, big);
        _exit(0);
    }
    close(ready[1]);
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    close(ready[0]);
    std::vector<std::string> seen;
    for (int i = 0; i < 2000 && seen.empty(); ++i) {
        seen = temporaries(folder);
        if (seen.empty()) usleep(1000);
    }
    kill(writer, SIGSTOP);
    seen = temporaries(folder);
    if (seen.empty()) {
        kill(writer, SIGKILL);
        waitpid(writer, nullptr, 0);
        GTEST_SKIP() << "the write ended before it could be seen";
    }
    ASSERT_EQ(seen.size(), 1u);
    const std::string temporary = seen[0];
    EXPECT_LE(temporary.size(), 80u) << temporary;
    EXPECT_EQ(temporary.rfind(".~" + std::string(31, 'n') + "-", 0), 0u) << temporary;
    EXPECT_NE(temporary.find("-" + std::to_string(writer) + "-" + std::to_string(startOf(writer)) + "-"),
              std::string::npos)
        << temporary;
    EXPECT_FALSE(TbxIsStaleTemporaryName(temporary));
    // A stopped writer still owns it: a write beside it keeps it.
    ASSERT_EQ(write(folder / "beside", "x"), noErr);
    EXPECT_TRUE(fs::exists(folder / temporary));
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
    EXPECT_TRUE(TbxIsStaleTemporaryName(temporary));
    ASSERT_EQ(write(folder / "beside", "y"), noErr);
    EXPECT_FALSE(fs::exists(folder / temporary));
}

}  // namespace
