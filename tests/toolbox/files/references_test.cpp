// Naming items: FSRefs, FSSpecs, paths, folder ids, and the volume's parameters.
#include "temp_root.h"

#include <toolbox/folders.h>

#include <cstring>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Fixture with a three-byte file at /Library/Preferences/prefs and a relative folder link
// /lib-link inside the root that points to Library.
class ReferencesTest : public TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        makeFile("/Library/Preferences/prefs", "abc");
        fs::create_directory_symlink("Library", host("/lib-link"));
    }
    // On failure the EXPECT reports the error and the zeroed info makes the result 0.
    UInt32 nodeID(const FSRef& r) {
        FSCatalogInfo info{};
        EXPECT_EQ(FSGetCatalogInfo(&r, kFSCatInfoNodeID, &info, nullptr, nullptr, nullptr), noErr);
        return info.nodeID;
    }
};

// The table covers the root, a folder, a file, a file reached through the link, missing items, and
// three paths refused as bad names: one that climbs above the root, a relative path, and a host
// absolute path.
TEST_F(ReferencesTest, PathsMakeRefsAndRefsGiveCanonicalPaths) {
    struct Case {
        std::string path;
        OSErr status;
        std::string canonical;
        bool folder;
    } cases[] = {
        {"/", noErr, "/", true},
        {"/Library/Preferences", noErr, "/Library/Preferences", true},
        {"/Library/Preferences/prefs", noErr, "/Library/Preferences/prefs", false},
        {"/lib-link/Preferences/prefs", noErr, "/Library/Preferences/prefs", false},  // links followed
        {"/Library/Preferences/missing", fnfErr, "", false},
        {"/Library/Missing/prefs", fnfErr, "", false},  // a missing folder on the way is a missing item too
        {"/Library/../..", bdNamErr, "", false},
        {"Library", bdNamErr, "", false},
        {root_.string() + "/Library", bdNamErr, "", false},
    };
    for (const Case& c : cases) {
        FSRef r;
        // Preset to the opposite of the expected answer so the call must write it.
        Boolean isDirectory = !c.folder;
        EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(c.path.c_str()), &r, &isDirectory), c.status)
            << c.path;
        if (c.status != noErr) continue;
        EXPECT_EQ(pathOf(r), c.canonical);
        EXPECT_EQ(bool(isDirectory), c.folder) << c.path;
        fs::path hostPath;
        // The host path is compared after lexical normalization, so it has to point at the
        // canonical item inside the root.
        EXPECT_EQ(TbxFSRefHostPath(&r, hostPath), noErr);
        EXPECT_EQ(hostPath.lexically_normal(), host(c.canonical).lexically_normal());
    }
    FSRef viaLink = ref("/lib-link/Preferences/prefs"), direct = ref("/Library/Preferences/prefs");
    // Because the link is followed, both paths lead to one item and the refs compare equal.
    EXPECT_EQ(FSCompareFSRefs(&viaLink, &direct), noErr);
    FSRef other = ref("/Library");
    EXPECT_EQ(FSCompareFSRefs(&direct, &other), errFSRefsDifferent);
}

TEST_F(ReferencesTest, PathBufferTooSmallIsRefused) {
    FSRef r = ref("/Library/Preferences/prefs");
    UInt8 buffer[64];
    std::memset(buffer, 0x7E, sizeof buffer);
    EXPECT_EQ(FSRefMakePath(&r, buffer, 26), errFSBadBuffer);  // 26 bytes of path need 27 with the NUL
    // After a refusal the buffer is untouched and still holds the filler byte.
    EXPECT_EQ(buffer[0], 0x7E);
    EXPECT_EQ(FSRefMakePath(&r, buffer, 27), noErr);
    EXPECT_STREQ(reinterpret_cast<char*>(buffer), "/Library/Preferences/prefs");
}

