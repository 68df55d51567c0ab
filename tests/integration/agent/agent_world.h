// The emulated world of the agent: a root with the stand-in osascript, the driver kext and the agent bundle in
// /Applications, the registry daemon started; tbx drives it as the user and the login window would.
#pragma once

#include "support/emulated_world.h"

#include <toolbox/files.h>
#include <toolbox/resources.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace agent_world {

namespace fs = std::filesystem;

inline const char kAgentBundle[] = "/Applications/Velkora Kestrane.app";

// Plain C++: the tests make it their fixture together with ::testing::Test, the benchmarks use it as it is.
class World : public EmulatedWorld {
public:
    World() {
        InitRoot();
        InstallOsascript();
        InstallKext();
        InstallBundle("Velkora Kestrane.app", "/Applications");
        StartKernel();
    }

    // The user's preference file with the given stored tables ('KcoD' id -> bytes), and other resources besides.
    void StoreTables(const std::map<ResID, std::vector<UInt8>>& tables, const std::vector<TbxResource>& others = {}) {
        TbxResourceImage image;
        image.resources = others;
        for (const auto& [id, bytes] : tables) {
            TbxResource r;
            r.type = 'KcoD';
            r.id = id;
            r.data = bytes;
            image.resources.push_back(r);
        }
        std::vector<UInt8> bytes;
        fs::path folder = Host("/Users/tester/Library/Preferences");
        fs::create_directories(folder);
        UInt8 info[32] = {'p', 'r', 'e', 'f', 'P', 'C', 'x', 'p'};
        if (TbxBuildResourceImage(image, bytes) != noErr ||
            TbxWriteFileAtomically(folder / "Velkora Preferences", bytes) != noErr ||
            TbxWriteFinderInfo(folder / "Velkora Preferences", info) != noErr)
            throw std::runtime_error("the preference file could not be written");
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

    using EmulatedWorld::Plug;
    // A keyboard of ours (product 0x65 US, 7 or 0x68 JIS).
    unsigned Plug(unsigned product, const std::string& extra = "") { return Plug(kVendor, product, extra); }

    std::vector<pid_t> AgentPids() const { return Pids("PCxa"); }
    // Starts the agent as the Finder would (Launch Services); returns its pid once it has registered.
    pid_t StartAgent(const std::string& extra = "") {
        TbxOrThrow(std::string("open '") + kAgentBundle + "' " + extra);
        auto pids = AgentPids();
        return pids.empty() ? 0 : pids.back();
    }

    std::vector<nlohmann::json> Notices() const {
        std::vector<nlohmann::json> result;
        std::ifstream in(Host("/private/var/log/tbx/notices.log"));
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
};

}  // namespace agent_world
