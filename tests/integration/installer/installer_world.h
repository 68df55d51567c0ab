// The installer's emulated world: a fresh root with the installation disc of the build inserted, the registry
// daemon with a keyboard plugged, the administrator prompt answered by the world's setting; Velkora Installer
// started from the disc, the system's package installer found by its signature, both read through their control
// channels. Shared by the install and the uninstall tests.
#pragma once

#include "support/emulated_world.h"

#include <toolbox/files.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace installer_world {

namespace fs = std::filesystem;
using nlohmann::json;

const char kVolume[] = "/Volumes/Velkora 2.1";
const char kInstaller[] = "/Volumes/Velkora 2.1/Velkora Installer.app/Contents/MacOS/Velkora Installer";

inline std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class InstallerHelpers : public EmulatedWorld {
protected:
    void Begin(const std::string& version, const std::string& authorization = "allow") {
        InitRoot(version);
        TbxOrThrow("auth " + authorization);
        TbxOrThrow(std::string("disc insert '") + VELKORA_DISC_IMAGE + "'");
        // a value the install flow clears, and a keyboard plugged before any driver is there
        fs::create_directories(Host("/Users/tester/Library/Preferences"));
        std::ofstream(Host("/Users/tester/Library/Preferences/morvane.Olt.plist"))
            << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Stale</key><string>1</string></dict></plist>";
        StartKernel();
        keyboard_ = Plug(kVendor, kProductUs);
    }
    // Starts Velkora Installer from the disc and waits for its window.
    void StartInstaller() {
        installer_ = StartProgram(Host(kInstaller));
        std::string why;
        ASSERT_TRUE(WaitForWindow(installer_, "Velkora Installer", 30, &why)) << why;
    }
    static json Control(const json& window, const std::string& title) {
        for (const json& c : window["controls"])
            if (c["title"].get<std::string>().rfind(title, 0) == 0) return c;
        return json();
    }
    json WindowOf(pid_t pid, const std::string& title) {
        for (const json& w : VisibleWindows(pid))
            if (w["title"] == title) return w;
        return json();
    }
    // The package installer, once it runs with its window up.
    pid_t PackageInstaller() {
        pid_t pid = 0;
        WaitFor([&] {
            auto pids = Pids("tbxi");
            pid = pids.empty() ? 0 : pids.front();
            return pid != 0 && !WindowOf(pid, "Install Velkora").is_null();
        }, 30, std::chrono::milliseconds(50));
        return pid;
    }
    // The package installer's last line: the outcome once it has one.
    std::string Outcome(pid_t pid, double seconds = 60) {
        std::string text;
        WaitFor([&] {
            json window = WindowOf(pid, "Install Velkora");
            for (const json& c : window["controls"]) {
                std::string t = c["title"];
                if (t.rfind("The installation ", 0) == 0) text = t;
            }
            return !text.empty();
        }, seconds, std::chrono::milliseconds(50));
        return text;
    }
    std::string OpenedPackage() {
        std::ifstream in(Host("/private/var/log/tbx/opened.log"));
        std::string line, last;
        while (std::getline(in, line))
            if (line.find("\"package\"") != std::string::npos) last = json::parse(line)["path"];
        return last;
    }
    bool NothingInstalled() {
        for (const char* p : {"/Applications/Utilities/Velkora for X.app", "/System/Library/Extensions/Velkora.kext",
                              "/Library/Receipts/Velkora.pkg", "/private/var/db/receipts/zanthe.pkg.TavlinQuor5.plist"})
            if (fs::exists(Host(p))) return false;
        return true;
    }
    std::string Logs() {
        return ReadAll(Host("/private/var/log/install.log")) + ReadAll(Host("/private/var/log/tbx/console.log")) +
               VisibleWindows(Pids("tbxi").empty() ? 0 : Pids("tbxi").front()).dump();
    }
    bool Key(pid_t pid, const char* key) {
        json reply;
        return Request(pid, {{"cmd", "key"}, {"key", key}, {"modifiers", 0}}, reply);
    }
    pid_t installer_ = 0;
    unsigned keyboard_ = 0;
};

}  // namespace installer_world