TEST_F(ReferencesTest, ForeignOrDamagedRefsAreBad) {
    FSRef good = ref("/Library");
    FSRef zero{}, garbage, damaged = good, stale = good;
    // A fixed pattern that fills every byte, so the result is the same on each run.
    for (size_t i = 0; i < sizeof garbage.hidden; ++i) garbage.hidden[i] = UInt8(i * 37 + 11);
    damaged.hidden[5] ^= 1;  // another id, same check
    FSCatalogInfo info;
    // A zeroed ref, a filled one and a ref with one bit flipped are all refused by both the read
    // call and the delete call.
    for (const FSRef* bad : {&zero, &garbage, &damaged}) {
        EXPECT_EQ(FSGetCatalogInfo(bad, kFSCatInfoNodeID, &info, nullptr, nullptr, nullptr), errFSBadFSRef);
        EXPECT_EQ(FSDeleteObject(bad), errFSBadFSRef);
    }
    // A null ref is a parameter error rather than a bad ref.
    EXPECT_EQ(FSGetCatalogInfo(nullptr, kFSCatInfoNodeID, &info, nullptr, nullptr, nullptr), paramErr);
    // A ref made under another root says nothing about this one.
    fs::path other = root_ / "Library";
    // Once the root has moved down to Library, the ref made under the old root is refused instead
    // of resolving to some other item.
    TbxSetRootDir(other);
    EXPECT_EQ(FSGetCatalogInfo(&stale, kFSCatInfoNodeID, &info, nullptr, nullptr, nullptr), errFSBadFSRef);
    // The fixture root is restored so that any later calls use the original tree.
    TbxSetRootDir(root_);
}

TEST_F(ReferencesTest, UnicodeNamesInAFolder) {
    makeFile("/Library/a:b");  // the Mac name "a/b"
    makeFile("/Library/Caf\xC3\xA9");
    FSRef library = ref("/Library"), found;
    auto look = [&](const std::string& name) {
        std::vector<UniChar> u = U(name);
        return FSMakeFSRefUnicode(&library, UniCharCount(u.size()), u.data(), kTextEncodingUnknown, &found);
    };
    EXPECT_EQ(look("a/b"), noErr);
    EXPECT_EQ(pathOf(found), "/Library/a:b");
    EXPECT_EQ(look("Caf\xC3\xA9"), noErr);
    EXPECT_EQ(look("Preferences"), noErr);
    EXPECT_EQ(look("missing"), fnfErr);
    // "a:b" is refused even though a host file called "a:b" exists, so a lookup never hands a Mac
    // ':' straight to the host.
    for (const char* refused : {"..", ".", "a:b", "._hidden"}) EXPECT_EQ(look(refused), bdNamErr) << refused;
    // A zero-length name is a bad name even with a null buffer.
    EXPECT_EQ(FSMakeFSRefUnicode(&library, 0, nullptr, kTextEncodingUnknown, &found), bdNamErr);
    std::vector<UniChar> tooLong(256, 'x');
    // 256 units is one more than the 255 a name can hold.
    EXPECT_EQ(FSMakeFSRefUnicode(&library, 256, tooLong.data(), kTextEncodingUnknown, &found), errFSNameTooLong);
    UniChar lonelySurrogate[] = {'a', 0xD800, 'b'};
    // An unpaired high surrogate cannot be converted, so the name is refused.
    EXPECT_EQ(FSMakeFSRefUnicode(&library, 3, lonelySurrogate, kTextEncodingUnknown, &found), bdNamErr);
    FSRef file = ref("/Library/Preferences/prefs");
    // A file cannot contain other items, so the lookup is refused.
    EXPECT_EQ(FSMakeFSRefUnicode(&file, 1, U("x").data(), kTextEncodingUnknown, &found), errFSNotAFolder);
}

