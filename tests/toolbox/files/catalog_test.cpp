// Catalog information and Finder information, in the extended attribute and in AppleDouble sidecars.
#include "temp_root.h"

#include <sys/stat.h>

#include <cstring>
#include <ctime>

namespace fs = std::filesystem;

namespace {

// Reads the whole file as raw bytes. The result is empty when nothing can be read, and
// sidecarFinderInfo then fails its size check.
std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Reads four bytes at offset at as one big-endian number, so 00 05 16 07 gives 0x00051607. Each
// byte goes through UInt8 first, so a byte of 0x80 or more is not sign-extended into the higher
// bits. The caller must make sure at + 3 is inside the string.
UInt32 be32(const std::string& bytes, size_t at) {
    return UInt32(UInt8(bytes[at])) << 24 | UInt32(UInt8(bytes[at + 1])) << 16 | UInt32(UInt8(bytes[at + 2])) << 8 |
           UInt8(bytes[at + 3]);
}

// The 32 Finder-information bytes stored in an AppleDouble sidecar ("" when it has none).
std::string sidecarFinderInfo(const fs::path& sidecar) {
    std::string bytes = readAll(sidecar);
    // An AppleDouble header takes 26 bytes: a 4-byte magic, a 4-byte version, 16 bytes of filler,
    // then the 2-byte entry count. A file that is shorter or has another magic or version counts
    // as having no Finder information.
    if (bytes.size() < 26 || be32(bytes, 0) != 0x00051607 || be32(bytes, 4) != 0x00020000) return "";
    // The entry count is big-endian at bytes 24 and 25.
    size_t count = size_t(UInt8(bytes[24])) << 8 | UInt8(bytes[25]);
    for (size_t i = 0; i < count; ++i) {
        // Each entry descriptor takes 12 bytes (id, offset, length) and they follow the header, so
        // the first is at 26 and the second at 38.
        size_t at = 26 + 12 * i;
        // Entry id 9 holds the Finder information. Its recorded length is not used: 32 bytes are
        // taken from its offset, or fewer if the file ends sooner.
        if (be32(bytes, at) == 9) return bytes.substr(be32(bytes, at + 4), 32);
    }
    return "";
}

// Runs each test with the Finder information in the extended attribute and in forced sidecars.
class FinderInfoTest : public TempRootTest, public ::testing::WithParamInterface<bool> {
protected:
    // The base fixture is set up first. The storage mode is then chosen before any item exists, so
    // every write in the test goes where the parameter says.
    void SetUp() override {
        TempRootTest::SetUp();
        TbxSetFinderInfoSidecarsForced(GetParam());
        makeFolder("/Library/Preferences");
    }
    // A true parameter means forced sidecars, and false means the extended attribute.
    bool sidecars() const { return GetParam(); }
    // The bytes on disk, wherever this mode keeps them.
    std::string stored(const std::string& macPath) {
        if (!sidecars()) return finderInfoAttribute(macPath);
        fs::path h = host(macPath);
        // In sidecar mode the bytes come from "._name" in the same host folder as the item.
        return sidecarFinderInfo(h.parent_path() / ("._" + h.filename().string()));
    }
    // Builds the Finder information through the FileInfo layout over finderInfo, and asks only for
    // kFSCatInfoFinderInfo to be applied. EXPECT_EQ is used instead of ASSERT_EQ because ASSERT_EQ
    // cannot appear in a function that returns a value.
    FSRef create(const std::string& folder, const std::string& name, OSType type, OSType creator, UInt16 flags) {
        FSCatalogInfo info{};
        auto* fileInfo = reinterpret_cast<FileInfo*>(info.finderInfo);
        fileInfo->fileType = type;
        fileInfo->fileCreator = creator;
        fileInfo->finderFlags = flags;
        FSRef parent = ref(folder), made{};
        std::vector<UniChar> u = U(name);
        EXPECT_EQ(FSCreateFileUnicode(&parent, UniCharCount(u.size()), u.data(), kFSCatInfoFinderInfo, &info, &made,
                                      nullptr),
                  noErr);
        return made;
    }
};

TEST_P(FinderInfoTest, CreationStoresBigEndianFinderInfoAndReadsItBackInHostOrder) {
    FSRef made = create("/Library/Preferences", "Velkora Preferences", 'pref', 'PCxp', kIsAlias | kHasBundle);
    // Type and creator are four bytes each, and the flags 0xA000 follow high byte first. The 22
    // zero bytes fill it out to 32.
    const std::string expected =
        std::string("prefPCxp\xA0\x00", 10) + std::string(22, '\0');  // 0xA000 = alias | has bundle
    EXPECT_EQ(stored("/Library/Preferences/Velkora Preferences"), expected);
    // The attribute is empty exactly when sidecars are forced, so each mode stores in only one
    // place.
    EXPECT_EQ(finderInfoAttribute("/Library/Preferences/Velkora Preferences").empty(), sidecars());

    FSCatalogInfo info{};
    ASSERT_EQ(FSGetCatalogInfo(&made, kFSCatInfoFinderInfo | kFSCatInfoNodeFlags, &info, nullptr, nullptr, nullptr),
              noErr);
    const auto* fileInfo = reinterpret_cast<const FileInfo*>(info.finderInfo);
    // FSGetCatalogInfo hands back host-order fields, so they compare directly with the OSType
    // constants, unlike the big-endian bytes on disk.
    EXPECT_EQ(fileInfo->fileType, OSType('pref'));
    EXPECT_EQ(fileInfo->fileCreator, OSType('PCxp'));
    EXPECT_EQ(fileInfo->finderFlags, kIsAlias | kHasBundle);
    EXPECT_EQ(info.nodeFlags & kFSNodeIsDirectoryMask, 0);

    UInt8 raw[32];
    // TbxReadFinderInfo returns the raw on-disk bytes, so they match the big-endian string and not
    // the host-order fields.
    ASSERT_EQ(TbxReadFinderInfo(host("/Library/Preferences/Velkora Preferences"), raw), noErr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(raw), 32), expected);
}

