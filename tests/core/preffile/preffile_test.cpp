// The keymap preference file: found by type and creator in the user's Preferences folder, created under the
// application's base name (with a suffix when the name is taken), kept open as the current resource file and
// written to disk when closed.
#include "core/preffile.h"
#include "core/preffile_ops.h"
#include "support/world.h"

#include <toolbox/files.h>
#include <toolbox/folders.h>

#include <sys/xattr.h>

#include <algorithm>
#include <vector>

namespace fs = std::filesystem;
using testworld::P;

namespace {

// The Preferences folder as the program sees it; Host maps it into the test's root directory.
const std::string kPrefs = "/Users/tester/Library/Preferences";

class PreffileTest : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        OpenApplicationResources(VELKORA_TEST_APPLICATION_RSRC);
    }

    // A file in the Preferences folder with the given Finder type, creator and flags.
    void MakeFile(const std::string& name, OSType type, OSType creator, UInt16 flags = 0) {
        fs::create_directories(Host(kPrefs));
        fs::path path = Host(kPrefs + "/" + name);
        std::ofstream(path) << "x";
        // The 32-byte Finder information holds the type big-endian in bytes 0–3, the creator in
        // bytes 4–7 and the flags in bytes 8–9; 'pref', for instance, becomes the bytes p, r, e,
        // f.
        UInt8 info[32] = {};
        for (int i = 0; i < 4; i++) {
            info[i] = UInt8(type >> (24 - 8 * i));
            info[4 + i] = UInt8(creator >> (24 - 8 * i));
        }
        info[8] = UInt8(flags >> 8);
        info[9] = UInt8(flags);
        ASSERT_EQ(TbxWriteFinderInfo(path, info), noErr);
    }

    std::string PathOf(const FSRef& ref) {
        std::string path;
        EXPECT_EQ(TbxFSRefMacPath(&ref, path), noErr);
        return path;
    }
};

// The two variants report a null output with different codes.
TEST_F(PreffileTest, NullOutputIsRefused) {
#if VELKORA_VARIANT_AGENT
    EXPECT_EQ(_722Get_Preffile('PCxp', 'pref', nullptr), 722020);
#else
    EXPECT_EQ(_722Get_Preffile('PCxp', 'pref', nullptr), 722018);
    EXPECT_EQ(Create_Preffile('PCxp', 'pref', nullptr), 92075);
#endif
}

TEST_F(PreffileTest, FoundByTypeAndCreatorWhateverItsName) {
    // The right creator with the wrong type does not match.
    MakeFile("Other", 'TEXT', 'PCxp');
    MakeFile("Renamed by the user", 'pref', 'PCxp');
    FSRef ref;
    ASSERT_EQ(_722Get_Preffile('PCxp', 'pref', &ref), 0);
    EXPECT_EQ(PathOf(ref), kPrefs + "/Renamed by the user");
}

TEST_F(PreffileTest, AliasesAreSkipped) {
    MakeFile("Alias to preferences", 'pref', 'PCxp', kIsAlias);
    FSRef ref;
    // A file flagged as an alias is skipped, so nothing is found; a file flagged invisible is
    // still accepted.
    EXPECT_EQ(_722Get_Preffile('PCxp', 'pref', &ref), errFSNoMoreItems);
    MakeFile("Real preferences", 'pref', 'PCxp', kIsInvisible);
    ASSERT_EQ(_722Get_Preffile('PCxp', 'pref', &ref), 0);
    EXPECT_EQ(PathOf(ref), kPrefs + "/Real preferences");
}

TEST_F(PreffileTest, AWritersLeftoverTemporaryFileIsNeverFound) {
    // a writer killed between giving its temporary file the Finder information and the rename leaves this
    MakeFile(".~rsrc-Velkora Preferences-Ab12Cd", 'pref', 'PCxp');
    FSRef ref;
    EXPECT_EQ(_722Get_Preffile('PCxp', 'pref', &ref), errFSNoMoreItems);
}

TEST_F(PreffileTest, MissingFolderIsCreatedAndNothingFound) {
    FSRef ref;
    // The search creates the missing folder even though it then finds nothing.
    EXPECT_EQ(_722Get_Preffile('PCxp', 'pref', &ref), errFSNoMoreItems);
    EXPECT_TRUE(fs::is_directory(Host(kPrefs)));
}

#if VELKORA_VARIANT_EDITOR