// The root is fsRtDirID with parent fsRtParID; other folders get larger ids that each child
// reports as its parent id.
TEST_F(ReferencesTest, FolderIdsAgreeWithCatalogInformation) {
    FSRef rootRef = ref("/"), library = ref("/Library"), prefs = ref("/Library/Preferences");
    FSCatalogInfo info{};
    ASSERT_EQ(FSGetCatalogInfo(&rootRef, kFSCatInfoNodeID | kFSCatInfoParentDirID, &info, nullptr, nullptr,
                               nullptr),
              noErr);
    EXPECT_EQ(info.nodeID, UInt32(fsRtDirID));
    EXPECT_EQ(info.parentDirID, UInt32(fsRtParID));
    ASSERT_EQ(FSGetCatalogInfo(&prefs, kFSCatInfoNodeID | kFSCatInfoParentDirID, &info, nullptr, nullptr, nullptr),
              noErr);
    EXPECT_EQ(info.parentDirID, nodeID(library));
    UInt32 prefsID = info.nodeID;
    EXPECT_GT(prefsID, UInt32(fsRtDirID));
    EXPECT_EQ(nodeID(ref("/Library/Preferences")), prefsID);  // stable for the life of the process
    FSRef parent;
    // kFSCatInfoNone with only the parent output asks for the parent ref and nothing else.
    ASSERT_EQ(FSGetCatalogInfo(&prefs, kFSCatInfoNone, nullptr, nullptr, nullptr, &parent), noErr);
    EXPECT_EQ(FSCompareFSRefs(&parent, &library), noErr);
}

TEST_F(ReferencesTest, MakeFSSpecCases) {
    const SInt32 library = SInt32(nodeID(ref("/Library")));
    const SInt32 file = SInt32(nodeID(ref("/Library/Preferences/prefs")));
    // parID and name are checked only for cases that end in noErr or fnfErr.
    struct Case {
        short vRefNum;
        long dirID;
        std::string pascalName;  // "" for no name
        OSErr status;
        SInt32 parID;
        std::string name;
    } cases[] = {
        {kTbxSystemVolumeRefNum, fsRtDirID, Pascal("Library"), noErr, fsRtDirID, "Library"},
        {0, 0, Pascal("Library"), noErr, fsRtDirID, "Library"},           // default volume and folder
        {kTbxSystemVolumeRefNum, library, "", noErr, fsRtDirID, "Library"},  // a folder's own entry
        {kTbxSystemVolumeRefNum, fsRtDirID, "", noErr, fsRtParID, kTbxSystemVolumeName},
        {kTbxSystemVolumeRefNum, fsRtParID, Pascal(kTbxSystemVolumeName), noErr, fsRtParID, kTbxSystemVolumeName},
        {kTbxSystemVolumeRefNum, library, Pascal("absent"), fnfErr, library, "absent"},  // filled for creation
        {kTbxSystemVolumeRefNum, fsRtParID, "", dirNFErr, 0, ""},                         // above the root
        {kTbxSystemVolumeRefNum, 987654, Pascal("x"), dirNFErr, 0, ""},
        {kTbxSystemVolumeRefNum, file, Pascal("x"), dirNFErr, 0, ""},  // a file is no folder
        {kTbxSystemVolumeRefNum, library, Pascal("a:b"), bdNamErr, 0, ""},
        {kTbxSystemVolumeRefNum, library, Pascal(".."), bdNamErr, 0, ""},
        {5, fsRtDirID, Pascal("Library"), nsvErr, 0, ""},
        {kOnSystemDisk, fsRtDirID, Pascal("Library"), nsvErr, 0, ""},
    };
    for (const Case& c : cases) {
        FSSpec spec{};
        // An empty name is passed as null, which makes the spec name dirID's own folder; the root
        // folder's own entry is the volume.
        OSErr status = FSMakeFSSpec(c.vRefNum, c.dirID, c.pascalName.empty() ? nullptr : P(c.pascalName), &spec);
        EXPECT_EQ(status, c.status) << c.dirID << " " << c.pascalName;
        // fnfErr still fills the spec, so it can be used to create the item.
        if (status == noErr || status == fnfErr) {
            EXPECT_EQ(spec.vRefNum, kTbxSystemVolumeRefNum);
            EXPECT_EQ(spec.parID, c.parID) << c.pascalName;
            EXPECT_EQ(SpecName(spec), c.name);
        }
    }
}

