// A fresh root for the agent's unit tests: user "tester", the stand-in osascript installed as /usr/bin/osascript,
// desktop notifications and host openers off.
#pragma once

#include "support/world.h"

#include <toolbox/cf.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

class AgentWorldTest : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        setenv("TBX_DESKTOP_NOTIFICATIONS", "off", 1);
        setenv("TBX_HOST_OPEN", "off", 1);
        TbxPreferencesResetCache();
        std::filesystem::create_directories(Host("/usr/bin"));
        std::filesystem::copy_file(OSASCRIPT_BINARY, Host("/usr/bin/osascript"));
        std::filesystem::create_directories(Host("/Applications"));
        std::filesystem::create_directories(Host("/Users/tester/Library/Preferences"));
    }
    void TearDown() override {
        TbxPreferencesResetCache();
        WorldTest::TearDown();
    }
    // An application bundle folder (its contents do not matter for login items).
    std::string MakeApplication(const std::string& macPath) {
        std::filesystem::create_directories(Host(macPath) / "Contents");
        return macPath;
    }
    static CFURLRef DirectoryUrl(const std::string& macPath) {
        return CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(macPath.data()),
                                                       CFIndex(macPath.size()), true);
    }
    static CFStringRef Cf(const std::string& text) {
        return CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8);
    }
};
