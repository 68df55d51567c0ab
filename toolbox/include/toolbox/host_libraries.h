// Host libraries that only some of a program's work needs (SDL's display, fontconfig, libpng, libcrypt), loaded
// the first time that work is done instead of linked in: a program that never opens a window, never asks
// fontconfig, never reads or writes a PNG and never checks a password never maps them. Each library mapped and
// bound at a start costs about half a millisecond on a virtual machine.
//
// A library's functions are listed once, as F(name) entries of a macro, and make a table:
//   #define PNG_FUNCTIONS(F) F(png_image_free) F(png_image_finish_read)
//   struct PngFunctions { PNG_FUNCTIONS(TBX_HOST_FUNCTION) void Resolve(TbxHostLibrary& l) { PNG_FUNCTIONS(TBX_RESOLVE_HOST_FUNCTION) } };
//   const PngFunctions* png = TbxHostFunctions<PngFunctions>("libpng16.so.16", &why);
#pragma once

#include <memory>
#include <string>

// A library opened for the life of the process (it is never closed, as a linked one would not be).
class TbxHostLibrary {
public:
    explicit TbxHostLibrary(const char* soname);
    // Sets `function` to the library's function of that name; a missing library or function is kept as the failure.
    template <typename Function>
    void Resolve(const char* name, Function& function) {
        function = reinterpret_cast<Function>(symbol(name));
    }
    // Empty when the library and every function asked for were found; else what was missing.
    const std::string& Failure() const { return failure_; }

private:
    void* symbol(const char* name);
    void* handle_ = nullptr;
    std::string soname_;
    std::string failure_;
};

#define TBX_HOST_FUNCTION(name) decltype(&::name) name = nullptr;
#define TBX_RESOLVE_HOST_FUNCTION(name) library.Resolve(#name, name);

// The table of a library's functions, loaded once per process on the first call (from any thread); null with the
// reason in `why` when the library or one of its functions is missing.
template <typename Table>
const Table* TbxHostFunctions(const char* soname, std::string* why = nullptr) {
    struct Loaded {
        std::unique_ptr<Table> table;
        std::string failure;
    };
    static const Loaded loaded = [soname] {
        Loaded result;
        TbxHostLibrary library(soname);
        auto table = std::make_unique<Table>();
        table->Resolve(library);
        if (library.Failure().empty()) result.table = std::move(table);
        else result.failure = library.Failure();
        return result;
    }();
    if (!loaded.table && why) *why = loaded.failure;
    return loaded.table.get();
}
