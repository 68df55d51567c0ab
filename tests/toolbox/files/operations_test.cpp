// Creating, deleting, moving and renaming items.
#include "temp_root.h"

namespace fs = std::filesystem;

namespace {

// Fixture with two empty folders, /A and /B. Its helpers convert UTF-8 names with U and call the
// Unicode create and rename functions, passing no catalog information.
class OperationsTest : public TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        makeFolder("/A");
        makeFolder("/B");
    }
    // made may be null when the test only needs the status.
    OSErr createFile(const std::string& folder, const std::string& name, FSRef* made = nullptr) {
        FSRef parent = ref(folder);
        std::vector<UniChar> u = U(name);
        return FSCreateFileUnicode(&parent, UniCharCount(u.size()), u.data(), kFSCatInfoNone, nullptr, made, nullptr);
    }
    OSErr createFolder(const std::string& folder, const std::string& name, FSRef* made = nullptr) {
        FSRef parent = ref(folder);
        std::vector<UniChar> u = U(name);
        return FSCreateDirectoryUnicode(&parent, UniCharCount(u.size()), u.data(), kFSCatInfoNone, nullptr, made,
                                        nullptr, nullptr);
    }
    // The encoding hint is kTextEncodingUnknown, and renamed may be null.
    OSErr rename(FSRef& item, const std::string& name, FSRef* renamed) {
        std::vector<UniChar> u = U(name);
        return FSRenameUnicode(&item, UniCharCount(u.size()), u.data(), kTextEncodingUnknown, renamed);
    }
};

TEST_F(OperationsTest, CreateRefusesTakenAndBadNames) {
    FSRef made;
    ASSERT_EQ(createFile("/A", "file", &made), noErr);
    EXPECT_TRUE(fs::is_regular_file(host("/A/file")));
    EXPECT_EQ(pathOf(made), "/A/file");
    // A taken name is refused whichever kind of item is being made.
    EXPECT_EQ(createFile("/A", "file"), dupFNErr);
    EXPECT_EQ(createFolder("/A", "file"), dupFNErr);
    ASSERT_EQ(createFile("/A", "x/y"), noErr);  // a Mac '/' is the host's ':'
    EXPECT_TRUE(fs::exists(host("/A/x:y")));
    // Refused names: an empty name, the two dot names, a name that would pass for a sidecar, and a
    // Mac ':', which has no host spelling because the host ':' already stands for a Mac '/'.
    for (const char* bad : {"", ".", "..", "._sidecar", "a:b"}) EXPECT_EQ(createFile("/A", bad), bdNamErr) << bad;
    FSRef file = ref("/A/file"), dummy;
    std::vector<UniChar> name = U("inside");
    // The parent is a file, so the create is refused.
    EXPECT_EQ(FSCreateFileUnicode(&file, UniCharCount(name.size()), name.data(), 0, nullptr, &dummy, nullptr),
              errFSNotAFolder);
    // Asking for Finder information but passing a null info gives paramErr rather than
    // errFSNotAFolder, so the argument check comes before the folder check.
    EXPECT_EQ(FSCreateFileUnicode(&file, UniCharCount(name.size()), name.data(), kFSCatInfoFinderInfo, nullptr,
                                  &dummy, nullptr),
              paramErr);
}

// Sidecars are forced so that the new file's information lives in a "._" file that could collide
// with one left over.
TEST_F(OperationsTest, CreateOverAnOrphanedSidecarDoesNotInheritItsInformation) {
    TbxSetFinderInfoSidecarsForced(true);
    // A sidecar left behind with no item; if the create reused it, its bytes would supply the new
    // file's Finder information.
    makeFile("/A/._old", std::string("\x00\x05\x16\x07\x00\x02\x00\x00", 8) + std::string(16, ' ') +
                             std::string("\x00\x01\x00\x00\x00\x09\x00\x00\x00\x26\x00\x00\x00\x20", 14) +
                             "prefPCxp" + std::string(24, '\0'));
    FSRef made;
    ASSERT_EQ(createFile("/A", "old", &made), noErr);
    FSCatalogInfo info{};
    ASSERT_EQ(FSGetCatalogInfo(&made, kFSCatInfoFinderInfo, &info, nullptr, nullptr, nullptr), noErr);
    // A creator of zero shows that the stale sidecar did not reach the new file.
    EXPECT_EQ(reinterpret_cast<FileInfo*>(info.finderInfo)->fileCreator, 0u);
}

