// Shared pieces of the CF tests: a fresh emulated root per test, file helpers, and Python as an independent
// reader and writer of the formats.
#pragma once

#include <toolbox/cf.h>
#include <toolbox/root.h>
#include <toolbox/security.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace cftest {

namespace fs = std::filesystem;

// Owns a CF reference for the test's scope.
template <typename T>
struct Ref {
    T ref;
    explicit Ref(T r = nullptr) : ref(r) {}
    ~Ref() {
        if (ref) CFRelease(ref);
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    T get() const { return ref; }
    operator T() const { return ref; }
};

inline std::string Utf8(CFStringRef s) {
    if (!s) return "<null>";
    CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(s), kCFStringEncodingUTF8) + 1;
    std::string text(size_t(size), '\0');
    if (!CFStringGetCString(s, text.data(), size, kCFStringEncodingUTF8)) return "<unconvertible>";
    text.resize(std::char_traits<char>::length(text.c_str()));
    return text;
}

inline CFStringRef Str(const std::string& utf8) {
    return CFStringCreateWithCString(nullptr, utf8.c_str(), kCFStringEncodingUTF8);
}

inline void WriteFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline CFDataRef Data(const std::string& bytes) {
    return CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes.data()), CFIndex(bytes.size()));
}

// Runs a Python script (Debian's /usr/bin/python3) with arguments; gives its standard output, status in *status.
inline std::string Python(const std::string& script, const std::vector<std::string>& args, int* status = nullptr) {
    fs::path file = fs::temp_directory_path() / ("cftest-" + std::to_string(::getpid()) + ".py");
    WriteFile(file, script);
    std::string command = "/usr/bin/python3 '" + file.string() + "'";
    for (auto& a : args) command += " '" + a + "'";  // test-made paths without quotes
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        int rc = ::pclose(pipe);
        if (status) *status = WEXITSTATUS(rc);
    } else if (status) {
        *status = -1;
    }
    fs::remove(file);
    return out;
}

// A fresh root for each test, removed afterwards; the preference cache starts empty.
class RootTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/cftest-root-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        TbxSetRootDir(root);
        TbxBecomeWorldOwner();  // the test lays out its root as tbx does
        ::setenv("TBX_USER", "tester", 1);
        TbxPreferencesResetCache();
    }
    void TearDown() override {
        TbxPreferencesResetCache();
        TbxSetRootDir({});
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path Host(const std::string& macPath) const { return root / macPath.substr(1); }

    fs::path root;
};

}  // namespace cftest
