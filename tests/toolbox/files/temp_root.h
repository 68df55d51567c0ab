// A fresh emulated root per test, and small helpers for the File Manager tests.
#pragma once

#include "../text_encoding/locale_guard.h"

#include <toolbox/files.h>
#include <toolbox/root.h>
#include <toolbox/security.h>

#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

class TempRootTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "tbx-files-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        setenv("TBX_USER", "tester", 1);
        // FSSpec names are in the system encoding, which follows the language: English (Mac Roman) unless a test
        // asks for another, whatever the LANG the tests run under.
        locale_.emplace("en_US.UTF-8");
        TbxSetRootDir(root_);
        TbxBecomeWorldOwner();  // the test lays out its root as tbx does
        TbxSetFinderInfoSidecarsForced(false);
    }
    void TearDown() override {
        locale_.reset();
        TbxSetFinderInfoSidecarsForced(false);
        TbxSetRootDir("");
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    // Host path of a Mac path (no link resolution).
    std::filesystem::path host(const std::string& macPath) const {
        return macPath == "/" ? root_ : root_ / macPath.substr(1);
    }
    void makeFolder(const std::string& macPath) const { std::filesystem::create_directories(host(macPath)); }
    void makeFile(const std::string& macPath, const std::string& contents = "") const {
        std::filesystem::create_directories(host(macPath).parent_path());
        std::ofstream(host(macPath), std::ios::binary) << contents;
    }
    FSRef ref(const std::string& macPath) const {
        FSRef r{};
        EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(macPath.c_str()), &r, nullptr), noErr) << macPath;
        return r;
    }
    std::string pathOf(const FSRef& r) const {
        UInt8 buffer[1024];
        if (FSRefMakePath(&r, buffer, sizeof buffer) != noErr) return "<error>";
        return reinterpret_cast<const char*>(buffer);
    }
    // The raw Finder-information attribute as the host has it ("" when there is none).
    std::string finderInfoAttribute(const std::string& macPath) const {
        char buffer[64];
        ssize_t n = lgetxattr(host(macPath).c_str(), "user.com.apple.FinderInfo", buffer, sizeof buffer);
        return n < 0 ? std::string() : std::string(buffer, size_t(n));
    }

    std::filesystem::path root_;
    std::optional<LocaleGuard> locale_;
};

// UTF-16 units of a UTF-8 literal in the Basic Multilingual Plane.
inline std::vector<UniChar> U(const std::string& utf8) {
    std::vector<UniChar> out;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char b = utf8[i];
        if (b < 0x80) {
            out.push_back(b);
            i += 1;
        } else if ((b >> 5) == 6) {
            out.push_back(UniChar((b & 0x1F) << 6 | (utf8[i + 1] & 0x3F)));
            i += 2;
        } else {
            out.push_back(UniChar((b & 0x0F) << 12 | (utf8[i + 1] & 0x3F) << 6 | (utf8[i + 2] & 0x3F)));
            i += 3;
        }
    }
    return out;
}

inline std::string Pascal(const std::string& bytes) { return std::string(1, char(bytes.size())) + bytes; }
inline ConstStr255Param P(const std::string& pascal) { return reinterpret_cast<ConstStr255Param>(pascal.data()); }
inline std::string NameOf(const HFSUniStr255& name) {
    std::string out;
    for (int i = 0; i < name.length; ++i) out += name.unicode[i] < 0x80 ? char(name.unicode[i]) : '?';
    return out;
}
inline std::string SpecName(const FSSpec& spec) { return std::string(reinterpret_cast<const char*>(spec.name + 1), spec.name[0]); }