// A spec with no name names its folder, so feeding each parID back in walks upward: Deeper's spec
// holds Old's id as its parent, and the walk ends with the volume, whose parent fsRtParID has no
// entry of its own and returns dirNFErr.
TEST_F(ReferencesTest, WalkingUpParentsEndsAboveTheRoot) {
    makeFolder("/Users/tester/.Trash/Old/Deeper");
    FSSpec spec;
    ASSERT_EQ(FSMakeFSSpec(kTbxSystemVolumeRefNum, SInt32(nodeID(ref("/Users/tester/.Trash/Old/Deeper"))), nullptr,
                           &spec),
              noErr);
    std::vector<std::string> names;
    while (FSMakeFSSpec(spec.vRefNum, spec.parID, nullptr, &spec) == noErr) names.push_back(SpecName(spec));
    EXPECT_EQ(names, (std::vector<std::string>{"Old", ".Trash", "tester", "Users", kTbxSystemVolumeName}));
}

TEST_F(ReferencesTest, SpecsAndRefsConvert) {
    FSSpec spec;
    // vRefNum 0 picks the default volume, and dirID is the Preferences folder's id.
    ASSERT_EQ(FSMakeFSSpec(0, SInt32(nodeID(ref("/Library/Preferences"))), P(Pascal("prefs")), &spec), noErr);
    FSRef fromSpec, direct = ref("/Library/Preferences/prefs");
    ASSERT_EQ(FSpMakeFSRef(&spec, &fromSpec), noErr);
    EXPECT_EQ(FSCompareFSRefs(&fromSpec, &direct), noErr);
    std::string macPath;
    EXPECT_EQ(TbxFSSpecMacPath(&spec, macPath), noErr);
    EXPECT_EQ(macPath, "/Library/Preferences/prefs");
    // The spec is overwritten with the absent name; the fnfErr result still fills it.
    EXPECT_EQ(FSMakeFSSpec(0, spec.parID, P(Pascal("gone")), &spec), fnfErr);
    EXPECT_EQ(FSpMakeFSRef(&spec, &fromSpec), fnfErr);
    EXPECT_EQ(TbxFSSpecMacPath(&spec, macPath), noErr);  // absent items have paths too
    EXPECT_EQ(macPath, "/Library/Preferences/gone");
}

// Names longer than 31 bytes or outside Mac Roman are shortened with a '#' and still find their
// item, while names that fit and convert are kept.
TEST_F(ReferencesTest, NamesAnFSSpecCannotHoldAreShortenedAndStillFindTheirItem) {
    const std::string longName(80, 'n');
    makeFile("/Library/" + longName + ".plist");
    makeFile("/Library/\xE6\x97\xA5\xE6\x9C\xAC.txt");  // not in Mac Roman
    makeFile("/Library/Caf\xC3\xA9 \xE2\x84\xA2");      // in Mac Roman: kept as it is
    makeFile("/Library/\xCE\x94T");                        // Greek delta: 0xC6 would read back as U+2206
    makeFile("/Library/\xE2\x88\x86T");                    // the increment sign U+2206 is 0xC6
    makeFile("/Library/.\xE6\x97\xA5");                     // shortened, it must not look like a sidecar "._"
    // A '#' in the extension is not the id's: "x.#Δ", and one whose extension reads as an id ("Δ.#12").
    const std::vector<std::string> hashExtensions = {"x.#\xCE\x94", "\xCE\x94.#12", "\xCE\x94#1.#"};
    for (const std::string& name : hashExtensions) makeFile("/Library/" + name);
    FSSpec spec;
    FSRef r;
    // These are the names expected to be shortened; the café name and the increment sign are
    // checked after the loop.
    std::vector<std::string> shortenedNames = {longName + ".plist", std::string("\xE6\x97\xA5\xE6\x9C\xAC.txt"),
                                               std::string("\xCE\x94T"), std::string(".\xE6\x97\xA5")};
    shortenedNames.insert(shortenedNames.end(), hashExtensions.begin(), hashExtensions.end());
    for (const std::string& name : shortenedNames) {
        FSRef item = ref("/Library/" + name);
        ASSERT_EQ(FSGetCatalogInfo(&item, kFSCatInfoNone, nullptr, nullptr, &spec, nullptr), noErr);
        std::string shortened = SpecName(spec);
        EXPECT_LE(shortened.size(), 31u);
        EXPECT_NE(shortened.find('#'), std::string::npos) << shortened;
        // The '#' form must resolve back to exactly the item it came from.
        ASSERT_EQ(FSpMakeFSRef(&spec, &r), noErr) << shortened;
        EXPECT_EQ(FSCompareFSRefs(&r, &item), noErr);
    }
    FSRef cafe = ref("/Library/Caf\xC3\xA9 \xE2\x84\xA2");
    ASSERT_EQ(FSGetCatalogInfo(&cafe, kFSCatInfoNone, nullptr, nullptr, &spec, nullptr), noErr);
    // The name converts to Mac Roman without shortening, and the converted bytes find the UTF-8
    // file again.
    EXPECT_EQ(SpecName(spec), "Caf\x8E \xAA");
    ASSERT_EQ(FSpMakeFSRef(&spec, &r), noErr);
    EXPECT_EQ(pathOf(r), "/Library/Caf\xC3\xA9 \xE2\x84\xA2");
    FSRef increment = ref("/Library/\xE2\x88\x86T");
    ASSERT_EQ(FSGetCatalogInfo(&increment, kFSCatInfoNone, nullptr, nullptr, &spec, nullptr), noErr);
    // The increment sign keeps its single byte and finds itself, unlike the delta, which is
    // shortened because that byte would read back as the increment.
    EXPECT_EQ(SpecName(spec), "\xC6T");
    ASSERT_EQ(FSpMakeFSRef(&spec, &r), noErr);
    EXPECT_EQ(FSCompareFSRefs(&r, &increment), noErr);
}

