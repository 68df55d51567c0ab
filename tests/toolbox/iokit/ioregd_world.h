// A fresh emulated world for tests of the registry daemon: a temporary root (optionally with Velkora.kext from the
// build's dist/ and a system version), the real ioregd started through the real tbx, stopped again at the end.
#pragma once

#include <toolbox/root.h>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace ioregd_world {

namespace fs = std::filesystem;

inline fs::path BinaryDir() {
    const char* env = std::getenv("VELKORA_BINARY_DIR");
    return env && *env ? fs::path(env) : fs::path(VELKORA_BINARY_DIR);
}

struct TbxResult {
    int status = -1;
    std::string out;
};

class World {
public:
    explicit World(const std::string& rootSuffix = "") {
        std::string pattern = (fs::temp_directory_path() / ("ioregd-test-XXXXXX")).string();
        char* made = mkdtemp(pattern.data());
        if (!made) throw std::runtime_error("mkdtemp failed");
        base_ = made;
        root_ = base_ / ("root" + rootSuffix);
        fs::create_directories(root_);
        TbxSetRootDir(root_);
    }
    ~World() {
        Tbx("kernel stop");
        std::error_code ec;
        fs::remove_all(base_, ec);
    }

    const fs::path& root() const { return root_; }

    void InstallKext(const std::string& folder = "System/Library/Extensions") {
        fs::path dest = root_ / folder / "Velkora.kext";
        fs::create_directories(dest.parent_path());
        fs::copy(BinaryDir() / "dist" / "Velkora.kext", dest,
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
    void SetSystemVersion(const std::string& version) {
        fs::path dir = root_ / "System/Library/CoreServices";
        fs::create_directories(dir);
        std::ofstream(dir / "SystemVersion.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
               "\t<key>ProductName</key>\n\t<string>Mac OS X</string>\n"
               "\t<key>ProductVersion</key>\n\t<string>" << version << "</string>\n</dict>\n</plist>\n";
    }

    // Runs the real tbx for this root; its standard output and exit status.
    TbxResult Tbx(const std::string& args) const {
        std::string command = "TBX_ROOT='" + root_.string() + "' '" + (BinaryDir() / "bin" / "tbx").string() + "' " +
                              args + " 2>/dev/null";
        TbxResult result;
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) return result;
        std::array<char, 4096> buffer;
        size_t n;
        while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.out.append(buffer.data(), n);
        int status = pclose(pipe);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return result;
    }
    void Start() { ASSERT_EQ(Tbx("kernel start").status, 0) << "ioregd did not start"; }
    void Stop() { ASSERT_EQ(Tbx("kernel stop").status, 0); }
    // Plugs a keyboard and returns its device id.
    unsigned Plug(unsigned vendor, unsigned product, const std::string& extra = "") {
        TbxResult r = Tbx("usb plug --vendor " + std::to_string(vendor) + " --product " + std::to_string(product) +
                          " " + extra);
        EXPECT_EQ(r.status, 0);
        return unsigned(std::strtoul(r.out.c_str(), nullptr, 10));
    }
    // The daemon's count of objects held for clients (tbx kernel status --json).
    long Objects() const {
        std::string out = Tbx("kernel status --json").out;
        size_t at = out.find("\"objects\":");
        return at == std::string::npos ? -1 : std::strtol(out.c_str() + at + 10, nullptr, 10);
    }

private:
    fs::path base_;
    fs::path root_;
};

inline constexpr unsigned kVendor = VELKORA_USB_VENDOR;
inline constexpr unsigned kProductUs = VELKORA_USB_PRODUCT_US;

}  // namespace ioregd_world
