// The clipboard file as another program of the world may have left it, read through the Scrap Manager: every
// flavor it holds is found with its size and its bytes, and nothing past the file is read.
#include "tests/fuzz/fuzz_root.h"

#include <toolbox/root.h>
#include <toolbox/scrap.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("TBX_USER", "fuzz", 1);  // the clipboard is per user: named once, not looked up at every read
    return 0;
}

namespace {

UInt32 be32(const uint8_t* p) { return UInt32(p[0]) << 24 | UInt32(p[1]) << 16 | UInt32(p[2]) << 8 | p[3]; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzRoot("clipboard");
    {
        std::ofstream out(TbxClipboardPath(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    ScrapRef scrap = nullptr;
    if (GetCurrentScrap(&scrap) != noErr || !scrap) std::abort();
    // the first flavor's type as the file names it, and a type no file should hold
    std::vector<ScrapFlavorType> types = {'TEXT', 0};
    if (size >= 24) types.push_back(be32(data + 20));
    for (ScrapFlavorType type : types) {
        Size expected = 0;
        if (GetScrapFlavorSize(scrap, type, &expected) != noErr) continue;
        if (expected < 0) std::abort();
        std::vector<uint8_t> bytes(size_t(expected) + 1);
        Size got = Size(bytes.size());
        if (GetScrapFlavorData(scrap, type, &got, bytes.data()) != noErr || got != expected) std::abort();
    }
    return 0;
}
