// Icon Services: owner counts of the shared references, the icon an item gets by its kind, drawing.
#include <toolbox/files.h>
#include <toolbox/folders.h>
#include <toolbox/icons.h>
#include <toolbox/quickdraw.h>
#include <toolbox/root.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

class IconsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX in place, so the pattern needs a writable buffer;
        // afterwards it holds the path of the directory just made.
        std::string pattern = (fs::temp_directory_path() / "velkora-icons-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        // Overwrites any inherited value so that every test runs as "tester", which the
        // Users/tester paths in the cases depend on.
        setenv("TBX_USER", "tester", 1);
        TbxSetRootDir(root_);
    }
    void TearDown() override {
        // TearDown runs after each test body, so a nonzero count here points at the test that kept
        // a reference without releasing it.
        EXPECT_EQ(TbxLiveIconRefCount(), 0u) << "a test left icon references behind";
        TbxSetRootDir("");
        fs::remove_all(root_);
    }
    // Resolves the Mac path, reads the catalog information Icon Services asks for, and requests
    // that item's icon; the caller owns the returned reference and must release it, and it stays
    // nullptr unless the call fills it.
    IconRef IconOf(const std::string& macPath) {
        FSRef ref;
        EXPECT_EQ(TbxFSRefFromMacPath(macPath, &ref), noErr) << macPath;
        FSCatalogInfo info;
        HFSUniStr255 name;
        EXPECT_EQ(FSGetCatalogInfo(&ref, kIconServicesCatalogInfoMask, &info, &name, nullptr, nullptr), noErr);
        IconRef icon = nullptr;
        EXPECT_EQ(GetIconRefFromFileInfo(&ref, name.length, name.unicode, kIconServicesCatalogInfoMask, &info,
                                         kIconServicesNormalUsageFlag, &icon, nullptr),
                  noErr);
        return icon;
    }
    fs::path root_;
};

// Two requests for the same icon type under different creators share one reference, whose owner
// count is the number of gets not yet released.
TEST_F(IconsTest, OneReferencePerIconCountedByOwners) {
    IconRef first = nullptr, second = nullptr;
    ASSERT_EQ(GetIconRef(kOnSystemDisk, kSystemIconsCreator, kGenericFolderIcon, &first), noErr);
    ASSERT_EQ(GetIconRef(kOnSystemDisk, 'PCxp', kGenericFolderIcon, &second), noErr);
    EXPECT_EQ(first, second);
    UInt16 owners = 0;
    ASSERT_EQ(GetIconRefOwners(first, &owners), noErr);
    EXPECT_EQ(owners, 2);
    // After the first release the shared reference stays alive with one owner left.
    EXPECT_EQ(ReleaseIconRef(first), noErr);
    EXPECT_EQ(TbxLiveIconRefCount(), 1u);
    EXPECT_EQ(ReleaseIconRef(second), noErr);
    EXPECT_EQ(TbxLiveIconRefCount(), 0u);
    // A release too many is refused and counted, never touches freed memory.
    size_t refused = TbxRefusedIconRefCount();
    EXPECT_EQ(ReleaseIconRef(first), invalidIconRefErr);
    EXPECT_EQ(TbxRefusedIconRefCount(), refused + 1);
    // A null output pointer is refused with paramErr.
    EXPECT_EQ(GetIconRef(kOnSystemDisk, 'macs', 'fldr', nullptr), paramErr);
    IconRef none = nullptr;
    // A volume number other than kOnSystemDisk is refused with nsvErr.
    EXPECT_EQ(GetIconRef(7, 'macs', 'fldr', &none), nsvErr);
}

