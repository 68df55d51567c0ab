// Opening items that are not applications, and running programs of the root. (Applications are launched in the
// integration tests, with the real agent.)
#include "agent_test_world.h"

#include <toolbox/launch_services_open.h>

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

namespace {

// Polls for up to 10 s.
bool WaitUntil(const std::function<bool()>& condition) {
    // Makes 1000 tries 10 ms apart, about 10 s in all; the last check after the loop catches a
    // condition that became true during the final sleep.
    for (int i = 0; i < 1000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

}  // namespace

class LaunchTest : public AgentWorldTest {
protected:
    // Reads the opened-items log, one JSON object per line, in the order the items were opened. A
    // log that does not exist yields an empty list, because the stream then reads nothing.
    std::vector<nlohmann::json> Opened() {
        std::vector<nlohmann::json> result;
        std::ifstream in(TbxOpenedItemsLogPath());
        std::string line;
        while (std::getline(in, line)) result.push_back(nlohmann::json::parse(line));
        return result;
    }
    // Makes a URL from text rather than from a file-system path. The CFString made by Cf is owned
    // here under the Create rule, so it is released once the URL exists.
    CFURLRef Url(const std::string& text) {
        CFStringRef s = Cf(text);
        CFURLRef url = CFURLCreateWithString(nullptr, s, nullptr);
        CFRelease(s);
        return url;
    }
};

// Only the folder and the web URL should reach the log. The package fails because the root has no
// installer, the missing path fails with fnfErr, and the two spec calls are refused. That is why
// exactly two entries are expected.
TEST_F(LaunchTest, FoldersAndUrlsAreRecordedPackagesNeedThePackageInstaller) {
    std::filesystem::create_directories(Host("/Users/tester/Documents"));
    std::filesystem::create_directories(Host("/Volumes/Disc/Velkora.pkg/Contents"));
    CFURLRef folder = DirectoryUrl("/Users/tester/Documents");
    CFURLRef package = DirectoryUrl("/Volumes/Disc/Velkora.pkg");
    CFURLRef web = Url("https://example.com/a?b=c");
    CFURLRef missing = DirectoryUrl("/Nowhere");
    CFURLRef launched = nullptr;
    // For a folder, the launched URL comes back as the same object, and the test releases it once
    // as its own reference.
    EXPECT_EQ(LSOpenCFURLRef(folder, &launched), noErr);
    EXPECT_EQ(launched, folder);
    CFRelease(launched);
    EXPECT_EQ(LSOpenCFURLRef(package, nullptr), kLSApplicationNotFoundErr);  // no Installer.app in this root
    EXPECT_EQ(LSOpenCFURLRef(web, nullptr), noErr);
    EXPECT_EQ(LSOpenCFURLRef(missing, nullptr), fnfErr);
    // A spec whose application URL is a folder is refused as not an application; a null spec is a
    // parameter error.
    LSLaunchURLSpec notAnApp{folder, nullptr, nullptr, kLSLaunchDefaults, nullptr};
    EXPECT_EQ(LSOpenFromURLSpec(&notAnApp, nullptr), kLSNotAnApplicationErr);
    EXPECT_EQ(LSOpenFromURLSpec(nullptr, nullptr), paramErr);

    // The fixture turns host openers off, and the folder entry is expected with "via" set to
    // "log".
    auto opened = Opened();
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0]["kind"], "folder");
    EXPECT_EQ(opened[0]["path"], "/Users/tester/Documents");
    EXPECT_EQ(opened[0]["via"], "log");
    EXPECT_EQ(opened[1]["kind"], "url");
    EXPECT_EQ(opened[1]["url"], "https://example.com/a?b=c");
    for (CFURLRef url : {folder, package, web, missing}) CFRelease(url);
}

// Three distinct refusals. In the first, the bundle exists but its Info.plist names an executable
// that MacOS lacks. In the second, the bundle does not exist. In the third, the path climbs with
// "..".
TEST_F(LaunchTest, AnApplicationWithoutItsExecutableIsRefused) {
    std::filesystem::create_directories(Host("/Applications/Empty.app/Contents/MacOS"));
    std::ofstream(Host("/Applications/Empty.app/Contents/Info.plist"))
        << "<plist version=\"1.0\"><dict><key>CFBundleExecutable</key><string>Empty</string></dict></plist>";
    EXPECT_EQ(TbxLaunchApplication("/Applications/Empty.app", {}, kLSLaunchDefaults, nullptr), kLSNoExecutableErr);
    EXPECT_EQ(TbxLaunchApplication("/Applications/None.app", {}, kLSLaunchDefaults, nullptr), fnfErr);
    EXPECT_EQ(TbxLaunchApplication("/../escape.app", {}, kLSLaunchDefaults, nullptr), bdNamErr);
}