TEST_F(OperationsTest, DeleteFilesAndEmptyFoldersOnly) {
    FSRef file, folder, inner;
    ASSERT_EQ(createFile("/A", "file", &file), noErr);
    ASSERT_EQ(createFolder("/A", "Folder", &folder), noErr);
    ASSERT_EQ(createFile("/A/Folder", "inner", &inner), noErr);
    // A folder with contents is busy and is left untouched.
    EXPECT_EQ(FSDeleteObject(&folder), fBsyErr);
    EXPECT_TRUE(fs::exists(host("/A/Folder/inner")));
    ASSERT_EQ(FSDeleteObject(&inner), noErr);
    // Only an orphaned sidecar remains, so the folder counts as empty for the delete that follows.
    makeFile("/A/Folder/._gone");  // only an orphaned sidecar left: the folder counts as empty
    ASSERT_EQ(FSDeleteObject(&folder), noErr);
    EXPECT_FALSE(fs::exists(host("/A/Folder")));
    ASSERT_EQ(FSDeleteObject(&file), noErr);
    EXPECT_FALSE(fs::exists(host("/A/file")));
    EXPECT_EQ(FSDeleteObject(&file), fnfErr);  // the ref names an item that is gone
    FSRef rootRef = ref("/");
    // The root can never be deleted, and it reports busy.
    EXPECT_EQ(FSDeleteObject(&rootRef), fBsyErr);
    EXPECT_TRUE(fs::exists(root_));
}

// A nonzero creator with sidecars forced makes the create write "._pref"; deleting the file must
// remove that sidecar too.
TEST_F(OperationsTest, DeleteTakesTheSidecarAlong) {
    TbxSetFinderInfoSidecarsForced(true);
    FSRef parent = ref("/A"), made;
    FSCatalogInfo info{};
    reinterpret_cast<FileInfo*>(info.finderInfo)->fileCreator = 'PCxp';
    std::vector<UniChar> name = U("pref");
    // 4 is the length of "pref" in UTF-16 units.
    ASSERT_EQ(FSCreateFileUnicode(&parent, 4, name.data(), kFSCatInfoFinderInfo, &info, &made, nullptr), noErr);
    ASSERT_TRUE(fs::exists(host("/A/._pref")));
    ASSERT_EQ(FSDeleteObject(&made), noErr);
    EXPECT_FALSE(fs::exists(host("/A/._pref")));
}

TEST_F(OperationsTest, MoveKeepsTheRefAndRefusesClobberingAndCycles) {
    FSRef file, a = ref("/A"), b = ref("/B"), moved;
    ASSERT_EQ(createFile("/A", "file", &file), noErr);
    ASSERT_EQ(FSMoveObject(&file, &b, &moved), noErr);
    EXPECT_TRUE(fs::exists(host("/B/file")));
    EXPECT_FALSE(fs::exists(host("/A/file")));
    // The original ref still names the item after the move and compares equal to the ref the move
    // returned.
    EXPECT_EQ(FSCompareFSRefs(&file, &moved), noErr);  // the same item
    EXPECT_EQ(pathOf(file), "/B/file");

    ASSERT_EQ(createFile("/A", "file"), noErr);
    FSRef second = ref("/A/file");
    // /B already has a "file", so the move is refused and the source stays in place.
    EXPECT_EQ(FSMoveObject(&second, &b, nullptr), dupFNErr);
    EXPECT_TRUE(fs::exists(host("/A/file")));

    FSRef sub;
    ASSERT_EQ(createFolder("/A", "Sub", &sub), noErr);
    // Moving a folder into its own subfolder, or into itself, would make a cycle and is refused; a
    // file as the destination gives errFSNotAFolder.
    EXPECT_EQ(FSMoveObject(&a, &sub, nullptr), badMovErr);
    EXPECT_EQ(FSMoveObject(&a, &a, nullptr), badMovErr);
    EXPECT_EQ(FSMoveObject(&sub, &second, nullptr), errFSNotAFolder);
}

