// The Folder Manager: standard folders by domain and type, created on request.
#include "temp_root.h"

#include <toolbox/folders.h>

namespace fs = std::filesystem;

namespace {

// Adds nothing to the temporary-root fixture.
class FoldersTest : public TempRootTest {};

// Each case gives a domain, a folder type and the path expected inside the temporary root, with
// the user's home at /Users/tester. The last case passes the system volume's reference number
// where a domain goes.
TEST_F(FoldersTest, StandardFoldersByDomain) {
    struct Case {
        short domain;
        OSType type;
        const char* path;
    } cases[] = {
        {kUserDomain, kPreferencesFolderType, "/Users/tester/Library/Preferences"},
        {kLocalDomain, kPreferencesFolderType, "/Library/Preferences"},
        {kSystemDomain, kPreferencesFolderType, "/System/Library/Preferences"},
        {kOnSystemDisk, kPreferencesFolderType, "/Library/Preferences"},
        {kOnAppropriateDisk, kPreferencesFolderType, "/Library/Preferences"},
        {kLocalDomain, kApplicationsFolderType, "/Applications"},
        {kLocalDomain, kUtilitiesFolderType, "/Applications/Utilities"},
        {kSystemDomain, kKernelExtensionsFolderType, "/System/Library/Extensions"},
        {kLocalDomain, kKernelExtensionsFolderType, "/Library/Extensions"},
        {kSystemDomain, kReceiptsFolderType, "/Library/Receipts"},
        {kLocalDomain, kInstallerReceiptsFolderType, "/Library/Receipts"},
        {kUserDomain, kTrashFolderType, "/Users/tester/.Trash"},
        {kOnSystemDisk, kTrashFolderType, "/Users/tester/.Trash"},
        {kOnAppropriateDisk, kTrashFolderType, "/Users/tester/.Trash"},
        {kUserDomain, kDesktopFolderType, "/Users/tester/Desktop"},
        {kLocalDomain, kPreferencePanesFolderType, "/Library/PreferencePanes"},
        {kUserDomain, kPreferencePanesFolderType, "/Users/tester/Library/PreferencePanes"},
        {kSystemDomain, kPreferencePanesFolderType, "/System/Library/PreferencePanes"},
        {kLocalDomain, kApplicationSupportFolderType, "/Library/Application Support"},
        {kUserDomain, kApplicationSupportFolderType, "/Users/tester/Library/Application Support"},
        {kLocalDomain, kTemporaryFolderType, "/private/tmp"},
        {kLocalDomain, kUsersFolderType, "/Users"},
        {kUserDomain, kCurrentUserFolderType, "/Users/tester"},
        {kSystemDomain, kCoreServicesFolderType, "/System/Library/CoreServices"},
        {kTbxSystemVolumeRefNum, kDomainLibraryFolderType, "/Library"},
    };
    for (const Case& c : cases) {
        FSRef found;
        bool existed = fs::exists(host(c.path));  // an earlier case may have made it
        // Without creation the lookup succeeds only if the folder is already there, possibly made
        // by an earlier case sharing its path.
        EXPECT_EQ(FSFindFolder(c.domain, c.type, kDontCreateFolder, &found), existed ? noErr : fnfErr) << c.path;
        // With kCreateFolder the folder is made on disk, and the next lookup without creation then
        // finds it.
        ASSERT_EQ(FSFindFolder(c.domain, c.type, kCreateFolder, &found), noErr) << c.path;
        EXPECT_EQ(pathOf(found), c.path);
        EXPECT_TRUE(fs::is_directory(host(c.path))) << c.path;
        EXPECT_EQ(FSFindFolder(c.domain, c.type, kDontCreateFolder, &found), noErr) << c.path;
    }
}

TEST_F(FoldersTest, FoldersADomainDoesNotHaveAndUnknownVolumes) {
    FSRef found;
    // A folder type that a domain does not have gives fnfErr even when creation is asked for. The
    // same holds for a domain with no folders here and for an unknown type.
    EXPECT_EQ(FSFindFolder(kUserDomain, kKernelExtensionsFolderType, kCreateFolder, &found), fnfErr);
    EXPECT_EQ(FSFindFolder(kLocalDomain, kTrashFolderType, kCreateFolder, &found), fnfErr);
    EXPECT_EQ(FSFindFolder(kNetworkDomain, kPreferencesFolderType, kCreateFolder, &found), fnfErr);
    EXPECT_EQ(FSFindFolder(kLocalDomain, 'zzzz', kCreateFolder, &found), fnfErr);
    // A number that is neither a known domain nor a known volume gives nsvErr.
    EXPECT_EQ(FSFindFolder(12, kPreferencesFolderType, kCreateFolder, &found), nsvErr);
    EXPECT_EQ(FSFindFolder(kLocalDomain, kPreferencesFolderType, kCreateFolder, nullptr), paramErr);
    // The refused request created nothing on disk.
    EXPECT_FALSE(fs::exists(host("/Users/tester/Library/Extensions")));
}

TEST_F(FoldersTest, AFileInTheWayIsNotAFolder) {
    makeFile("/Library/Preferences");
    FSRef found;
    // With a regular file at the folder's path, neither lookup succeeds, and the file is left as
    // it was.
    EXPECT_NE(FSFindFolder(kLocalDomain, kPreferencesFolderType, kCreateFolder, &found), noErr);
    EXPECT_NE(FSFindFolder(kLocalDomain, kPreferencesFolderType, kDontCreateFolder, &found), noErr);
    EXPECT_TRUE(fs::is_regular_file(host("/Library/Preferences")));
}

TEST_F(FoldersTest, FindFolderGivesTheIdFSMakeFSSpecKnows) {
    short vRefNum = 0;
    SInt32 dirID = 0;
    ASSERT_EQ(FindFolder(kOnSystemDisk, kTrashFolderType, kCreateFolder, &vRefNum, &dirID), noErr);
    EXPECT_EQ(vRefNum, kTbxSystemVolumeRefNum);
    FSSpec trash;
    // A null name makes the spec name the directory itself, so its name is the folder's own.
    ASSERT_EQ(FSMakeFSSpec(vRefNum, dirID, nullptr, &trash), noErr);
    EXPECT_EQ(SpecName(trash), ".Trash");
    FSRef found;
    ASSERT_EQ(FSFindFolder(kUserDomain, kTrashFolderType, kDontCreateFolder, &found), noErr);
    FSCatalogInfo info{};
    ASSERT_EQ(FSGetCatalogInfo(&found, kFSCatInfoNodeID, &info, nullptr, nullptr, nullptr), noErr);
    // FindFolder's directory id equals the node id that FSFindFolder's result reports.
    EXPECT_EQ(SInt32(info.nodeID), dirID);
}

TEST_F(FoldersTest, LinkedFoldersAreFollowedInsideTheRoot) {
    makeFolder("/private/tmp");
    // A relative link that stays inside the root is followed, and the result is reported at its
    // real path /private/tmp.
    fs::create_directory_symlink("private/tmp", host("/tmp"));
    makeFolder("/Users/tester/Library");
    // From /Users/tester/Library, four steps up leave the root, so this link points outside it.
    fs::create_directory_symlink("../../../../outside", host("/Users/tester/Library/Preferences"));
    FSRef found;
    ASSERT_EQ(FSFindFolder(kLocalDomain, kTemporaryFolderType, kDontCreateFolder, &found), noErr);
    EXPECT_EQ(pathOf(found), "/private/tmp");
    // A link leading out of the root is refused with bdNamErr, and nothing is created at its
    // destination.
    EXPECT_EQ(FSFindFolder(kUserDomain, kPreferencesFolderType, kCreateFolder, &found), bdNamErr);
    EXPECT_FALSE(fs::exists(root_.parent_path() / "outside"));
}

}  // namespace
