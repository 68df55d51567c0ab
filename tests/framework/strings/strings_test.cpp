// The editor's string, handle and file-system utilities, the error stack and the error text built from it.
#include "core/fs_utilities.h"
#include "framework/error_text.h"
#include "framework/pstrings.h"
#include "support/world.h"

#include <toolbox/files.h>
#include <toolbox/folders.h>

#include <algorithm>
#include <cstring>
#include <memory>

using testworld::P;
using testworld::Text;

namespace {

// Clears the error stack and opens the test application's resources before each test, so
// Replace_String and Get_Errorstring find their templates.
class StringsTest : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        std::memset(g_errornum, 0, sizeof g_errornum);
        OpenApplicationResources(VELKORA_TEST_APPLICATION_RSRC);
    }
};

// Add_Pstr appends and Insert_Pstr prepends only when the whole piece fits in 255 bytes. 250+10
// does not fit, so the length stays 250. 245+10 fits at exactly 255, 0+255 fits, and 1+255 does
// not, so the length stays 1.
TEST(PstrTest, AddAndInsertDropAPieceThatDoesNotFitWhole) {
    struct Case {
        size_t destination, piece, expected;
    } cases[] = {{250, 10, 250}, {245, 10, 255}, {0, 255, 255}, {1, 255, 1}};
    for (const Case& c : cases) {
        P destination(std::string(c.destination, 'd'));
        P piece(std::string(c.piece, 'p'));
        Add_Pstr(piece, destination);
        EXPECT_EQ(destination[0], c.expected) << c.destination << "+" << c.piece;
        P front(std::string(c.destination, 'd'));
        Insert_Pstr(piece, front);
        EXPECT_EQ(front[0], c.expected) << c.piece << "+" << c.destination;
    }
    // Insert puts the piece in front and Add puts it behind: "ab" then "cd", then "ef" at the end.
    P cd("cd");
    Insert_Pstr(P("ab"), cd);
    EXPECT_EQ(Text(cd), "abcd");
    Add_Pstr(P("ef"), cd);
    EXPECT_EQ(Text(cd), "abcdef");
}

TEST(PstrTest, HandlesAndStrings) {
    Handle big = NewHandle(300);
    std::memset(*big, 'x', 300);
    P out("old");
    // A 300-byte handle is cut to 255 bytes, and a null handle yields the empty string.
    Handle_To_Pstirng(big, out);
    EXPECT_EQ(out[0], 255);
    Handle_To_Pstirng(nullptr, out);
    EXPECT_EQ(out[0], 0);

    // The handle is resized to the string's length: 5 for "hello", and 0 for a null string.
    Pstirng_To_Handle(P("hello"), big);
    EXPECT_EQ(GetHandleSize(big), 5);
    EXPECT_EQ(std::string(*big, 5), "hello");
    Pstirng_To_Handle(nullptr, big);
    EXPECT_EQ(GetHandleSize(big), 0);

    // Isvalid_Handle turns false once the handle is disposed, and it is false for null.
    EXPECT_TRUE(Isvalid_Handle(big));
    DisposeHandle(big);
    EXPECT_FALSE(Isvalid_Handle(big));
    EXPECT_FALSE(Isvalid_Handle(nullptr));
}

// Template 128 holds the placeholder twice, and both places get the same piece.
TEST_F(StringsTest, ReplaceStringFillsEveryPlaceAndCutsAt255) {
    P out("");
    Replace_String(128, P("Prefs"), out);
    EXPECT_EQ(Text(out), "The file \"Prefs\" could not be saved: Prefs.");

    // Two copies of 200 bytes plus the template overflow, so the result is cut at 255 and keeps
    // the template's start.
    Replace_String(128, P(std::string(200, 'r')), out);
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(Text(out).substr(0, 10), "The file \"");

    // the template itself is untouched: the resource was detached before the edit
    Replace_String(128, P("a"), out);
    EXPECT_EQ(Text(out), "The file \"a\" could not be saved: a.");

    P unchanged("keep");
    // An ID with no template leaves the out string as it was.
    Replace_String(999, P("x"), unchanged);
    EXPECT_EQ(Text(unchanged), "keep");
}