// The locale picks the spec encoding: MacJapanese under a Japanese locale and Mac Roman under an
// English one, shown both in the name bytes and in the encoding hint.
TEST_F(ReferencesTest, SpecNamesAreInTheSystemEncoding) {
    const std::string nihon = "\xE6\x97\xA5\xE6\x9C\xAC";  // 日本: MacJapanese 0x93FA 0x967B
    makeFile("/Library/" + nihon + ".txt");
    makeFile("/Library/a\\b");             // backslash: 0x80 in MacJapanese
    makeFile("/Library/\xC2\xA5" "100");  // yen sign: 0x5C
    makeFile("/Library/Caf\xC3\xA9");      // é: Mac Roman only
    std::string longJapanese;
    for (int i = 0; i < 40; ++i) longJapanese += nihon.substr(0, 3);  // 80 bytes in MacJapanese
    makeFile("/Library/" + longJapanese + ".txt");
    makeFile("/Library/a" + longJapanese + ".txt");  // pairs at odd offsets: one of the two cuts mid-pair unless careful
    makeFile("/Library/\xC3\xA9.#\xC3\xA9");  // é.#é: the '#' of the extension is not the id's
    makeFile("/Library/\xC3\xA9.#1");
    SInt32 library = SInt32(nodeID(ref("/Library")));
    FSSpec spec;
    FSRef r;
    FSCatalogInfo info{};
    auto specOf = [&](const std::string& name) {
        FSRef item = ref("/Library/" + name);
        EXPECT_EQ(FSGetCatalogInfo(&item, kFSCatInfoTextEncoding, &info, nullptr, &spec, nullptr), noErr);
        return SpecName(spec);
    };

    LocaleGuard japanese("ja_JP.UTF-8");
    EXPECT_EQ(specOf(nihon + ".txt"), "\x93\xFA\x96\x7B.txt");
    EXPECT_EQ(info.textEncodingHint, kTextEncodingMacJapanese);
    // A spec given in MacJapanese bytes resolves to the UTF-8 host file.
    ASSERT_EQ(FSMakeFSSpec(0, library, P(Pascal("\x93\xFA\x96\x7B.txt")), &spec), noErr);
    ASSERT_EQ(FSpMakeFSRef(&spec, &r), noErr);
    EXPECT_EQ(pathOf(r), "/Library/" + nihon + ".txt");
    EXPECT_EQ(specOf("a\\b"), "a\x80" "b");
    EXPECT_EQ(specOf("\xC2\xA5" "100"), "\\100");
    ASSERT_EQ(FSMakeFSSpec(0, library, P(Pascal("\\100")), &spec), noErr);
    ASSERT_EQ(FSpMakeFSRef(&spec, &r), noErr);
    EXPECT_EQ(pathOf(r), "/Library/\xC2\xA5" "100");
    // A name MacJapanese cannot hold, and one too long: shortened on a character boundary, found again.
    for (const std::string& name : {std::string("Caf\xC3\xA9"), longJapanese + ".txt", "a" + longJapanese + ".txt",
                                    std::string("\xC3\xA9.#\xC3\xA9"), std::string("\xC3\xA9.#1")}) {
        // Covers names with no MacJapanese form, long names whose two-byte characters start at
        // even or odd offsets, and extensions that contain a '#'.
        std::string shortened = specOf(name);
        EXPECT_LE(shortened.size(), 31u);
        EXPECT_NE(shortened.find('#'), std::string::npos);
        std::string utf8;
        // If the bytes convert back, no two-byte character was split where the name was cut.
        EXPECT_TRUE(TbxUtf8FromMacJapanese(shortened, utf8)) << "a pair was cut: " << shortened;
        ASSERT_EQ(FSpMakeFSRef(&spec, &r), noErr) << shortened;
        EXPECT_EQ(pathOf(r), "/Library/" + name);
    }
    // Bytes that are no MacJapanese name: a cut pair, a pair without a character, a ':' alone.
    for (const std::string& bad : {std::string("ab\x93"), std::string("\x85\x40"), std::string("a:")})
        EXPECT_EQ(FSMakeFSSpec(0, library, P(Pascal(bad)), &spec), bdNamErr) << bad;
    // ':' inside a pair is a trail byte, never a separator: 0x8146 is the full-width colon.
    EXPECT_EQ(FSMakeFSSpec(0, library, P(Pascal("\x81\x46")), &spec), fnfErr);

    {
        // Under Mac Roman, é converts, the Japanese name has to be shortened, and the yen sign
        // takes Mac Roman's own byte.
        LocaleGuard english("en_US.UTF-8");
        EXPECT_EQ(specOf("Caf\xC3\xA9"), "Caf\x8E");
        EXPECT_EQ(info.textEncodingHint, kTextEncodingMacRoman);
        EXPECT_NE(specOf(nihon + ".txt").find('#'), std::string::npos);
        EXPECT_EQ(specOf("\xC2\xA5" "100"), "\xB4" "100");  // Mac Roman's yen sign
    }
}

