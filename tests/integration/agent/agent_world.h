// A fresh emulated world for the agent: a root with the stand-in osascript, the driver kext and the agent bundle
// in /Applications, the registry daemon started; tbx drives it as the user and the login window would.
#pragma once

#include <toolbox/files.h>
#include <toolbox/resources.h>
#include <toolbox/root.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace agent_world {

namespace fs = std::filesystem;

inline fs::path BinaryDir() {
    const char* env = std::getenv("VELKORA_BINARY_DIR");
    return env && *env ? fs::path(env) : fs::path(VELKORA_BINARY_DIR);
}

struct TbxRun {
    int status = -1;
    std::string out;
};

inline const char kAgentBundle[] = "/Applications/Velkora Kestrane.app";

class AgentWorld : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "agent-world-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        base_ = pattern;
        root_ = base_ / "root";
        fs::create_directories(root_);
        setenv("TBX_ROOT", root_.c_str(), 1);
        setenv("TBX_USER", "tester", 1);
        setenv("TBX_DESKTOP_NOTIFICATIONS", "off", 1);
        setenv("TBX_HOST_OPEN", "off", 1);
        setenv("LANG", "en_US.UTF-8", 1);
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
        TbxSetRootDir(root_);
        ASSERT_EQ(Tbx("root init").status, 0);
        ASSERT_EQ(Tbx("osascript install").status, 0);
        fs::create_directories(root_ / "System/Library/Extensions");
        fs::copy(BinaryDir() / "dist/Velkora.kext", root_ / "System/Library/Extensions/Velkora.kext",
                 fs::copy_options::recursive);
        fs::copy(BinaryDir() / "dist/Velkora Kestrane.app", root_ / "Applications/Velkora Kestrane.app",
                 fs::copy_options::recursive);
        ASSERT_EQ(Tbx("kernel start").status, 0);
    }
    void TearDown() override {
        for (pid_t pid : AgentPids()) ::kill(pid, SIGKILL);
        Tbx("kernel stop");
        TbxSetRootDir("");
        std::error_code ec;
        fs::remove_all(base_, ec);
    }

    TbxRun Tbx(const std::string& args) const {
        std::string command = "'" + (BinaryDir() / "bin/tbx").string() + "' " + args + " 2>/dev/null";
        TbxRun result;
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) return result;
        std::array<char, 4096> buffer;
        size_t n;
        while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.out.append(buffer.data(), n);
        int status = pclose(pipe);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return result;
    }

    // The user's preference file with the given stored tables ('KcoD' id -> bytes).
    void StoreTables(const std::map<ResID, std::vector<UInt8>>& tables) {
        TbxResourceImage image;
        for (const auto& [id, bytes] : tables) {
            TbxResource r;
            r.type = 'KcoD';
            r.id = id;
            r.data = bytes;
            image.resources.push_back(r);
        }
        std::vector<UInt8> bytes;
        ASSERT_EQ(TbxBuildResourceImage(image, bytes), noErr);
        fs::path folder = root_ / "Users/tester/Library/Preferences";
        fs::create_directories(folder);
        ASSERT_EQ(TbxWriteFileAtomically(folder / "Velkora Preferences", bytes), noErr);
        UInt8 info[32] = {'p', 'r', 'e', 'f', 'P', 'C', 'x', 'p'};
        ASSERT_EQ(TbxWriteFinderInfo(folder / "Velkora Preferences", info), noErr);
    }
    static std::vector<UInt8> Pattern(UInt8 seed) {
        std::vector<UInt8> table(256);
        for (int i = 0; i < 256; ++i) table[i] = UInt8((i * 7 + seed) & 0x7F);
        return table;
    }
    static std::string Hex(const std::vector<UInt8>& bytes) {
        static const char digits[] = "0123456789abcdef";
        std::string s;
        for (UInt8 b : bytes) s += digits[b >> 4], s += digits[b & 15];
        return s;
    }

    unsigned Plug(unsigned product, const std::string& extra = "") {
        TbxRun r = Tbx("usb plug --vendor " + std::to_string(VELKORA_USB_VENDOR) + " --product " + std::to_string(product) +
                    " " + extra);
        EXPECT_EQ(r.status, 0);
        return unsigned(std::strtoul(r.out.c_str(), nullptr, 10));
    }
    std::string Table(unsigned device) const {
        std::string out = Tbx("usb table " + std::to_string(device)).out;
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }

    std::vector<pid_t> AgentPids() const {
        std::vector<pid_t> pids;
        nlohmann::json list = nlohmann::json::parse(Tbx("ps --json").out, nullptr, false);
        if (!list.is_array()) return pids;
        for (const auto& p : list)
            if (p.value("signature", "") == "PCxa") pids.push_back(p.value("pid", 0));
        return pids;
    }
    // Starts the agent as the Finder would (Launch Services); returns its pid once it has registered.
    pid_t StartAgent(const std::string& extra = "") {
        EXPECT_EQ(Tbx(std::string("open '") + kAgentBundle + "' " + extra).status, 0);
        auto pids = AgentPids();
        return pids.empty() ? 0 : pids.back();
    }
    static bool Alive(pid_t pid) { return pid > 0 && ::kill(pid, 0) == 0 && !Zombie(pid); }
    static bool Zombie(pid_t pid) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        size_t close = line.rfind(')');
        return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
    }

    static bool WaitFor(const std::function<bool()>& condition, double seconds = 10) {
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until) {
            if (condition()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return condition();
    }

    std::vector<nlohmann::json> Notices() const {
        std::vector<nlohmann::json> result;
        std::ifstream in(root_ / "private/var/log/tbx/notices.log");
        std::string line;
        while (std::getline(in, line)) result.push_back(nlohmann::json::parse(line));
        return result;
    }
    std::vector<nlohmann::json> LoginItems() const {
        std::vector<nlohmann::json> result;
        std::string out = Tbx("login-items --json").out;
        size_t at = 0;
        while (at < out.size()) {
            size_t end = out.find('\n', at);
            if (end == std::string::npos) end = out.size();
            if (end > at) result.push_back(nlohmann::json::parse(out.substr(at, end - at)));
            at = end + 1;
        }
        return result;
    }

    fs::path base_, root_;
};

}  // namespace agent_world