// Moving a folder must keep its node id, so refs to items inside it follow along to the new place.
TEST_F(OperationsTest, MovingAFolderCarriesTheRefsInsideIt) {
    FSRef sub, inner, b = ref("/B");
    ASSERT_EQ(createFolder("/A", "Sub", &sub), noErr);
    ASSERT_EQ(createFile("/A/Sub", "inner", &inner), noErr);
    FSCatalogInfo before{}, after{};
    ASSERT_EQ(FSGetCatalogInfo(&sub, kFSCatInfoNodeID, &before, nullptr, nullptr, nullptr), noErr);
    ASSERT_EQ(FSMoveObject(&sub, &b, nullptr), noErr);
    EXPECT_EQ(pathOf(inner), "/B/Sub/inner");
    ASSERT_EQ(FSGetCatalogInfo(&inner, kFSCatInfoParentDirID, &after, nullptr, nullptr, nullptr), noErr);
    // The inner file's parent id after the move equals the folder's id taken before it, so the id
    // was kept.
    EXPECT_EQ(after.parentDirID, before.nodeID);
}

TEST_F(OperationsTest, RenameKeepsTheRefTheSidecarAndRefusesTakenNames) {
    TbxSetFinderInfoSidecarsForced(true);
    FSRef parent = ref("/A"), made, renamed;
    FSCatalogInfo info{};
    reinterpret_cast<FileInfo*>(info.finderInfo)->fileType = 'pref';
    std::vector<UniChar> name = U("old");
    // 3 is the length of "old" in UTF-16 units.
    ASSERT_EQ(FSCreateFileUnicode(&parent, 3, name.data(), kFSCatInfoFinderInfo, &info, &made, nullptr), noErr);
    ASSERT_EQ(rename(made, "new name", &renamed), noErr);
    EXPECT_EQ(pathOf(made), "/A/new name");
    EXPECT_EQ(FSCompareFSRefs(&made, &renamed), noErr);
    // The sidecar is renamed together with the item, so the type written at create time is still
    // read back afterwards.
    EXPECT_TRUE(fs::exists(host("/A/._new name")));
    EXPECT_FALSE(fs::exists(host("/A/._old")));
    FSCatalogInfo back{};
    ASSERT_EQ(FSGetCatalogInfo(&made, kFSCatInfoFinderInfo, &back, nullptr, nullptr, nullptr), noErr);
    EXPECT_EQ(reinterpret_cast<FileInfo*>(back.finderInfo)->fileType, OSType('pref'));

    ASSERT_EQ(createFile("/A", "other"), noErr);
    EXPECT_EQ(rename(made, "other", nullptr), dupFNErr);
    // The Mac '/' becomes a host ':', so "../escape" is stored in the same folder as "..:escape"
    // and climbs nowhere.
    EXPECT_EQ(rename(made, "../escape", nullptr), noErr);  // a Mac name with '/': stays in the folder
    EXPECT_TRUE(fs::exists(host("/A/..:escape")));
    EXPECT_EQ(rename(made, "..", nullptr), bdNamErr);
    // "new name" is free again after the previous rename, so renaming back succeeds.
    EXPECT_EQ(rename(made, "new name", nullptr), noErr);
}

}  // namespace