// Only the requested number of bytes may be written, and an unknown volume is reported both in the
// return value and in ioResult.
TEST_F(ReferencesTest, VolumeParametersFillOnlyTheBufferGiven) {
    unsigned char buffer[64];
    std::memset(buffer, 0xAB, sizeof buffer);
    HParamBlockRec pb{};
    pb.ioVRefNum = kTbxSystemVolumeRefNum;
    pb.ioBuffer = reinterpret_cast<Ptr>(buffer);
    // 28 bytes requested out of a 64-byte buffer filled with 0xAB; the bytes after 28 must keep
    // the filler.
    pb.ioReqCount = 28;
    ASSERT_EQ(PBHGetVolParmsSync(&pb), noErr);
    EXPECT_EQ(pb.ioResult, noErr);
    EXPECT_LE(pb.ioActCount, 28);
    GetVolParmsInfoBuffer parms;
    // Copies at most the buffer's size; the two fields checked lie within the requested 28 bytes.
    std::memcpy(&parms, buffer, sizeof parms < sizeof buffer ? sizeof parms : sizeof buffer);
    EXPECT_EQ(parms.vMServerAdr, 0);  // a local volume
    EXPECT_GT(parms.vMVersion, 0);
    for (size_t i = 28; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], 0xAB) << i;
    // 77 is not the system volume's number, so the call reports nsvErr.
    pb.ioVRefNum = 77;
    EXPECT_EQ(PBHGetVolParmsSync(&pb), nsvErr);
    EXPECT_EQ(pb.ioResult, nsvErr);
}

}  // namespace
