// File URLs over Mac paths, and the Foundation-style path helpers.
#include "cf_test_support.h"

using namespace cftest;

TEST(CFURL, FileURLsEscapeAndDecodeTheirPaths) {
    // Passing true marks a directory, so the URL ends in a slash and the space is escaped. The
    // file system path drops that trailing slash.
    Ref<CFURLRef> url(CFURLCreateWithFileSystemPath(nullptr, CFSTR("/Volumes/Disc 2.1/Installer.app/"), kCFURLPOSIXPathStyle, true));
    ASSERT_NE(url.get(), nullptr);
    EXPECT_EQ(Utf8(CFURLGetString(url)), "file:///Volumes/Disc%202.1/Installer.app/");
    EXPECT_TRUE(CFURLHasDirectoryPath(url));
    Ref<CFStringRef> path(CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle));
    EXPECT_EQ(Utf8(path), "/Volumes/Disc 2.1/Installer.app");
    Ref<CFStringRef> last(CFURLCopyLastPathComponent(url));
    EXPECT_EQ(Utf8(last), "Installer.app");
    Ref<CFStringRef> ext(CFURLCopyPathExtension(url));
    EXPECT_EQ(Utf8(ext), "app");
    UInt8 buffer[64];
    ASSERT_TRUE(CFURLGetFileSystemRepresentation(url, true, buffer, sizeof buffer));
    EXPECT_STREQ(reinterpret_cast<char*>(buffer), "/Volumes/Disc 2.1/Installer.app");
    // The path is 31 bytes plus its terminator, so a 10-byte buffer cannot hold it.
    EXPECT_FALSE(CFURLGetFileSystemRepresentation(url, true, buffer, 10));  // does not fit

    // The parent is a directory and keeps its trailing slash.
    Ref<CFURLRef> parent(CFURLCreateCopyDeletingLastPathComponent(nullptr, url));
    EXPECT_EQ(Utf8(CFURLGetString(parent)), "file:///Volumes/Disc%202.1/");
    // "2.1" is appended as a non-directory, so there is no trailing slash, and the dot in the name
    // stays as it is.
    Ref<CFURLRef> child(CFURLCreateCopyAppendingPathComponent(nullptr, parent, CFSTR("2.1"), false));
    Ref<CFStringRef> childPath(CFURLCopyFileSystemPath(child, kCFURLPOSIXPathStyle));
    EXPECT_EQ(Utf8(childPath), "/Volumes/Disc 2.1/2.1");
    EXPECT_FALSE(CFURLHasDirectoryPath(child));
    // Deleting the extension removes ".app" from the last component.
    Ref<CFURLRef> bare(CFURLCreateCopyDeletingPathExtension(nullptr, url));
    Ref<CFStringRef> barePath(CFURLCopyFileSystemPath(bare, kCFURLPOSIXPathStyle));
    EXPECT_EQ(Utf8(barePath), "/Volumes/Disc 2.1/Installer");
}

TEST(CFURL, StringsMustBeValidURLs) {
    // A bare space, a bad percent escape and a missing scheme each make creation return null.
    EXPECT_EQ(CFURLCreateWithString(nullptr, CFSTR("http://example.com/a b"), nullptr), nullptr);
    EXPECT_EQ(CFURLCreateWithString(nullptr, CFSTR("http://example.com/%zz"), nullptr), nullptr);
    EXPECT_EQ(CFURLCreateWithString(nullptr, CFSTR("no/scheme"), nullptr), nullptr);
    Ref<CFURLRef> web(CFURLCreateWithString(nullptr, CFSTR("http://example.com/dir/page.html?x=1"), nullptr));
    ASSERT_NE(web.get(), nullptr);
    Ref<CFStringRef> scheme(CFURLCopyScheme(web));
    EXPECT_EQ(Utf8(scheme), "http");
    // Resolving against /dir/page.html, ".." climbs from /dir/ to the root, and the base query is
    // not kept.
    Ref<CFURLRef> relative(CFURLCreateWithString(nullptr, CFSTR("../other.html"), web));
    EXPECT_EQ(Utf8(CFURLGetString(relative)), "http://example.com/other.html");
    // Percent escapes in a file URL decode as UTF-8 in the path.
    Ref<CFURLRef> file(CFURLCreateWithString(nullptr, CFSTR("file:///Users/x/caf%C3%A9.txt"), nullptr));
    Ref<CFStringRef> path(CFURLCopyFileSystemPath(file, kCFURLPOSIXPathStyle));
    EXPECT_EQ(Utf8(path), "/Users/x/caf\xC3\xA9.txt");
    EXPECT_TRUE(CFEqual(web, Ref<CFURLRef>(CFURLCreateWithString(nullptr, CFSTR("http://example.com/dir/page.html?x=1"), nullptr)).get()));
}