TEST_F(IconsTest, ItemsGetTheIconOfTheirKind) {
    fs::create_directories(root_ / "Applications/Tool.app/Contents");
    fs::create_directories(root_ / "Library/Extensions/Driver.kext");
    fs::create_directories(root_ / "Users/tester/Documents");
    std::ofstream(root_ / "Users/tester/Documents/notes.txt") << "x";
    std::ofstream(root_ / "Users/tester/Documents/Program") << "x";
    FSRef program;
    ASSERT_EQ(TbxFSRefFromMacPath("/Users/tester/Documents/Program", &program), noErr);
    // Zeroed first so that only the four bytes copied below are set; they land at the start of
    // finderInfo in host byte order.
    FSCatalogInfo info{};
    OSType application = 'APPL';
    std::memcpy(info.finderInfo, &application, 4);
    ASSERT_EQ(FSSetCatalogInfo(&program, kFSCatInfoFinderInfo, &info), noErr);

    struct Case {
        const char* path;
        OSType icon;
    };
    // Program has no extension yet expects the application icon because of the 'APPL' type written
    // above.
    const Case cases[] = {{"/Applications/Tool.app", kGenericApplicationIcon},
                          {"/Library/Extensions/Driver.kext", kGenericKernelExtensionIcon},
                          {"/Users/tester/Documents", kGenericFolderIcon},
                          {"/Users/tester/Documents/notes.txt", kGenericDocumentIcon},
                          {"/Users/tester/Documents/Program", kGenericApplicationIcon}};
    for (const Case& c : cases) {
        IconRef icon = IconOf(c.path);
        EXPECT_EQ(TbxIconRefType(icon), c.icon) << c.path;
        // Each icon is released inside the loop so that the live count is zero by TearDown.
        EXPECT_EQ(ReleaseIconRef(icon), noErr);
    }
    // Without the node flags and Finder information the kind cannot be told.
    FSRef ref;
    ASSERT_EQ(TbxFSRefFromMacPath("/Applications/Tool.app", &ref), noErr);
    IconRef icon = nullptr;
    EXPECT_EQ(GetIconRefFromFileInfo(&ref, 0, nullptr, kFSCatInfoNodeFlags, &info, 0, &icon, nullptr), paramErr);
    // Nothing was handed out, so there is nothing to release.
    EXPECT_EQ(icon, nullptr);
}

TEST_F(IconsTest, PlotIconRefDrawsInsideTheSquareOnly) {
    GWorldPtr world = nullptr;
    // Top, left, bottom, right: 64 rows high, 96 columns wide.
    Rect bounds{0, 0, 64, 96};
    // Thirty-two bits per pixel, so each pixel can be read below as one UInt32.
    ASSERT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), noErr);
    CGrafPtr savedPort;
    GDHandle savedDevice;
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(world, nullptr);
    // The whole rectangle starts white, which is what the margins are compared against.
    EraseRect(&bounds);
    IconRef icon = nullptr;
    ASSERT_EQ(GetIconRef(kOnSystemDisk, 'PCxp', 'APPL', &icon), noErr);
    EXPECT_EQ(PlotIconRef(&bounds, kAlignNone, kTransformNone, kIconServicesNormalUsageFlag, icon), noErr);
    SetGWorld(savedPort, savedDevice);
    PixMapHandle pixels = GetGWorldPixMap(world);
    // Reads pixel (h, v) at base plus v times rowBytes and keeps its low 24 bits; the checks treat
    // the low byte as blue and bits 16 to 23 as red.
    auto at = [&](int h, int v) {
        auto* row = reinterpret_cast<UInt32*>(GetPixBaseAddr(pixels) + v * GetPixRowBytes(pixels));
        return row[h] & 0xFFFFFF;
    };
    // The 64 x 64 square is centred in the 96-wide rectangle: the application tile is blue at its middle's edge,
    // the margins stay white.
    EXPECT_NE(at(48, 10), 0xFFFFFFu);
    EXPECT_GT(at(48, 10) & 0xFF, (at(48, 10) >> 16) & 0xFF) << std::hex << at(48, 10);
    // The square spans columns 16 to 80, since (96 - 64) / 2 = 16, so columns 5 and 90 lie in the
    // margins.
    EXPECT_EQ(at(5, 32), 0xFFFFFFu);
    EXPECT_EQ(at(90, 32), 0xFFFFFFu);
    EXPECT_EQ(ReleaseIconRef(icon), noErr);
    DisposeGWorld(world);
}
