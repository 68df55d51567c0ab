// The root of a fuzzer that reads its input from files of a world: a folder of its own, made once, in memory
// (/dev/shm) when the machine has it, since such a fuzzer writes and reads its files at every execution and the
// atomic writers sync them; the folder is removed when the fuzzer ends.
#pragma once

#include <toolbox/root.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

inline const std::filesystem::path& FuzzRoot(const char* name) {
    static const std::filesystem::path root = [name] {
        namespace fs = std::filesystem;
        std::error_code ec;
        fs::path base = ::access("/dev/shm", W_OK) == 0 ? fs::path("/dev/shm") : fs::temp_directory_path(ec);
        std::string pattern = (base / (std::string("velkora-fuzz-") + name + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data())) std::abort();
        TbxSetRootDir(pattern);
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(TbxRootDir(), ignored);
        });
        return fs::path(pattern);
    }();
    return root;
}