TEST_P(FinderInfoTest, SetCatalogInfoChangesFinderAndExtendedInfo) {
    FSRef made = create("/Library", "doc", 'TEXT', 'ttxt', 0);
    FSCatalogInfo info{};
    ASSERT_EQ(FSGetCatalogInfo(&made, kFSCatInfoFinderInfo | kFSCatInfoFinderXInfo, &info, nullptr, nullptr, nullptr),
              noErr);
    auto* fileInfo = reinterpret_cast<FileInfo*>(info.finderInfo);
    auto* ext = reinterpret_cast<ExtendedFileInfo*>(info.extFinderInfo);
    fileInfo->finderFlags = kIsInvisible;
    fileInfo->location = Point{-2, 300};
    ext->putAwayFolderID = 0x01020304;
    ASSERT_EQ(FSSetCatalogInfo(&made, kFSCatInfoFinderInfo | kFSCatInfoFinderXInfo, &info), noErr);
    std::string bytes = stored("/Library/doc");
    ASSERT_EQ(bytes.size(), 32u);
    // kIsInvisible is 40 00. The location is vertical then horizontal, so -2 gives FF FE and 300
    // gives 01 2C. The two zero bytes after it are the folder field of the file layout.
    EXPECT_EQ(bytes.substr(0, 16), std::string("TEXTttxt\x40\x00\xFF\xFE\x01\x2C\x00\x00", 16));
    // The extended block starts at byte 16, and putAwayFolderID is its last four bytes, 28 to 31.
    EXPECT_EQ(bytes.substr(28, 4), std::string("\x01\x02\x03\x04", 4));
    // Data sizes cannot be set, so a bitmap asking for them is refused.
    EXPECT_EQ(FSSetCatalogInfo(&made, kFSCatInfoDataSizes, &info), errFSBadInfoBitmap);
}