// Each code goes into slot 0 and pushes the older ones down, and zero is never stacked. After
// codes 1 to 11, slot 0 holds 11 and slot 9 holds 2, so 1 has dropped off.
TEST_F(StringsTest, ErrorStackKeepsTheLastTenAndIgnoresZero) {
    Stack_Error(0);
    EXPECT_EQ(g_errornum[0], 0);
    for (int code = 1; code <= 11; code++) Stack_Error(code);
    EXPECT_EQ(g_errornum[0], 11);
    EXPECT_EQ(g_errornum[9], 2);
    Stack_Error(0);
    EXPECT_EQ(g_errornum[0], 11);
}

TEST_F(StringsTest, ErrorTextIsTheHeaderThenTheCodes) {
    P text("");
    // A null out string is refused with 71098. With an empty stack the text is the header alone.
    EXPECT_EQ(Get_Errorstring(nullptr), 71098);
    ASSERT_EQ(Get_Errorstring(text), 0);
    EXPECT_EQ(Text(text), "An error occurred.");

    // The codes follow the header newest first, separated by commas: -43 then 2052 yields
    // "2052,-43".
    Stack_Error(-43);
    Stack_Error(2052);
    ASSERT_EQ(Get_Errorstring(text), 0);
    EXPECT_EQ(Text(text), "An error occurred.2052,-43");
}

TEST_F(StringsTest, ErrorTextDropsWholePiecesPast255Bytes) {
    // header 18 bytes; ten codes of 11 digits with commas would need 18 + 10*11 + 9 > 255 only with long codes,
    // so use the longest codes there are
    for (int i = 0; i < 10; i++) Stack_Error(-2147483647 - 1);
    P text("");
    ASSERT_EQ(Get_Errorstring(text), 0);
    std::string s = Text(text);
    // 18 + 11 + 9 * 12 = 137: everything fits
    EXPECT_EQ(s.size(), 137u);

    // a header of 250 bytes leaves room for a comma but not for the next number
    std::memset(g_errornum, 0, sizeof g_errornum);
    // Stacked in this order so that they are listed as 1, 123456, 7.
    Stack_Error(7);
    Stack_Error(123456);
    Stack_Error(1);
    // Get_Errorstring takes its header from the second entry of string list 130 in this scratch
    // file, here 248 bytes of 'h'.
    OpenScratchResFile("texts.rsrc");
    AddStringList(130, {"", std::string(248, 'h')});
    ASSERT_EQ(Get_Errorstring(text), 0);
    // "1" fits (249), "," fits (250), "123456" does not, "," fits (251), "7" fits (252)
    EXPECT_EQ(Text(text), std::string(248, 'h') + "1,,7");
}

TEST_F(StringsTest, NameConversionsBothWays) {
    HFSUniStr255 name;
    // An empty name is refused with 724130 and a null one with 724114. A name of 255 characters
    // converts to 255 units.
    EXPECT_EQ(_724Convert_Pstring_Tohfsname(P(""), &name), 724130);
    EXPECT_EQ(_724Convert_Pstring_Tohfsname(nullptr, &name), 724114);
    ASSERT_EQ(_724Convert_Pstring_Tohfsname(P(std::string(255, 'a')), &name), 0);
    EXPECT_EQ(name.length, 255);

    unsigned char accented[] = {4, 'C', 'a', 'f', 0x8E};  // "Café" in Mac Roman
    ASSERT_EQ(_724Convert_Pstring_Tohfsname(accented, &name), 0);
    EXPECT_EQ(name.length, 4);
    // The high Mac Roman byte becomes one UTF-16 unit, and converting back restores the same 5
    // bytes.
    EXPECT_EQ(name.unicode[3], 0x00E9);

    Str255 back;
    ASSERT_EQ(_724Convert_Hfsname_Topstring(&name, back), 0);
    EXPECT_EQ(std::memcmp(back, accented, 5), 0);
    EXPECT_EQ(_724Convert_Hfsname_Topstring(nullptr, back), 724093);

    // A unit that has no Mac Roman form is refused with 724104.
    name.length = 1;
    name.unicode[0] = 0x65E5;  // a character Mac Roman cannot hold
    EXPECT_EQ(_724Convert_Hfsname_Topstring(&name, back), 724104);

    // A count past the 255 units the name holds is refused as no name; nothing behind the record is read.
    auto tooLong = std::make_unique<HFSUniStr255>();
    std::fill(std::begin(tooLong->unicode), std::end(tooLong->unicode), UniChar('a'));
    for (UInt16 length : {UInt16(256), UInt16(0xFFFF)}) {
        tooLong->length = length;
        back[0] = 7;
        EXPECT_EQ(_724Convert_Hfsname_Topstring(tooLong.get(), back), 724096) << length;
        EXPECT_EQ(back[0], 7) << length;
    }
    // Exactly 255 units is the longest count accepted.
    tooLong->length = 255;
    ASSERT_EQ(_724Convert_Hfsname_Topstring(tooLong.get(), back), 0);
    EXPECT_EQ(back[0], 255);
}

