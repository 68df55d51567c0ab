// The editor's and the installer's built resource files: every id the program asks for, listed by resdump, and
// the localised files beside them with the same texts in English and Japanese.
#include "resource_reading.h"

#include <array>
#include <cstdio>
#include <iconv.h>
#include <set>
#include <sstream>

using namespace resources_test;

namespace {

// resdump's listing of a file: one "'TYPE' id" per resource.
std::set<std::string> Listed(const std::filesystem::path& file) {
    // Both paths are single-quoted so that spaces survive the shell.
    std::string command = "'" + (BinaryDir() / "bin/resdump").string() + "' '" + file.string() + "'";
    std::set<std::string> listed;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return listed;
    std::array<char, 512> line;
    // The first two words of each line form the key, such as "'STR#' 130". A line longer than 511
    // characters is read in pieces.
    while (std::fgets(line.data(), int(line.size()), pipe)) {
        std::istringstream words(line.data());
        std::string type, id;
        words >> type >> id;
        listed.insert(type + " " + id);
    }
    // resdump must exit with status 0.
    EXPECT_EQ(::pclose(pipe), 0) << command;
    return listed;
}

// Each id missing from the listing is reported on its own.
void ExpectListed(const std::set<std::string>& listed, const std::string& type, std::initializer_list<int> ids) {
    for (int id : ids) EXPECT_TRUE(listed.count("'" + type + "' " + std::to_string(id))) << type << " " << id;
}

TEST(EditorResources, ResdumpListsEveryIdTheEditorUses) {
    auto listed = Listed(EditorFile());
    ASSERT_FALSE(listed.empty());
    ExpectListed(listed, "MBAR", {128});
    ExpectListed(listed, "MENU", {128, 129, 130, 131});
    ExpectListed(listed, "STR#", {130, 131, 200, 201, 221});
    ExpectListed(listed, "WIND", {128});
    ExpectListed(listed, "DLOG", {200, 26000, 10000, 20000});
    ExpectListed(listed, "DITL", {200, 26000, 10000, 20000, 10002, 20002, 11000, 11002, 15000, 15002, 21000, 21002,
                                  25000, 25002});
    ExpectListed(listed, "CNTL", {10000, 10001, 10002, 10003, 20000, 20001, 20002, 20003, 11400, 15400, 21400, 25400});
    ExpectListed(listed, "PICT", {10000, 10002, 20000, 20002});
    ExpectListed(listed, "ldes", {10003, 20003});
}

TEST(EditorResources, MenuBarAndKeyListsNameTheirParts) {
    ResourceFile file(EditorFile());
    const auto& mbar = file.data('MBAR', 128);
    // MBAR holds a count followed by menu ids: here 4 menus, 128 to 131.
    ASSERT_EQ(S16(mbar, 0), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(S16(mbar, 2 + 2 * size_t(i)), 128 + i);
    for (int id : {10003, 20003}) {
        // The list control's value is the id of its ldes resource.
        Control list = ParseCntl(file.data('CNTL', id));
        EXPECT_EQ(list.proc, 352);  // list box
        const auto& ldes = file.data('ldes', list.value);
        EXPECT_EQ(S16(ldes, 6), 37);   // cell height
        EXPECT_EQ(S16(ldes, 8), 34);   // cell width
        EXPECT_EQ(S16(ldes, 14), 128); // list definition
        // 2 × 37 + 15 = 89 points.
        EXPECT_EQ(list.bounds.height(), 2 * 37 + 15) << "two rows and a horizontal scroll bar";
    }
    // The content size holds the panes, the list and the buttons.
    for (int id : {10000, 20000}) {
        Box content = RectAt(file.data('DLOG', id), 0);
        // For 10000, the controls are 10000 to 10003, 11400 and 15400.
        for (int control : {id, id + 1, id + 2, id + 3, id + 1400, id + 5400})
            EXPECT_TRUE(content.contains(ParseCntl(file.data('CNTL', control)).bounds)) << control;
    }
}

TEST(EditorResources, DialogsHaveTheItemsTheirCodeReads) {
    ResourceFile file(EditorFile());
    auto about = ParseDitl(file.data('DITL', 200));
    ASSERT_GE(about.size(), 8u);
    // A push button's type must match exactly. The other items are masked with 0x7F so the
    // disabled bit is ignored.
    EXPECT_EQ(about[0].type, 4);                // 1: push button
    EXPECT_EQ(about[1].type & 0x7F, 8);         // 2: static text that gets the version
    EXPECT_EQ(about[4].type & 0x7F, 7);         // 5: the icon control
    // A control item's data starts with its CNTL id.
    EXPECT_EQ(ParseCntl(file.data('CNTL', S16(about[4].data, 0))).proc, 320);
    EXPECT_EQ(about[6].type, 4);                // 7 and 8: the link buttons
    EXPECT_EQ(about[7].type, 4);
    auto switches = ParseDitl(file.data('DITL', 26000));
    ASSERT_GE(switches.size(), 7u);
    for (size_t item : {3u, 6u}) {              // items 4 and 7: pop-ups of two entries
        ASSERT_EQ(switches[item].type & 0x7F, 7);
        Control popup = ParseCntl(file.data('CNTL', S16(switches[item].data, 0)));
        EXPECT_EQ(popup.proc, 400);
        const auto& menu = file.data('MENU', popup.min);
        // The title's length byte is at 14, so the first item starts after it. Each item is a
        // length byte, its text and 4 more bytes, hence +5. A zero length byte ends the list; with
        // a 5-byte title, the first item is at 20.
        size_t at = 14 + 1 + menu.at(14), items = 0;
        while (menu.at(at) != 0) at += size_t(menu.at(at)) + 5, ++items;
        EXPECT_EQ(items, 2u);
    }
    // The raw bytes of the list are searched for the two links.
    const auto& urls = file.data('STR#', 131);
    std::string all(urls.begin(), urls.end());
    EXPECT_NE(all.find("https://velkora.example/"), std::string::npos);
    EXPECT_NE(all.find("https://velkora.example/docs/"), std::string::npos);
}

TEST(InstallerResources, ResdumpListsEveryIdTheInstallerUses) {
    auto listed = Listed(InstallerFile());
    ExpectListed(listed, "MBAR", {128});
    ExpectListed(listed, "MENU", {128, 129, 130});
    ExpectListed(listed, "DLOG", {128, 129, 130});
    ExpectListed(listed, "DITL", {128, 129, 130});
    ResourceFile file(InstallerFile());
    auto window = ParseDitl(file.data('DITL', 128));
    ASSERT_GE(window.size(), 5u);
    // The third item is the pop-up, and its data starts with its CNTL id.
    Control popup = ParseCntl(file.data('CNTL', S16(window[2].data, 0)));
    EXPECT_EQ(popup.proc, 400);
    // A pop-up's min value is its MENU id.
    EXPECT_TRUE(file.find('MENU', popup.min));
}

// A count at offset 0, then length-prefixed strings from offset 2. at() throws if the data is
// shorter than the count says.
std::vector<std::string> StringList(const std::vector<UInt8>& d) {
    std::vector<std::string> out;
    size_t at = 2;
    for (int i = 0; i < S16(d, 0); ++i) {
        size_t length = d.at(at);
        out.emplace_back(d.begin() + long(at + 1), d.begin() + long(at + 1 + length));
        at += 1 + length;
    }
    return out;
}

std::string FromShiftJis(const std::string& bytes) {
    iconv_t cd = iconv_open("UTF-8", "SHIFT_JIS");
    // Up to 3 output bytes per input byte, plus room to spare. On failure, a marker string is
    // returned instead of partial text.
    std::string out(bytes.size() * 3 + 4, '\0');
    char* in = const_cast<char*>(bytes.data());
    char* dst = out.data();
    size_t inLeft = bytes.size(), outLeft = out.size();
    size_t result = iconv(cd, &in, &inLeft, &dst, &outLeft);
    iconv_close(cd);
    if (result == size_t(-1)) return "<not Shift-JIS>";
    out.resize(out.size() - outLeft);
    return out;
}

// The localised files hold the same lists, menus and dialogs in both languages; the Japanese texts are
// MacJapanese (Shift-JIS) bytes.
TEST(LocalizedResources, EnglishAndJapaneseMatchAndJapaneseIsShiftJis) {
    for (const char* program : {"editor", "installer"}) {
        SCOPED_TRACE(program);
        ResourceFile en(BinaryDir() / "gen" / program / "en.lproj/Localized.rsrc");
        ResourceFile ja(BinaryDir() / "gen" / program / "ja.lproj/Localized.rsrc");
        // Same number of resources. Each English resource must have a Japanese one of the same
        // type and id, with the same string count for STR# and the same item count for DITL.
        ASSERT_EQ(en.image().resources.size(), ja.image().resources.size());
        for (const auto& r : en.image().resources) {
            const TbxResource* other = ja.find(r.type, r.id);
            ASSERT_NE(other, nullptr) << r.id;
            if (r.type == 'STR#') { EXPECT_EQ(StringList(r.data).size(), StringList(other->data).size()) << r.id; }
            if (r.type == 'DITL') { EXPECT_EQ(ParseDitl(r.data).size(), ParseDitl(other->data).size()) << r.id; }
        }
    }
    ResourceFile ja(BinaryDir() / "gen/editor/ja.lproj/Localized.rsrc");
    // The fatal-error list must hold six strings, and its third is checked after conversion from
    // Shift-JIS.
    auto fatal = StringList(ja.data('STR#', 200));
    ASSERT_EQ(fatal.size(), 6u);
    EXPECT_EQ(FromShiftJis(fatal[2]), "Velkora for X \xE3\x81\xAB\xE3\x81\xAF Mac OS X 10.1.5 "
                                      "\xE4\xBB\xA5\xE9\x99\x8D\xE3\x81\x8C\xE5\xBF\x85\xE8\xA6\x81\xE3\x81\xA7"
                                      "\xE3\x81\x99\xE3\x80\x82");  // "... には Mac OS X 10.1.5 以降が必要です。"
    // The first string of this list is not translated and must stay the same bytes.
    EXPECT_EQ(StringList(ja.data('STR#', 130))[0], "Velkora Preferences") << "the file name stays the same";
}

}  // namespace
