// The root's font index: what it keeps is used only while everything it depends on is unchanged; a stale, corrupt
// or wrong index is made afresh through fontconfig, and text is drawn right in every case.
#include "qd_test_support.h"

#include "font_index.h"

#include <toolbox/root.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteAll(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }

class FontIndexTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("font-index-" + std::to_string(getpid()));
        fs::create_directories(dir_);
        config_ = dir_ / "fonts.conf";
        fontA_ = dir_ / "a.ttf";
        fontB_ = dir_ / "b.ttf";
        WriteAll(config_, "<fontconfig/>\n");
        WriteAll(fontA_, "font a");
        WriteAll(fontB_, "font b");
        index_ = dir_ / "fonts.index";
        FontIndex index;
        index.Reset({config_.string(), (dir_ / "no-such-folder").string()});
        index.Add("family=A face=0", {fontA_.string(), 0, 80, 0});
        index.Add("family=B face=1", {fontB_.string(), 2, 200, 100});
        ASSERT_TRUE(index.Save(index_));
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_, config_, fontA_, fontB_, index_;
};

TEST_F(FontIndexTest, KeptChoicesComeBackWhileNothingChanged) {
    FontIndex index = FontIndex::Load(index_);
    ASSERT_TRUE(index.Usable());
    FontChoice a, b;
    ASSERT_TRUE(index.Find("family=A face=0", a));
    ASSERT_TRUE(index.Find("family=B face=1", b));
    EXPECT_EQ(a.file, fontA_.string());
    EXPECT_EQ(b.index, 2);
    EXPECT_EQ(b.weight, 200);
    EXPECT_EQ(b.slant, 100);
    EXPECT_FALSE(index.Find("family=C face=0", a));
}

TEST_F(FontIndexTest, AChangedFontFileLosesOnlyItsChoice) {
    WriteAll(fontA_, "another font a");
    FontIndex index = FontIndex::Load(index_);
    FontChoice choice;
    EXPECT_FALSE(index.Find("family=A face=0", choice));
    EXPECT_TRUE(index.Find("family=B face=1", choice));
    fs::remove(fontB_);
    EXPECT_FALSE(index.Find("family=B face=1", choice));
}

TEST_F(FontIndexTest, AStaleOrCorruptIndexIsNotUsed) {
    const std::string good = ReadAll(index_);
    const fs::file_time_type configTime = fs::last_write_time(config_);
    auto replaced = [&good](const std::string& from, const std::string& to) {
        std::string text = good;
        size_t at = text.find(from);
        return at == std::string::npos ? std::string("(no " + from + ")") : text.replace(at, from.size(), to);
    };
    struct Case {
        const char* what;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"empty file", [&] { WriteAll(index_, ""); }},
        {"another header", [&] { WriteAll(index_, replaced("tbx font index 1", "tbx font index 2")); }},
        {"no end line", [&] { WriteAll(index_, replaced("end\n", "")); }},
        {"a line after the end", [&] { WriteAll(index_, good + "face\tx\n"); }},
        {"an unknown record", [&] { WriteAll(index_, replaced("end\n", "fonts\t1\nend\n")); }},
        {"a number that is not one", [&] { WriteAll(index_, replaced("\t80\t", "\t8o\t")); }},
        {"a face line cut short", [&] { WriteAll(index_, replaced("\t" + fontA_.string(), "")); }},
        {"binary garbage", [&] { WriteAll(index_, std::string("tbx font index 1\n\0\xff\x01", 20)); }},
        {"a configuration file changed", [&] { WriteAll(config_, "<fontconfig><dir>/x</dir></fontconfig>\n"); }},
        {"an absent folder now present", [&] { fs::create_directory(dir_ / "no-such-folder"); }},
        {"fontconfig's environment changed", [&] { setenv("FONTCONFIG_PATH", dir_.c_str(), 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteAll(index_, good);
        WriteAll(config_, "<fontconfig/>\n");
        fs::last_write_time(config_, configTime);  // the configuration as the index saw it
        fs::remove(dir_ / "no-such-folder");
        unsetenv("FONTCONFIG_PATH");
        ASSERT_TRUE(FontIndex::Load(index_).Usable());
        c.change();
        FontIndex index = FontIndex::Load(index_);
        FontChoice choice;
        EXPECT_FALSE(index.Usable());
        EXPECT_FALSE(index.Find("family=A face=0", choice));
        unsetenv("FONTCONFIG_PATH");
    }
}

// Text drawn in a world: the first draw keeps its fonts in the root's run folder; a start with an index whose
// choice is no font at all still draws, and makes the index afresh from fontconfig.
TEST(FontIndexInAWorld, TextKeepsItsFontsAndAWrongIndexIsMadeAfresh) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // each part in a fresh process, as a program's start
    // the same folder in the children, which run the test again up to their own part
    fs::path root = fs::path(testing::TempDir()) / "font-index-world";
    fs::create_directories(root / "private/var/run/tbx");
    fs::path indexFile = root / "private/var/run/tbx/fonts.index";
    auto drawsAnX = [&root] {
        TbxSetRootDir(root);
        Offscreen world(20, 20);
        TextFont(applFont);
        TextFace(normal);
        MoveTo(2, 15);
        DrawString(reinterpret_cast<const unsigned char*>("\x01x"));
        for (short y = 0; y < 20; ++y)
            for (short x = 0; x < 20; ++x)
                if (world.probe(x, y) != kWhite) std::exit(0);
        std::exit(1);
    };
    EXPECT_EXIT(drawsAnX(), testing::ExitedWithCode(0), "");
    std::string made = ReadAll(indexFile);
    EXPECT_NE(made.find("family=DejaVu Sans face=0"), std::string::npos) << made;

    // every stamp still holds, but the kept choice is a file that is no font
    fs::path notAFont = root / "not-a-font.ttf";
    WriteAll(notAFont, "not a font");
    FontIndex wrong;
    wrong.Reset({notAFont.string()});
    wrong.Add("family=DejaVu Sans face=0", {notAFont.string(), 0, 80, 0});
    ASSERT_TRUE(wrong.Save(indexFile));
    EXPECT_EXIT(drawsAnX(), testing::ExitedWithCode(0), "");
    std::string remade = ReadAll(indexFile);
    EXPECT_EQ(remade.find(notAFont.string()), std::string::npos) << remade;
    EXPECT_NE(remade.find("family=DejaVu Sans face=0"), std::string::npos) << remade;

    WriteAll(indexFile, "tbx font index 1\ngarbage");
    EXPECT_EXIT(drawsAnX(), testing::ExitedWithCode(0), "");
    EXPECT_NE(ReadAll(indexFile).find("family=DejaVu Sans face=0"), std::string::npos);
    fs::remove_all(root);
}

}  // namespace