// Makes a file two folders deep in the trash and another file in Documents. The spec helper turns
// each POSIX path into an FSSpec by way of an FSRef.
TEST_F(StringsTest, TrashTests) {
    short volume = 0;
    SInt32 trashId = 0;
    ASSERT_EQ(FindFolder(kOnSystemDisk, kTrashFolderType, kCreateFolder, &volume, &trashId), noErr);
    std::filesystem::create_directories(Host("/Users/tester/.Trash/old/deeper"));
    std::ofstream(Host("/Users/tester/.Trash/old/deeper/file")) << "x";
    std::filesystem::create_directories(Host("/Users/tester/Documents"));
    std::ofstream(Host("/Users/tester/Documents/file")) << "x";

    auto spec = [](const char* path) {
        FSRef ref;
        FSSpec s{};
        EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(path), &ref, nullptr), noErr) << path;
        EXPECT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, &s, nullptr), noErr);
        return s;
    };
    FSSpec trash = spec("/Users/tester/.Trash");
    FSSpec inside = spec("/Users/tester/.Trash/old/deeper/file");
    FSSpec outside = spec("/Users/tester/Documents/file");

    // _724Is_Trash holds only for the trash folder itself. _724Is_Intrash holds for items at any
    // depth below the trash but not for the trash itself, and it is false for null.
    EXPECT_TRUE(_724Is_Trash(&trash));
    EXPECT_FALSE(_724Is_Intrash(&trash));
    EXPECT_TRUE(_724Is_Intrash(&inside));
    EXPECT_FALSE(_724Is_Intrash(&outside));
    EXPECT_FALSE(_724Is_Trash(&outside));
    EXPECT_FALSE(_724Is_Intrash(nullptr));
    // True for the folder and false for the file or for null.
    EXPECT_TRUE(_724Is_Folder(&trash));
    EXPECT_FALSE(_724Is_Folder(&inside));
    EXPECT_FALSE(_724Is_Folder(nullptr));
}

TEST_F(StringsTest, VolumesAndApplications) {
    // The system volume is local, while refnum -12345 reads as remote.
    EXPECT_FALSE(_724Is_Remote_Volume(kTbxSystemVolumeRefNum));
    EXPECT_TRUE(_724Is_Remote_Volume(-12345));

    std::filesystem::create_directories(Host("/Applications"));
    // Types APPL, APPD and APPC count as applications whatever the creator. FNDR counts only with
    // creator MACS, and any other type does not count.
    struct Case {
        const char* name;
        OSType type, creator;
        bool application;
    } cases[] = {{"a", 'APPL', 'abcd', true},  {"b", 'APPD', 'abcd', true}, {"c", 'APPC', 'abcd', true},
                 {"d", 'FNDR', 'MACS', true},  {"e", 'FNDR', 'abcd', false}, {"f", 'TEXT', 'ttxt', false}};
    for (const Case& c : cases) {
        std::filesystem::path host = Host(std::string("/Applications/") + c.name);
        std::ofstream(host) << "x";
        UInt8 info[32] = {};
        // Writes the type into bytes 0 to 3 and the creator into bytes 4 to 7, most significant
        // byte first.
        for (int i = 0; i < 4; i++) {
            info[i] = UInt8(c.type >> (24 - 8 * i));
            info[4 + i] = UInt8(c.creator >> (24 - 8 * i));
        }
        ASSERT_EQ(TbxWriteFinderInfo(host, info), noErr);
        FSRef ref;
        FSSpec spec;
        std::string path = std::string("/Applications/") + c.name;
        ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr), noErr);
        ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, &spec, nullptr), noErr);
        EXPECT_EQ(Is_Applfile(&spec), c.application) << c.name;
    }
    // A null spec is never an application.
    EXPECT_FALSE(Is_Applfile(nullptr));
}

}  // namespace