// The script prints the root, the user and its first argument, writes a line to standard error and
// exits 3. The runner must pass "a b;c" as one argument, return the exit status and keep the two
// streams apart.
TEST_F(LaunchTest, WorldProgramsRunWithTheWorldsEnvironment) {
    std::ofstream(Host("/usr/bin/show")) << "#!/bin/sh\necho \"$TBX_ROOT|$TBX_USER|$1\"\necho oops >&2\nexit 3\n";
    std::filesystem::permissions(Host("/usr/bin/show"), std::filesystem::perms::owner_all);
    int status = 0;
    std::string out, err;
    ASSERT_EQ(TbxRunWorldProgram("/usr/bin/show", {"a b;c"}, &status, &out, &err), noErr);
    EXPECT_EQ(status, 3);
    EXPECT_EQ(out, root_.string() + "|tester|a b;c\n");
    EXPECT_EQ(err, "oops\n");
    EXPECT_EQ(TbxRunWorldProgram("/usr/bin/none", {}, &status), fnfErr);
    // The file is created by ofstream and never given execute permission here, so running it must
    // fail with permErr rather than fnfErr.
    std::ofstream(Host("/usr/bin/plain")) << "not executable";
    EXPECT_EQ(TbxRunWorldProgram("/usr/bin/plain", {}, &status), permErr);
}

// A detached launch: the program runs in a session of its own, is nobody's child here, reads nothing (standard
// input is /dev/null) and writes to the world's console log; one that cannot be executed is refused.
TEST_F(LaunchTest, AnApplicationIsLaunchedDetachedAndAFileThatCannotRunIsRefused) {
    // Builds a minimal bundle: an Info.plist naming the executable, and that file under MacOS with
    // owner read, write and execute permission.
    auto makeApp = [this](const std::string& name, const std::string& executable) {
        std::string contents = "/Applications/" + name + ".app/Contents";
        std::filesystem::create_directories(Host(contents + "/MacOS"));
        std::ofstream(Host(contents + "/Info.plist"))
            << "<plist version=\"1.0\"><dict><key>CFBundleExecutable</key><string>" << name
            << "</string></dict></plist>";
        std::ofstream(Host(contents + "/MacOS/" + name)) << executable;
        std::filesystem::permissions(Host(contents + "/MacOS/" + name), std::filesystem::perms::owner_all);
    };
    const std::string report = Host("/tmp/report").string();
    std::filesystem::create_directories(Host("/tmp"));
    // The probe reads a line (a non-zero $? means no input), then records its session id, its own
    // pid and its parent pid. It writes them to a .part file and renames it, so the test never
    // reads a half-written report. Last it prints a marker for the console log.
    makeApp("Probe", "#!/bin/sh\nread line; echo \"$? $(ps -o sid= -p $$) $$ $(ps -o ppid= -p $$)\" > '" + report +
                         ".part'\nmv '" + report + ".part' '" + report + "'\necho probe-output\n");
    // Fifteen bytes beginning with the ELF magic but not a program; the explicit length keeps the
    // string exactly as written.
    makeApp("Garbage", std::string("\x7f" "ELF not really", 15));

    pid_t pid = 0;
    // An asynchronous launch returns at once with the pid, so the test polls for the report file
    // instead of waiting on a child.
    ASSERT_EQ(TbxLaunchApplication("/Applications/Probe.app", {}, kLSLaunchAsync, &pid), noErr);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(report); })) << "the program never ran";
    std::ifstream in(report);
    int readStatus = -1, session = 0, self = 0, parent = 0;
    in >> readStatus >> session >> self >> parent;
    EXPECT_NE(readStatus, 0) << "standard input was not empty";
    EXPECT_EQ(self, pid);
    // getsid(0) is the test's own session, so a different value means the program got a session of
    // its own. The parent check shows the test process is not its parent.
    EXPECT_NE(session, ::getsid(0)) << "not in a session of its own";
    EXPECT_NE(parent, ::getpid()) << "the launcher is its parent";
    EXPECT_TRUE(WaitUntil([&] {
        std::ifstream console(Host("/private/var/log/tbx/console.log"));
        std::string text((std::istreambuf_iterator<char>(console)), std::istreambuf_iterator<char>());
        return text.find("probe-output") != std::string::npos;
    })) << "its output is not in the console log";

    // The file exists and has execute permission, yet it is still refused as having no executable
    // because it cannot run.
    EXPECT_EQ(TbxLaunchApplication("/Applications/Garbage.app", {}, kLSLaunchDefaults, nullptr), kLSNoExecutableErr);
}
