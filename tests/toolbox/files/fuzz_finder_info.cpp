// Fuzzer: AppleDouble sidecars and extended attributes of any content, and item names of any units, must read
// without crashing, and writing Finder information over them must keep the result readable. An item made with
// the units as its name gets an FSSpec, in Mac Roman and in MacJapanese, that finds it again; the bytes as a
// Pascal name are refused or make a spec without crashing.
#include "tests/fuzz/fuzz_root.h"

#include <toolbox/files.h>
#include <toolbox/root.h>

#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

const fs::path& fuzzRoot() {
    static const fs::path& root = [] () -> const fs::path& {
        const fs::path& made = FuzzRoot("finder-info");
        std::ofstream(made / "item") << "data";
        return made;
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

    FSRef root, made;
    if (FSPathMakeRef(reinterpret_cast<const UInt8*>("/"), &root, nullptr) != noErr) std::abort();
    bool created = !name.empty() && !fs::exists(fuzzRoot() / name);
    if (created) std::ofstream(fuzzRoot() / name) << "x";
    Str255 pascal;
    pascal[0] = UInt8(std::min<size_t>(size, 255));
    std::memcpy(pascal + 1, data, pascal[0]);
    for (const char* language : {"en_US.UTF-8", "ja_JP.UTF-8"}) {
        setenv("LC_ALL", language, 1);
        FSSpec spec;
        OSErr err = FSMakeFSSpec(0, fsRtDirID, pascal, &spec);
        if (err != noErr && err != fnfErr && err != bdNamErr && err != dirNFErr && err != errFSNameTooLong) std::abort();
        if (created && FSMakeFSRefUnicode(&root, UniCharCount(size / 2), reinterpret_cast<const UniChar*>(data),
                                          kTextEncodingUnknown, &made) == noErr) {
            FSRef found;
            if (FSGetCatalogInfo(&made, kFSCatInfoNone, nullptr, nullptr, &spec, nullptr) != noErr) std::abort();
            if (spec.name[0] > 63 || FSpMakeFSRef(&spec, &found) != noErr || FSCompareFSRefs(&made, &found) != noErr)
                std::abort();
        }
    }
    unsetenv("LC_ALL");
    if (created) {
        std::error_code ec;
        fs::remove(fuzzRoot() / name, ec);
    }
    return 0;
}
