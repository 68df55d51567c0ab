// Launch Services item flags and display names.
#include "cf_test_support.h"

#include <toolbox/files.h>
#include <toolbox/launch_services.h>

using namespace cftest;

class LaunchServicesTest : public RootTest {
protected:
    // Asks only for the basic flags of a POSIX path inside the root. A failing status yields flags
    // 0, and the status is passed out when a pointer is given.
    LSItemInfoFlags Flags(const std::string& macPath, OSStatus* status = nullptr) {
        Ref<CFStringRef> path(Str(macPath));
        Ref<CFURLRef> url(CFURLCreateWithFileSystemPath(nullptr, path, kCFURLPOSIXPathStyle, false));
        LSItemInfoRecord info;
        OSStatus err = LSCopyItemInfoForURL(url, kLSRequestBasicFlagsOnly, &info);
        if (status) *status = err;
        return err == noErr ? info.flags : 0;
    }
    // Writes a 32-byte Finder info that is zero except for the flags, stored big-endian in bytes 8
    // and 9 after the type and creator.
    void SetFinderFlags(const std::string& macPath, UInt16 flags) {
        UInt8 info[32] = {};
        info[8] = UInt8(flags >> 8);
        info[9] = UInt8(flags);
        ASSERT_EQ(TbxWriteFinderInfo(Host(macPath), info), noErr);
    }
};

TEST_F(LaunchServicesTest, BasicFlagsOfEachKindOfItem) {
    // The files are empty. .hidden is invisible by its leading dot, flagged and alias get Finder
    // flags, Installer.app holds Contents/Info.plist, and link is a symlink to 2.1.
    WriteFile(Host("/Volumes/D/2.1"), "");
    WriteFile(Host("/Volumes/D/.hidden"), "");
    WriteFile(Host("/Volumes/D/flagged"), "");
    WriteFile(Host("/Volumes/D/alias"), "");
    WriteFile(Host("/Volumes/D/Installer.app/Contents/Info.plist"), "<plist><dict/></plist>");
    fs::create_directories(Host("/Volumes/D/Folder"));
    fs::create_symlink("2.1", Host("/Volumes/D/link"));
    SetFinderFlags("/Volumes/D/flagged", kIsInvisible);
    SetFinderFlags("/Volumes/D/alias", kIsAlias);
    const struct {
        const char* path;
        LSItemInfoFlags set;
        LSItemInfoFlags clear;
    } cases[] = {
        {"/Volumes/D/2.1", kLSItemInfoIsPlainFile, kLSItemInfoIsInvisible | kLSItemInfoIsAliasFile | kLSItemInfoIsContainer},
        {"/Volumes/D/.hidden", kLSItemInfoIsPlainFile | kLSItemInfoIsInvisible, kLSItemInfoIsAliasFile},
        {"/Volumes/D/flagged", kLSItemInfoIsPlainFile | kLSItemInfoIsInvisible, kLSItemInfoIsAliasFile},
        {"/Volumes/D/alias", kLSItemInfoIsPlainFile | kLSItemInfoIsAliasFile, kLSItemInfoIsInvisible},
        {"/Volumes/D/link", kLSItemInfoIsAliasFile | kLSItemInfoIsSymlink, kLSItemInfoIsContainer},
        {"/Volumes/D/Folder", kLSItemInfoIsContainer, kLSItemInfoIsPlainFile | kLSItemInfoIsPackage},
        {"/Volumes/D/Installer.app",
         kLSItemInfoIsContainer | kLSItemInfoIsPackage | kLSItemInfoIsApplication, kLSItemInfoIsPlainFile},
        {"/Volumes/D", kLSItemInfoIsContainer | kLSItemInfoIsVolume, kLSItemInfoIsPackage},
    };
    // For each case, set lists bits that must be on and clear lists bits that must be off; other
    // bits are not checked.
    for (auto& c : cases) {
        // A symlink counts as an alias file and not as a container, and the folder holding the
        // items is reported as a volume.
        LSItemInfoFlags flags = Flags(c.path);
        EXPECT_EQ(flags & c.set, c.set) << c.path;
        EXPECT_EQ(flags & c.clear, 0u) << c.path;
    }
    // These three bit values are pinned by the test as well as the flag behaviour.
    EXPECT_EQ(kLSItemInfoIsPlainFile, 1u);
    EXPECT_EQ(kLSItemInfoIsAliasFile, 0x10u);
    EXPECT_EQ(kLSItemInfoIsInvisible, 0x40u);
    OSStatus status = noErr;
    // A path that does not exist in the root reports fnfErr.
    Flags("/Volumes/D/none", &status);
    EXPECT_EQ(status, fnfErr);
    Ref<CFURLRef> web(CFURLCreateWithString(nullptr, CFSTR("http://example.com/"), nullptr));
    LSItemInfoRecord info;
    // A URL that is not a file URL is refused with paramErr.
    EXPECT_EQ(LSCopyItemInfoForURL(web, kLSRequestBasicFlagsOnly, &info), paramErr);
}

// An application's name loses its .app extension, while a plain file keeps its extension.
TEST_F(LaunchServicesTest, DisplayNamesHideTheApplicationExtension) {
    fs::create_directories(Host("/Applications/Velkora Kestrane.app/Contents"));
    WriteFile(Host("/Users/tester/notes.txt"), "x");
    const struct {
        const char* path;
        const char* name;
    } cases[] = {{"/Applications/Velkora Kestrane.app", "Velkora Kestrane"}, {"/Users/tester/notes.txt", "notes.txt"}};
    for (auto& c : cases) {
        Ref<CFStringRef> path(Str(c.path));
        Ref<CFURLRef> url(CFURLCreateWithFileSystemPath(nullptr, path, kCFURLPOSIXPathStyle, false));
        CFStringRef name = nullptr;
        ASSERT_EQ(LSCopyDisplayNameForURL(url, &name), noErr) << c.path;
        EXPECT_EQ(Utf8(name), c.name);
        // The caller owns the returned name and must release it.
        CFRelease(name);
    }
}
