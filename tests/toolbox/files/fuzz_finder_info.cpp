// Fuzzer: AppleDouble sidecars and extended attributes of any content, and item names of any units, must read
// without crashing, and writing Finder information over them must keep the result readable.
#include <toolbox/files.h>
#include <toolbox/root.h>

#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

const fs::path& fuzzRoot() {
    static fs::path root = [] {
        std::string pattern = (fs::temp_directory_path() / "tbx-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        TbxSetRootDir(pattern);
        std::ofstream(fs::path(pattern) / "item") << "data";
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(TbxRootDir(), ec);
        });
        return fs::path(pattern);
    }();
    return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path item = fuzzRoot() / "item";
    {
        std::ofstream sidecar(fuzzRoot() / "._item", std::ios::binary | std::ios::trunc);
        sidecar.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    lsetxattr(item.c_str(), "user.com.apple.FinderInfo", data, std::min<size_t>(size, 64), 0);

    UInt8 info[32];
    for (bool sidecars : {false, true}) {
        TbxSetFinderInfoSidecarsForced(sidecars);
        if (TbxReadFinderInfo(item, info) != noErr) std::abort();
        info[0] ^= 0x5A;
        if (TbxWriteFinderInfo(item, info) != noErr) std::abort();
        UInt8 back[32];
        if (TbxReadFinderInfo(item, back) != noErr || std::memcmp(info, back, 32) != 0) std::abort();
    }
    TbxSetFinderInfoSidecarsForced(false);

    std::string name = TbxHostNameFromUnicode(reinterpret_cast<const UniChar*>(data), UniCharCount(size / 2));
    if (name.find('/') != std::string::npos || name == "." || name == "..") std::abort();
    UniChar units[255];
    TbxUnicodeFromHostName(std::string(reinterpret_cast<const char*>(data), size), units, 255);
    return 0;
}