class PreffileOpsTest : public PreffileTest {
protected:
    void TearDown() override {
        // Cleared so the next test does not start with a stale reference number.
        g_preffile_refnum = 0;
        PreffileTest::TearDown();
    }
    std::vector<std::string> PrefsFolder() {
        std::vector<std::string> names;
        for (auto& entry : fs::directory_iterator(Host(kPrefs))) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(PreffileOpsTest, OpenCreatesTheFileWithItsFinderInfoAndMakesItCurrent) {
    ASSERT_EQ(Open_Preffile(), 0);
    EXPECT_NE(g_preffile_refnum, 0);
    EXPECT_EQ(CurResFile(), g_preffile_refnum);
    EXPECT_EQ(PrefsFolder(), std::vector<std::string>{"Velkora Preferences"});

    char info[32] = {};
    // The Finder information on disk starts with the type and then the creator, giving "prefPCxp".
    ASSERT_EQ(getxattr(Host(kPrefs + "/Velkora Preferences").c_str(), "user.com.apple.FinderInfo", info, 32), 32);
    EXPECT_EQ(std::string(info, 8), "prefPCxp");

    // the application's resources still answer behind the open file
    Str255 header;
    GetIndString(header, 130, 2);
    EXPECT_EQ(testworld::Text(header), "An error occurred.");
}

TEST_F(PreffileOpsTest, SecondOpenIsRefusedAndLeavesTheFileOpen) {
    ASSERT_EQ(Open_Preffile(), 0);
    SInt16 first = g_preffile_refnum;
    // A second open returns 92018, keeps the reference number and creates no second file.
    EXPECT_EQ(Open_Preffile(), 92018);
    EXPECT_EQ(g_preffile_refnum, first);
    EXPECT_EQ(PrefsFolder().size(), 1u);
}

TEST_F(PreffileOpsTest, OpenFindsTheRenamedFileInsteadOfCreatingAnother) {
    FSRef made;
    // The file is created and then renamed; Open still finds it by type and creator.
    ASSERT_EQ(Create_Preffile('PCxp', 'pref', &made), 0);
    fs::rename(Host(kPrefs + "/Velkora Preferences"), Host(kPrefs + "/Kept"));
    ASSERT_EQ(Open_Preffile(), 0);
    EXPECT_EQ(PrefsFolder(), std::vector<std::string>{"Kept"});
}

TEST_F(PreffileOpsTest, TakenNamesGetTheSuffixesOneToV) {
    MakeFile("Velkora Preferences", 'TEXT', 'ttxt');
    FSRef ref;
    ASSERT_EQ(Create_Preffile('PCxp', 'pref', &ref), 0);
    EXPECT_EQ(PathOf(ref), kPrefs + "/Velkora Preferences1");

    for (char c = '1'; c <= 'U'; c++) MakeFile(std::string("Velkora Preferences") + c, 'TEXT', 'ttxt');
    ASSERT_EQ(Create_Preffile('PCxp', 'pref', &ref), 0);
    EXPECT_EQ(PathOf(ref), kPrefs + "/Velkora PreferencesV");

    // With every suffix taken, the create fails with 92116.
    EXPECT_EQ(Create_Preffile('PCxp', 'pref', &ref), 92116);
    // 39 names: the base name, the 37 from '1' to 'U', and 'V'. The failed create added none.
    EXPECT_EQ(PrefsFolder().size(), 39u);
}

TEST_F(PreffileOpsTest, LongBaseNameGetsItsLastByteReplaced) {
    // a resource file opened above the application's supplies another base name
    std::string base(200, 'n');
    OpenScratchResFile("names.rsrc");
    AddStringList(130, {base});

    MakeFile(base, 'TEXT', 'ttxt');
    FSRef ref;
    ASSERT_EQ(Create_Preffile('PCxp', 'pref', &ref), 0);
    // With a 200-byte base, the suffix replaces the last byte instead of being appended, so the
    // name stays 200 bytes long.
    EXPECT_EQ(PathOf(ref), kPrefs + "/" + std::string(199, 'n') + "1");
}

TEST_F(PreffileOpsTest, StoredResourcesReachTheDiskOnApplyAndOnClose) {
    // With no file open, Apply returns 92053.
    EXPECT_EQ(Apply_Preffile(), 92053);
    ASSERT_EQ(Open_Preffile(), 0);
    fs::path file = Host(kPrefs + "/Velkora Preferences");

    Handle table = NewHandleClear(256);
    (*table)[0x39] = 0x37;
    AddResource(table, 'KcoD', 101, P("").s);
    ASSERT_EQ(ResError(), noErr);
    // Apply writes to disk and leaves the file open.
    ASSERT_EQ(Apply_Preffile(), 0);
    TbxResourceImage onDisk;
    ASSERT_EQ(TbxReadResourceImageFile(file, onDisk), noErr);
    ASSERT_EQ(onDisk.resources.size(), 1u);
    EXPECT_EQ(onDisk.resources[0].type, ResType('KcoD'));
    EXPECT_EQ(onDisk.resources[0].data[0x39], 0x37);

    // Added but not applied, so only Close puts it on disk; that is why two resources are then
    // read back.
    Handle settings = NewHandleClear(16);
    AddResource(settings, 'DSsw', 128, P("").s);
    EXPECT_EQ(Close_Preffile(), 0);
    EXPECT_EQ(g_preffile_refnum, 0);
    ASSERT_EQ(TbxReadResourceImageFile(file, onDisk), noErr);
    EXPECT_EQ(onDisk.resources.size(), 2u);
    EXPECT_EQ(Close_Preffile(), 0) << "not open: nothing to do";
}

TEST_F(PreffileOpsTest, BaseNamesUpToTheLongestLegalNameAreCreated) {
    // Base names up to the longest a file can have: created under that name, written, closed, read back.
    for (size_t length : {247u, 250u, 255u}) {
        // Each base name is not taken, so it is used without a suffix; the file is removed so the
        // next length starts from an empty folder.
        std::string base(length, 'n');
        OpenScratchResFile(("names" + std::to_string(length) + ".rsrc").c_str());
        AddStringList(130, {base});
        FSRef ref;
        ASSERT_EQ(Create_Preffile('PCxp', 'pref', &ref), 0) << length;
        EXPECT_EQ(PathOf(ref), kPrefs + "/" + base);
        fs::remove(Host(kPrefs + "/" + base));
    }
}

TEST_F(PreffileOpsTest, APreffileRenamedTo250BytesKeepsItsWrites) {
    FSRef made;
    ASSERT_EQ(Create_Preffile('PCxp', 'pref', &made), 0);
    const std::string renamed(250, 'r');
    // A 250-byte name, which the write must handle when it replaces the file.
    fs::rename(Host(kPrefs + "/Velkora Preferences"), Host(kPrefs + "/" + renamed));
    ASSERT_EQ(Open_Preffile(), 0);
    Handle table = NewHandleClear(256);
    (*table)[0x39] = 0x37;
    AddResource(table, 'KcoD', 101, P("").s);
    ASSERT_EQ(Close_Preffile(), 0);
    TbxResourceImage onDisk;
    ASSERT_EQ(TbxReadResourceImageFile(Host(kPrefs + "/" + renamed), onDisk), noErr);
    ASSERT_EQ(onDisk.resources.size(), 1u);
    EXPECT_EQ(onDisk.resources[0].data[0x39], 0x37);
    EXPECT_EQ(PrefsFolder(), std::vector<std::string>{renamed}) << "no temporary left behind";
}

TEST_F(PreffileOpsTest, AWriteThatCannotReachTheDiskIsReportedAndCanBeRetried) {
    ASSERT_EQ(Open_Preffile(), 0);
    Handle table = NewHandleClear(256);
    AddResource(table, 'KcoD', 101, P("").s);
    // The folder is gone: the new file cannot be put in its place.
    const fs::path folder = Host(kPrefs), aside = Host("/Users/tester/Library/Aside");
    fs::rename(folder, aside);
    // Apply and Close each return their own code and record the file-system status (fnfErr) in
    // g_errornum[0].
    EXPECT_EQ(Apply_Preffile(), 92057);
    EXPECT_EQ(g_errornum[0], fnfErr);
    EXPECT_EQ(Close_Preffile(), 92064);
    EXPECT_EQ(g_errornum[0], fnfErr);
    EXPECT_NE(g_preffile_refnum, 0) << "a failed close leaves the file open with its changes";

    // With the folder back in place, retrying Close writes the resource that was kept in memory.
    fs::rename(aside, folder);
    EXPECT_EQ(Close_Preffile(), 0);
    EXPECT_EQ(g_preffile_refnum, 0);
    TbxResourceImage onDisk;
    ASSERT_EQ(TbxReadResourceImageFile(Host(kPrefs + "/Velkora Preferences"), onDisk), noErr);
    EXPECT_EQ(onDisk.resources.size(), 1u);
}

#endif

}  // namespace