TEST(CFPath, ComponentsAndBack) {
    const struct {
        const char* path;
        const char* components;  // joined by '|'
        const char* rebuilt;
    } cases[] = {
        {"/Volumes/Disc/Installer.app", "/|Volumes|Disc|Installer.app", "/Volumes/Disc/Installer.app"},
        {"//Volumes///Disc/", "/|Volumes|Disc|/", "/Volumes/Disc"},
        {"a/b", "a|b", "a/b"},
        {"/", "/", "/"},
        {"", "", ""},
    };
    for (auto& c : cases) {
        Ref<CFStringRef> path(Str(c.path));
        Ref<CFArrayRef> parts(CFPathCopyComponents(path));
        Ref<CFStringRef> joined(CFStringCreateByCombiningStrings(nullptr, parts, CFSTR("|")));
        EXPECT_EQ(Utf8(joined), c.components) << c.path;
        Ref<CFStringRef> rebuilt(CFPathCreateWithComponents(parts));
        EXPECT_EQ(Utf8(rebuilt), c.rebuilt) << c.path;
    }
}

// With TBX_USER set to tester, "~" becomes /Users/tester and "~bob" becomes /Users/bob. A tilde
// that is not at the start stays as it is.
TEST(CFPath, TildeExpandsToTheHomeInsideTheRoot) {
    ::setenv("TBX_USER", "tester", 1);
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"~", "/Users/tester"},
                 {"~/Volumes/Disc", "/Users/tester/Volumes/Disc"},
                 {"~bob/x", "/Users/bob/x"},
                 {"/a/~b", "/a/~b"}};
    for (auto& c : cases) {
        Ref<CFStringRef> in(Str(c.in));
        Ref<CFStringRef> out(CFPathCreateByExpandingTilde(in));
        EXPECT_EQ(Utf8(out), c.out);
    }
}

class CFFileManagerTest : public RootTest {};

TEST_F(CFFileManagerTest, ListsAFolderAndReadsSizesWithoutFollowingLinks) {
    // The folder holds a 5-byte file, an empty file and a link whose target text is "big".
    WriteFile(Host("/Volumes/D/big"), "12345");
    WriteFile(Host("/Volumes/D/empty"), "");
    fs::create_symlink("big", Host("/Volumes/D/link"));
    Ref<CFArrayRef> names(CFFileManagerCopyDirectoryContents(CFSTR("/Volumes/D")));
    ASSERT_NE(names.get(), nullptr);
    // The link counts as one entry, giving three names.
    EXPECT_EQ(CFArrayGetCount(names), 3);
    EXPECT_TRUE(CFArrayContainsValue(names, CFRangeMake(0, 3), CFSTR("empty")));
    EXPECT_EQ(CFFileManagerCopyDirectoryContents(CFSTR("/Volumes/none")), nullptr);

    // Returns kCFFileSize, or -1 when no attributes come back. traverse chooses between the link's
    // target and the link itself.
    auto size = [](CFStringRef path, bool traverse) -> SInt64 {
        Ref<CFDictionaryRef> attributes(CFFileManagerCopyAttributes(path, traverse));
        if (!attributes.get()) return -1;
        SInt64 n = -1;
        CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(attributes, kCFFileSize)), kCFNumberSInt64Type, &n);
        return n;
    };
    EXPECT_EQ(size(CFSTR("/Volumes/D/big"), false), 5);
    EXPECT_EQ(size(CFSTR("/Volumes/D/empty"), false), 0);
    EXPECT_EQ(size(CFSTR("/Volumes/D/link"), true), 5);
    EXPECT_EQ(size(CFSTR("/Volumes/D/link"), false), 3);  // the link itself: its target text "big"
    Ref<CFDictionaryRef> linkAttributes(CFFileManagerCopyAttributes(CFSTR("/Volumes/D/link"), false));
    EXPECT_TRUE(CFEqual(CFDictionaryGetValue(linkAttributes, kCFFileType), kCFFileTypeSymbolicLink));
    // a link out of the root is not followed
    fs::create_symlink("/etc/passwd", Host("/Volumes/D/escape"));
    // The link points outside the root, so following it gives no attributes and the lambda returns
    // -1.
    EXPECT_EQ(size(CFSTR("/Volumes/D/escape"), true), -1);
}
