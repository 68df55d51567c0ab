// The process table: live entries, dead and foreign ones, the information record, the front process.
#include "support.h"

#include <toolbox/processes.h>

#include <cstring>

namespace {

using namespace proctest;

// Writes an entry as another process would have left it.
void writeEntry(const fs::path& root, UInt32 serial, pid_t pid, UInt64 start, const std::string& name) {
    fs::path dir = root / "private/var/run/tbx/processes";
    fs::create_directories(dir);
    std::ofstream out(dir / (std::to_string(serial) + ".proc"));
    out << "serial=" << serial << "\npid=" << pid << "\nstart=" << start << "\nsignature=0x54737431\n"
        << "type=0x4150504c\nbackground=0\nsystem=0\nlauncher=0\nlaunchdate=0\nname=" << name << "\nbundle=\n";
}

TEST(ProcessTable, DeadAndReusedEntriesAreIgnoredAndRemoved) {
    TempRoot root;
    // a child that has ended (reaped): its pid is gone
    pid_t dead = ::fork();
    if (dead == 0) ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    writeEntry(root.dir(), 100, dead, 1, "Gone");
    // our own pid with another start time: the pid was reused
    writeEntry(root.dir(), 101, ::getpid(), TbxProcessStartTime(::getpid()) + 1, "Reused");
    // our own pid with the right start time: live
    writeEntry(root.dir(), 102, ::getpid(), TbxProcessStartTime(::getpid()), "Live");
    // not an entry at all: skipped, but not ours to delete
    std::ofstream(root.dir() / "private/var/run/tbx/processes/103.proc") << "garbage\n";

    std::vector<TbxProcessEntry> live = TbxListProcesses();
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live[0].name, "Live");
    fs::path dir = root.dir() / "private/var/run/tbx/processes";
    EXPECT_FALSE(fs::exists(dir / "100.proc"));
    EXPECT_FALSE(fs::exists(dir / "101.proc"));
    EXPECT_TRUE(fs::exists(dir / "103.proc"));
}

TEST(ProcessTable, ZombieIsNotAlive) {
    pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    // not reaped yet: a zombie until waitpid
    for (int i = 0; i < 200 && TbxProcessAlive(child, 0); ++i) ::usleep(10000);
    EXPECT_FALSE(TbxProcessAlive(child, 0));
    ::waitpid(child, nullptr, 0);
}

TEST(ProcessTable, InformationOfARunningApplication) {
    TempRoot root;
    fs::path out = root.dir() / "app.txt";
    Child app(AppArgs("Tst1", out, {"--background"}));
    ASSERT_TRUE(WaitForLine(out, "ready"));

    ProcessSerialNumber psn{0, kNoProcess};
    ASSERT_EQ(GetNextProcess(&psn), noErr);
    Str31 name = {};
    ProcessInfoRec info{};
    info.processInfoLength = kProcessInfoRecClassicLength;  // what the system's own code passes
    info.processName = name;
    ASSERT_EQ(GetProcessInformation(&psn, &info), noErr);
    EXPECT_EQ(info.processSignature, OSType('Tst1'));
    EXPECT_EQ(info.processType, OSType('APPL'));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "Test Tst1");
    EXPECT_TRUE(info.processMode & modeOnlyBackground);
    EXPECT_EQ(info.processNumber.lowLongOfPSN, psn.lowLongOfPSN);
    EXPECT_GT(info.processSize, 0u);

    info.processInfoLength = sizeof info;
    info.processName = nullptr;
    EXPECT_EQ(GetProcessInformation(&psn, &info), noErr);
    info.processInfoLength = 56;
    EXPECT_EQ(GetProcessInformation(&psn, &info), paramErr);

    pid_t pid = 0;
    EXPECT_EQ(GetProcessPID(&psn, &pid), noErr);
    EXPECT_EQ(pid, app.pid());
    ProcessSerialNumber byPid;
    EXPECT_EQ(GetProcessForPID(app.pid(), &byPid), noErr);
    Boolean same = false;
    EXPECT_EQ(SameProcess(&psn, &byPid, &same), noErr);
    EXPECT_TRUE(same);

    EXPECT_EQ(GetNextProcess(&psn), procNotFound);  // the only one
    EXPECT_EQ(SetFrontProcess(&byPid), appIsDaemon);
    ProcessSerialNumber front;
    EXPECT_EQ(GetFrontProcess(&front), procNotFound);  // a background-only process is never in front
    ProcessSerialNumber none{0, 12345};
    info.processInfoLength = kProcessInfoRecClassicLength;
    EXPECT_EQ(GetProcessInformation(&none, &info), procNotFound);
    EXPECT_EQ(GetCurrentProcess(&front), procNotFound);  // the test itself is not registered
}

TEST(ProcessTable, WalkInLaunchOrderAndFrontProcess) {
    TempRoot root;
    fs::path outA = root.dir() / "a.txt", outB = root.dir() / "b.txt";
    Child a(AppArgs("AppA", outA));
    ASSERT_TRUE(WaitForLine(outA, "ready"));
    Child b(AppArgs("AppB", outB));
    ASSERT_TRUE(WaitForLine(outB, "ready"));

    std::vector<OSType> walk;
    ProcessSerialNumber psn{0, kNoProcess};
    while (GetNextProcess(&psn) == noErr) {
        ProcessInfoRec info{};
        info.processInfoLength = kProcessInfoRecClassicLength;
        ASSERT_EQ(GetProcessInformation(&psn, &info), noErr);
        walk.push_back(info.processSignature);
    }
    EXPECT_EQ(walk, (std::vector<OSType>{'AppA', 'AppB'}));

    TbxProcessEntry entryA, entryB;
    ASSERT_EQ(TbxFindProcessBySignature('AppA', entryA), noErr);
    ASSERT_EQ(TbxFindProcessBySignature('AppB', entryB), noErr);
    ProcessSerialNumber front;
    ASSERT_EQ(GetFrontProcess(&front), noErr);
    EXPECT_EQ(front.lowLongOfPSN, entryB.psn.lowLongOfPSN);  // the latest launched
    ASSERT_EQ(SetFrontProcess(&entryA.psn), noErr);
    ASSERT_EQ(GetFrontProcess(&front), noErr);
    EXPECT_EQ(front.lowLongOfPSN, entryA.psn.lowLongOfPSN);

    // killed without a chance to clean up: it drops out of the table
    ::kill(a.pid(), SIGKILL);
    a.Wait();
    EXPECT_EQ(TbxFindProcessBySignature('AppA', entryA), procNotFound);
    ASSERT_EQ(GetFrontProcess(&front), noErr);
    EXPECT_EQ(front.lowLongOfPSN, entryB.psn.lowLongOfPSN);
    EXPECT_FALSE(fs::exists(root.dir() / "private/var/run/tbx/processes" /
                            (std::to_string(entryA.psn.lowLongOfPSN) + ".sock")));
}

}  // namespace