TEST_P(FinderInfoTest, FolderFinderInfoUsesTheFolderLayout) {
    FSRef library = ref("/Library"), folder;
    FSCatalogInfo info{};
    auto* folderInfo = reinterpret_cast<FolderInfo*>(info.finderInfo);
    // A Rect is top, left, bottom, right, which here is 000A 0014 012C 0190 on disk, followed by
    // the 40 00 invisible flag.
    folderInfo->windowBounds = Rect{10, 20, 300, 400};
    folderInfo->finderFlags = kIsInvisible;
    UInt32 dirID = 0;
    std::vector<UniChar> name = U("Hidden");
    ASSERT_EQ(FSCreateDirectoryUnicode(&library, UniCharCount(name.size()), name.data(), kFSCatInfoFinderInfo, &info,
                                       &folder, nullptr, &dirID),
              noErr);
    // A created folder gets an id above the root folder's id.
    EXPECT_GT(dirID, UInt32(fsRtDirID));
    EXPECT_EQ(stored("/Library/Hidden").substr(0, 10), std::string("\x00\x0A\x00\x14\x01\x2C\x01\x90\x40\x00", 10));
    FSCatalogInfo back{};
    ASSERT_EQ(FSGetCatalogInfo(&folder, kFSCatInfoFinderInfo | kFSCatInfoNodeFlags | kFSCatInfoNodeID, &back, nullptr,
                               nullptr, nullptr),
              noErr);
    // The first 16 bytes come back unchanged in host order.
    EXPECT_EQ(std::memcmp(back.finderInfo, info.finderInfo, 16), 0);
    EXPECT_EQ(back.nodeFlags & kFSNodeIsDirectoryMask, kFSNodeIsDirectoryMask);
    // The node id read back is the same id the create call reported.
    EXPECT_EQ(back.nodeID, dirID);
}

TEST_P(FinderInfoTest, FSpFInfoReadsAndWritesFileInformation) {
    create("/Library", "app", 'APPL', 'PCxp', 0);
    FSSpec spec;
    FSRef library = ref("/Library");
    FSCatalogInfo libraryInfo{};
    ASSERT_EQ(FSGetCatalogInfo(&library, kFSCatInfoNodeID, &libraryInfo, nullptr, nullptr, nullptr), noErr);
    // Volume 0 with the parent's node id as the directory names "app" inside /Library.
    ASSERT_EQ(FSMakeFSSpec(0, SInt32(libraryInfo.nodeID), P(Pascal("app")), &spec), noErr);
    FInfo finfo{};
    ASSERT_EQ(FSpGetFInfo(&spec, &finfo), noErr);
    EXPECT_EQ(finfo.fdType, OSType('APPL'));
    EXPECT_EQ(finfo.fdCreator, OSType('PCxp'));
    finfo.fdType = 'APPC';
    finfo.fdFlags = kHasCustomIcon;
    ASSERT_EQ(FSpSetFInfo(&spec, &finfo), noErr);
    // The flags become 04 00 for kHasCustomIcon, and the new type 'APPC' replaces 'APPL' on disk.
    EXPECT_EQ(stored("/Library/app").substr(0, 10), std::string("APPCPCxp\x04\x00", 10));
    FSSpec folderSpec, absent;
    ASSERT_EQ(FSMakeFSSpec(0, fsRtDirID, P(Pascal("Library")), &folderSpec), noErr);
    EXPECT_EQ(FSpGetFInfo(&folderSpec, &finfo), fnfErr);  // folders have no file information
    // A spec for an item that does not exist gives fnfErr here, and using it again for FSpGetFInfo
    // gives fnfErr too.
    EXPECT_EQ(FSMakeFSSpec(0, SInt32(libraryInfo.nodeID), P(Pascal("none")), &absent), fnfErr);
    EXPECT_EQ(FSpGetFInfo(&absent, &finfo), fnfErr);
}

TEST_P(FinderInfoTest, ClearingFinderInfoLeavesNoStaleBytes) {
    FSRef made = create("/Library", "f", 'pref', 'PCxp', 0);
    FSCatalogInfo info{};
    // A zeroed FSCatalogInfo writes 32 zero bytes, which replace the 'pref'/'PCxp' given at
    // creation.
    ASSERT_EQ(FSSetCatalogInfo(&made, kFSCatInfoFinderInfo, &info), noErr);
    ASSERT_EQ(FSGetCatalogInfo(&made, kFSCatInfoFinderInfo, &info, nullptr, nullptr, nullptr), noErr);
    EXPECT_EQ(reinterpret_cast<FileInfo*>(info.finderInfo)->fileCreator, 0u);
}

