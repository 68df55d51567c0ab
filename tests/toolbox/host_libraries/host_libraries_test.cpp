// Host libraries loaded on first use: a table of functions is loaded once and works; a missing library or a
// missing function makes no table and says which.
#include <toolbox/host_libraries.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Each F(name) is expanded once to declare a function-pointer field and once to resolve it. The
// fields and the lookups therefore come from the same list.
#define C_LIBRARY_FUNCTIONS(F) F(strlen) F(strcmp)
struct CLibrary {
    C_LIBRARY_FUNCTIONS(TBX_HOST_FUNCTION)
    void Resolve(TbxHostLibrary& library) { C_LIBRARY_FUNCTIONS(TBX_RESOLVE_HOST_FUNCTION) }
};

// Same functions as CLibrary, in a separate type, so its failed load is not confused with
// CLibrary's table.
struct MissingLibrary {
    C_LIBRARY_FUNCTIONS(TBX_HOST_FUNCTION)
    void Resolve(TbxHostLibrary& library) { C_LIBRARY_FUNCTIONS(TBX_RESOLVE_HOST_FUNCTION) }
};

// Resolved by hand: strlen exists in the library and the second name does not, so the whole table
// is refused.
struct MissingFunction {
    decltype(&::strlen) strlen = nullptr;
    decltype(&::strlen) absent = nullptr;
    void Resolve(TbxHostLibrary& library) {
        library.Resolve("strlen", strlen);
        library.Resolve("velkora_no_such_function", absent);
    }
};

}  // namespace

TEST(HostLibraries, ATableIsLoadedOnceAndAMissingLibraryOrFunctionIsNamed) {
    std::string why;
    const CLibrary* c = TbxHostFunctions<CLibrary>("libc.so.6", &why);
    ASSERT_NE(c, nullptr) << why;
    EXPECT_EQ(c->strlen("four"), 4u);
    EXPECT_EQ(c->strcmp("abc", "abc"), 0);
    // A second request for the same type, even without a reason string, returns the very same
    // table pointer.
    EXPECT_EQ(TbxHostFunctions<CLibrary>("libc.so.6"), c) << "loaded once for the process";

    EXPECT_EQ(TbxHostFunctions<MissingLibrary>("libvelkora-missing.so.9", &why), nullptr);
    EXPECT_NE(why.find("libvelkora-missing.so.9 could not be loaded"), std::string::npos) << why;

    // The reason string is cleared so the next check can only match text written by the following
    // call.
    why.clear();
    EXPECT_EQ(TbxHostFunctions<MissingFunction>("libc.so.6", &why), nullptr);
    EXPECT_NE(why.find("has no velkora_no_such_function"), std::string::npos) << why;
}
