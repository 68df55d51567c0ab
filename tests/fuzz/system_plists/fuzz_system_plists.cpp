// A kext's Info.plist and the system's SystemVersion.plist from anywhere, in a root of their own: the registry
// daemon's kext reader and its system version, and Gestalt's, refuse or read them and never fail otherwise.
// The first byte chooses the file; the rest is its contents.
#include "registry.h"

#include "tests/fuzz/fuzz_root.h"

#include <toolbox/gestalt.h>
#include <toolbox/root.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

void write(const fs::path& file, const uint8_t* data, size_t size) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fs::path root;
    if (root.empty()) {
        root = FuzzRoot("plists");
        fs::create_directories(root / "System/Library/Extensions/Fuzz.kext/Contents/MacOS");
        fs::create_directories(root / "System/Library/CoreServices");
        // the executable the plist may name: it is never loaded, as no device is plugged
        for (const char* name : {"Fuzz", "Velkora"})
            std::ofstream(root / "System/Library/Extensions/Fuzz.kext/Contents/MacOS" / name) << "not a module";
    }
    if (size < 1) return 0;
    if (data[0] & 1) {
        write(root / "System/Library/Extensions/Fuzz.kext/Contents/Info.plist", data + 1, size - 1);
        Registry registry;
        std::string log;
        size_t kexts = registry.LoadKexts(log);
        if (kexts > 1 || (kexts == 0 && log.empty())) std::abort();  // a refused kext always says why
    } else {
        write(root / "System/Library/CoreServices/SystemVersion.plist", data + 1, size - 1);
        uint32_t version = RootSystemVersion();
        if (version > 0x9999) std::abort();
        SInt32 response = 0;
        OSErr err = Gestalt(gestaltSystemVersion, &response);
        if (err == noErr && (response < 0 || response > 0x9999)) std::abort();
        Gestalt(gestaltSystemVersionMinor, &response);
    }
    return 0;
}