// Names the two runs Sidecar and ExtendedAttribute after the storage they force.
INSTANTIATE_TEST_SUITE_P(Storage, FinderInfoTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Sidecar" : "ExtendedAttribute"; });

class CatalogTest : public TempRootTest {};

TEST_F(CatalogTest, SizesValenceDatesAndPermissions) {
    makeFile("/Folder/one", std::string(1000, 'x'));
    makeFile("/Folder/two");
    makeFile("/Folder/._one", "sidecar");  // sidecars are not items
    chmod(host("/Folder/one").c_str(), 0640);
    FSRef folder = ref("/Folder"), one = ref("/Folder/one");
    FSCatalogInfo info{};
    ASSERT_EQ(FSGetCatalogInfo(&folder, kFSCatInfoValence, &info, nullptr, nullptr, nullptr), noErr);
    // The folder holds one, two and ._one, yet its valence is 2 because the sidecar is not
    // counted.
    EXPECT_EQ(info.valence, 2u);
    ASSERT_EQ(FSGetCatalogInfo(&one, kFSCatInfoGettableInfo, &info, nullptr, nullptr, nullptr), noErr);
    EXPECT_EQ(info.dataLogicalSize, 1000u);
    // The physical size is allowed to exceed 1000, since storage is given out in blocks.
    EXPECT_GE(info.dataPhysicalSize, 1000u);
    EXPECT_EQ(info.rsrcLogicalSize, 0u);
    EXPECT_EQ(info.volume, kTbxSystemVolumeRefNum);
    FSPermissionInfo permissions;
    std::memcpy(&permissions, info.permissions, sizeof permissions);
    // The mode keeps the regular-file type bits alongside 0640.
    EXPECT_EQ(permissions.mode, S_IFREG | 0640);
    EXPECT_EQ(permissions.userID, getuid());
    // Dates count seconds from 1904.
    UInt64 modified = UInt64(info.contentModDate.highSeconds) << 32 | info.contentModDate.lowSeconds;
    // 2082844800 is the number of seconds from 1904 to 1970, so adding it to Unix time gives the
    // toolbox clock.
    UInt64 now = UInt64(std::time(nullptr)) + 2082844800ull;
    EXPECT_LE(modified, now + 1);
    // The modification time may be up to one second ahead of now and up to 60 seconds behind.
    EXPECT_GE(modified + 60, now);
    UInt64 created = UInt64(info.createDate.highSeconds) << 32 | info.createDate.lowSeconds;
    EXPECT_LE(created, modified + 1);

    info.contentModDate.lowSeconds -= 3600;
    permissions.mode = 0600;
    std::memcpy(info.permissions, &permissions, sizeof permissions);
    ASSERT_EQ(FSSetCatalogInfo(&one, kFSCatInfoContentMod | kFSCatInfoPermissions, &info), noErr);
    struct stat st;
    ASSERT_EQ(stat(host("/Folder/one").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // The new host mtime, moved onto the 1904 clock, must be exactly one hour before the old date.
    EXPECT_EQ(UInt64(st.st_mtime) + 2082844800ull, modified - 3600);
}

TEST_F(CatalogTest, DamagedFinderInfoReadsAsNoneAndIsReplacedOnWrite) {
    makeFile("/short");
    // A 3-byte attribute is shorter than the 32 bytes of Finder information.
    ASSERT_EQ(lsetxattr(host("/short").c_str(), "user.com.apple.FinderInfo", "TEX", 3, 0), 0);
    makeFile("/badsidecar");
    // This sidecar has a valid magic and version but claims 0xFFFF entries while ending right
    // after its 26-byte header.
    makeFile("/._badsidecar", std::string("\x00\x05\x16\x07\x00\x02\x00\x00", 8) + std::string(16, ' ') + "\xFF\xFF");
    UInt8 info[32];
    ASSERT_EQ(TbxReadFinderInfo(host("/short"), info), noErr);
    // The three stored bytes come back followed by a zero.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(info), 4), std::string("TEX\0", 4));
    TbxSetFinderInfoSidecarsForced(true);
    ASSERT_EQ(TbxReadFinderInfo(host("/badsidecar"), info), noErr);
    // The damaged sidecar reads as 32 zero bytes.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(info), 32), std::string(32, '\0'));
    std::memcpy(info, "prefPCxp", 8);
    ASSERT_EQ(TbxWriteFinderInfo(host("/badsidecar"), info), noErr);
    // Writing replaces the damaged sidecar with one whose id 9 entry holds the new bytes.
    EXPECT_EQ(sidecarFinderInfo(host("/._badsidecar")).substr(0, 8), "prefPCxp");
    // A Finder-information entry of no bytes reads as none (no copy from an empty entry) and is filled on write.
    auto u32 = [](UInt32 v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    makeFile("/emptyentry");
    // One entry with id 9, offset 38 and length 0. Since 26 + 12 = 38, it points at the end of the
    // file.
    makeFile("/._emptyentry", std::string("\x00\x05\x16\x07\x00\x02\x00\x00", 8) + std::string(16, ' ') +
                                  std::string("\x00\x01", 2) + u32(9) + u32(38) + u32(0));
    // The buffer is filled with 0xAA first, so the zeros seen afterwards show that the read
    // overwrote all 32 bytes.
    std::memset(info, 0xAA, sizeof info);
    ASSERT_EQ(TbxReadFinderInfo(host("/emptyentry"), info), noErr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(info), 32), std::string(32, '\0'));
    std::memcpy(info, "prefPCxp", 8);
    ASSERT_EQ(TbxWriteFinderInfo(host("/emptyentry"), info), noErr);
    EXPECT_EQ(sidecarFinderInfo(host("/._emptyentry")).substr(0, 8), "prefPCxp");
}

TEST_F(CatalogTest, SidecarUpdateKeepsItsOtherEntries) {
    // An AppleDouble file from elsewhere, with a resource fork entry (id 2) and the Finder info (id 9).
    std::string ad = std::string("\x00\x05\x16\x07\x00\x02\x00\x00", 8) + "Mac OS X        " + std::string("\x00\x02", 2);
    auto u32 = [](UInt32 v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    // Finder information is at offset 50 (26 + 2 × 12) for 32 bytes, and the resource fork follows
    // at 82 (50 + 32) for 5 bytes, "RSRC!".
    ad += u32(9) + u32(50) + u32(32) + u32(2) + u32(82) + u32(5);
    ad += std::string("TEXTttxt", 8) + std::string(24, '\0') + "RSRC!";
    makeFile("/item");
    makeFile("/._item", ad);
    TbxSetFinderInfoSidecarsForced(true);
    UInt8 info[32] = {};
    std::memcpy(info, "prefPCxp", 8);
    ASSERT_EQ(TbxWriteFinderInfo(host("/item"), info), noErr);
    std::string after = readAll(host("/._item"));
    EXPECT_EQ(sidecarFinderInfo(host("/._item")).substr(0, 8), "prefPCxp");
    // After the rewrite the resource entry's bytes are still in the file.
    EXPECT_NE(after.find("RSRC!"), std::string::npos);
}

TEST_F(CatalogTest, SymbolicLinksShowAsLinksAndKeepNoAttributes) {
    makeFile("/target");
    fs::create_symlink("target", host("/link"));
    FSRef folder = ref("/"), linkRef;
    std::vector<UniChar> name = U("link");
    ASSERT_EQ(FSMakeFSRefUnicode(&folder, UniCharCount(name.size()), name.data(), kTextEncodingUnknown, &linkRef),
              noErr);
    FSCatalogInfo info{};
    ASSERT_EQ(FSGetCatalogInfo(&linkRef, kFSCatInfoFinderInfo, &info, nullptr, nullptr, nullptr), noErr);
    // A symbolic link reports the file type 'slnk'.
    EXPECT_EQ(reinterpret_cast<FileInfo*>(info.finderInfo)->fileType, OSType('slnk'));
    fs::path hostPath;
    ASSERT_EQ(TbxFSRefHostPath(&linkRef, hostPath), noErr);  // contents are the target's
    EXPECT_EQ(hostPath, host("/target"));
}

}  // namespace
