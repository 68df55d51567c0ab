// Opening items that are not applications, and running programs of the root. (Applications are launched in the
// integration tests, with the real agent.)
#include "agent_test_world.h"

#include <toolbox/launch_services_open.h>

#include <nlohmann/json.hpp>

#include <fstream>

class LaunchTest : public AgentWorldTest {
protected:
    std::vector<nlohmann::json> Opened() {
        std::vector<nlohmann::json> result;
        std::ifstream in(TbxOpenedItemsLogPath());
        std::string line;
        while (std::getline(in, line)) result.push_back(nlohmann::json::parse(line));
        return result;
    }
    CFURLRef Url(const std::string& text) {
        CFStringRef s = Cf(text);
        CFURLRef url = CFURLCreateWithString(nullptr, s, nullptr);
        CFRelease(s);
        return url;
    }
};

TEST_F(LaunchTest, FoldersAndUrlsAreRecordedPackagesNeedThePackageInstaller) {
    std::filesystem::create_directories(Host("/Users/tester/Documents"));
    std::filesystem::create_directories(Host("/Volumes/Disc/Velkora.pkg/Contents"));
    CFURLRef folder = DirectoryUrl("/Users/tester/Documents");
    CFURLRef package = DirectoryUrl("/Volumes/Disc/Velkora.pkg");
    CFURLRef web = Url("https://example.com/a?b=c");
    CFURLRef missing = DirectoryUrl("/Nowhere");
    CFURLRef launched = nullptr;
    EXPECT_EQ(LSOpenCFURLRef(folder, &launched), noErr);
    EXPECT_EQ(launched, folder);
    CFRelease(launched);
    EXPECT_EQ(LSOpenCFURLRef(package, nullptr), kLSApplicationNotFoundErr);  // no Installer.app in this root
    EXPECT_EQ(LSOpenCFURLRef(web, nullptr), noErr);
    EXPECT_EQ(LSOpenCFURLRef(missing, nullptr), fnfErr);
    LSLaunchURLSpec notAnApp{folder, nullptr, nullptr, kLSLaunchDefaults, nullptr};
    EXPECT_EQ(LSOpenFromURLSpec(&notAnApp, nullptr), kLSNotAnApplicationErr);
    EXPECT_EQ(LSOpenFromURLSpec(nullptr, nullptr), paramErr);

    auto opened = Opened();
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0]["kind"], "folder");
    EXPECT_EQ(opened[0]["path"], "/Users/tester/Documents");
    EXPECT_EQ(opened[0]["via"], "log");
    EXPECT_EQ(opened[1]["kind"], "url");
    EXPECT_EQ(opened[1]["url"], "https://example.com/a?b=c");
    for (CFURLRef url : {folder, package, web, missing}) CFRelease(url);
}

TEST_F(LaunchTest, AnApplicationWithoutItsExecutableIsRefused) {
    std::filesystem::create_directories(Host("/Applications/Empty.app/Contents/MacOS"));
    std::ofstream(Host("/Applications/Empty.app/Contents/Info.plist"))
        << "<plist version=\"1.0\"><dict><key>CFBundleExecutable</key><string>Empty</string></dict></plist>";
    EXPECT_EQ(TbxLaunchApplication("/Applications/Empty.app", {}, kLSLaunchDefaults, nullptr), kLSNoExecutableErr);
    EXPECT_EQ(TbxLaunchApplication("/Applications/None.app", {}, kLSLaunchDefaults, nullptr), fnfErr);
    EXPECT_EQ(TbxLaunchApplication("/../escape.app", {}, kLSLaunchDefaults, nullptr), bdNamErr);
}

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
    std::ofstream(Host("/usr/bin/plain")) << "not executable";
    EXPECT_EQ(TbxRunWorldProgram("/usr/bin/plain", {}, &status), permErr);
}
