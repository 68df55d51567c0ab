// Shared pieces of the Resource Manager tests: a fresh emulated root per test and file helpers.
#pragma once

#include <toolbox/memory.h>
#include <toolbox/resources.h>
#include <toolbox/root.h>
#include <toolbox/security.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace restest {

// mkdtemp replaces the trailing six X's of the pattern in place, so the string's own writable
// buffer is passed in; on success that edited string is the new folder's path, and on failure the
// test aborts with an exception.
inline std::filesystem::path makeTempDir(const char* tag) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(tag) + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// Reads the whole file into memory; a file that cannot be opened yields an empty vector rather
// than an error.
inline std::vector<UInt8> readBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<UInt8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Truncates first, so a shorter write never leaves old bytes at the end.
inline void writeBytes(const std::filesystem::path& p, const std::vector<UInt8>& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// hasName is set only when a name is given, so a null name leaves the resource unnamed.
inline TbxResource resource(ResType type, ResID id, std::vector<UInt8> data, const char* name = nullptr,
                            UInt8 attributes = 0) {
    TbxResource r;
    r.type = type;
    r.id = id;
    r.data = std::move(data);
    r.attributes = attributes;
    if (name) {
        r.hasName = true;
        r.name = name;
    }
    return r;
}

// EXPECT rather than ASSERT: a failed build is recorded but the test continues with whatever bytes
// were produced.
inline std::vector<UInt8> build(const TbxResourceImage& image) {
    std::vector<UInt8> bytes;
    EXPECT_EQ(TbxBuildResourceImage(image, bytes), noErr);
    return bytes;
}

// Copies exactly GetHandleSize bytes through the master pointer, so h must be a live handle.
inline std::vector<UInt8> handleBytes(Handle h) {
    const UInt8* p = reinterpret_cast<const UInt8*>(*h);
    return std::vector<UInt8>(p, p + GetHandleSize(h));
}

// The copy is skipped for empty input, so a zero-size handle's storage is never touched.
inline Handle handleWith(const std::vector<UInt8>& bytes) {
    Handle h = NewHandle(Size(bytes.size()));
    if (!bytes.empty()) std::memcpy(*h, bytes.data(), bytes.size());
    return h;
}

// Rotates through four thread-local buffers, so up to four results can be used at once, such as
// both arguments of one call; a fifth call reuses the first buffer. Input must be at most 255
// bytes.
inline const UInt8* pstr(const char* s) {
    static thread_local unsigned char buffers[4][256];
    static thread_local int next = 0;
    unsigned char* b = buffers[next++ % 4];
    b[0] = UInt8(std::strlen(s));
    std::memcpy(b + 1, s, b[0]);
    return b;
}

inline std::string fromPstr(const unsigned char* s) { return std::string(reinterpret_cast<const char*>(s + 1), s[0]); }

// A fresh root for each test; every resource file is closed (without writing) afterwards.
class TempRootTest : public ::testing::Test {
protected:
    // The live handle count is taken after the root is set up, so a test can compare against it to
    // find leaked handles.
    void SetUp() override {
        root_ = makeTempDir("velkora-res");
        TbxSetRootDir(root_);
        TbxBecomeWorldOwner();  // the test lays out its root as tbx does
        handlesAtStart_ = TbxLiveHandleCount();
    }
    // Owner permissions are restored before removal because a test may leave folders unreadable;
    // errors are collected in ec and ignored so teardown never throws.
    void TearDown() override {
        TbxCloseAllResFilesWithoutWriting();
        SetResLoad(true);
        std::error_code ec;
        std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(root_, ec);
    }
    std::filesystem::path root_;
    long handlesAtStart_ = 0;
};

}  // namespace restest
