// File URLs made from FSRefs and FSRefs found from file URLs.
#include "cf_test_support.h"

#include <toolbox/files.h>

#include <cstring>

using namespace cftest;

namespace {

class URLFSRef : public RootTest {};

// Converts an FSRef back to its Mac path. A failure is recorded through EXPECT, but the path is
// still returned so the comparison can go on.
std::string MacPathOf(const FSRef& ref) {
    std::string path;
    EXPECT_EQ(TbxFSRefMacPath(&ref, path), noErr);
    return path;
}

TEST_F(URLFSRef, ItemsBecomeFileURLsAndComeBack) {
    // Covers a file, its folder and the root. The file's URL has no trailing slash while the
    // folder and the root have one, and spaces become %20.
    WriteFile(Host("/Library/Key Maps/US table.kcod"), "bytes");
    struct Case {
        const char* macPath;
        const char* url;
        bool directory;
    } cases[] = {
        {"/Library/Key Maps/US table.kcod", "file:///Library/Key%20Maps/US%20table.kcod", false},
        {"/Library/Key Maps", "file:///Library/Key%20Maps/", true},
        {"/", "file:///", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.macPath);
        FSRef ref;
        ASSERT_EQ(TbxFSRefFromMacPath(c.macPath, &ref), noErr);
        Ref<CFURLRef> url(CFURLCreateFromFSRef(nullptr, &ref));
        ASSERT_NE(url.get(), nullptr);
        EXPECT_EQ(Utf8(CFURLGetString(url)), c.url);
        EXPECT_EQ(bool(CFURLHasDirectoryPath(url)), c.directory);
        FSRef back;
        ASSERT_TRUE(CFURLGetFSRef(url, &back));
        // The FSRefs are compared through their Mac paths rather than byte by byte.
        EXPECT_EQ(MacPathOf(back), MacPathOf(ref));
    }
}

TEST_F(URLFSRef, OnlyFileURLsOfExistingItemsGiveAnFSRef) {
    WriteFile(Host("/Users/file.txt"), "x");
    FSRef kept;
    ASSERT_EQ(TbxFSRefFromMacPath("/Users/file.txt", &kept), noErr);
    // ref starts as a copy of kept, so the memcmp below shows that the failing calls never write
    // to it.
    FSRef ref = kept;
    Ref<CFURLRef> web(CFURLCreateWithString(nullptr, CFSTR("http://example.com/Users/file.txt"), nullptr));
    ASSERT_NE(web.get(), nullptr);
    EXPECT_FALSE(CFURLGetFSRef(web, &ref));
    Ref<CFURLRef> missing(CFURLCreateWithFileSystemPath(nullptr, CFSTR("/Users/gone.txt"), kCFURLPOSIXPathStyle, false));
    EXPECT_FALSE(CFURLGetFSRef(missing, &ref));
    EXPECT_EQ(std::memcmp(&ref, &kept, sizeof ref), 0);  // untouched by the failures
    // A null URL and a null FSRef each give a failure result.
    EXPECT_FALSE(CFURLGetFSRef(nullptr, &ref));
    EXPECT_EQ(CFURLCreateFromFSRef(nullptr, nullptr), nullptr);
}

}  // namespace
