// Test support: a fresh emulated root per test, with the test application's resource file at the bottom of
// the resource chain, as a program's start-up puts its own resources.
#pragma once

#include <toolbox/memory.h>
#include <toolbox/resources.h>
#include <toolbox/root.h>
#include <toolbox/security.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace testworld {

inline std::filesystem::path MakeTempDir(const char* tag) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(tag) + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// A Str255 from a C string (cut at 255 bytes).
struct P {
    unsigned char s[256];
    explicit P(const std::string& text) {
        size_t n = text.size() > 255 ? 255 : text.size();
        s[0] = (unsigned char)n;
        std::memcpy(s + 1, text.data(), n);
    }
    operator unsigned char*() { return s; }
};

inline std::string Text(const unsigned char* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

}  // namespace testworld

// A fresh root with the user "tester"; the application's resource file is opened when one is given.
class WorldTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = testworld::MakeTempDir("velkora-test");
        setenv("TBX_USER", "tester", 1);
        TbxSetRootDir(root_);
        TbxBecomeWorldOwner();  // the test lays out its world as tbx does
    }
    void TearDown() override {
        TbxCloseAllResFilesWithoutWriting();
        TbxSetRootDir("");
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    void OpenApplicationResources(const std::filesystem::path& file) {
        ResFileRefNum refNum = 0;
        ASSERT_EQ(TbxOpenApplicationResFile(file, &refNum), noErr) << file;
    }
    // A new empty resource file (host path in the root folder) opened read/write as the current file.
    ResFileRefNum OpenScratchResFile(const char* name) {
        std::vector<UInt8> bytes;
        EXPECT_EQ(TbxBuildResourceImage(TbxResourceImage{}, bytes), noErr);
        EXPECT_EQ(TbxWriteFileAtomically(root_ / name, bytes), noErr);
        ResFileRefNum refNum = 0;
        EXPECT_EQ(TbxOpenResFileAtPath(root_ / name, fsRdWrPerm, &refNum), noErr);
        return refNum;
    }
    // Adds a 'STR#' list of the given strings to the current resource file.
    static void AddStringList(short id, const std::vector<std::string>& strings) {
        Handle list = NewHandle(0);
        unsigned char count[2] = {UInt8(strings.size() >> 8), UInt8(strings.size())};
        PtrAndHand(count, list, 2);
        for (const std::string& text : strings) {
            testworld::P entry(text);
            PtrAndHand(entry.s, list, Size(entry.s[0]) + 1);
        }
        AddResource(list, 'STR#', id, testworld::P("").s);
        EXPECT_EQ(ResError(), noErr);
    }
    std::filesystem::path Host(const std::string& macPath) const {
        return macPath == "/" ? root_ : root_ / macPath.substr(1);
    }
    std::filesystem::path root_;
};
