// The clipboard and the TextEdit scrap: text moves between them, a cleared clipboard refuses old references, and
// the clipboard file is shared through the root.
#include <toolbox/memory.h>
#include <toolbox/root.h>
#include <toolbox/scrap.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace {

class ScrapTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "velkora-scrap-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        setenv("TBX_USER", "tester", 1);
        TbxSetRootDir(root_);
    }
    void TearDown() override {
        TbxSetRootDir("");
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    std::filesystem::path root_;
};

TEST_F(ScrapTest, TextEditScrapRoundTripsThroughTheClipboard) {
    EXPECT_EQ(TEFromScrap(), noErr);  // no clipboard yet: an empty scrap
    EXPECT_EQ(TEGetScrapLength(), 0);
    Handle scrap = TEScrapHandle();
    SetHandleSize(scrap, 5);
    std::memcpy(*scrap, "hello", 5);
    ASSERT_EQ(TEToScrap(), noErr);
    EXPECT_TRUE(std::filesystem::exists(TbxClipboardPath()));
    TESetScrapLength(0);
    ASSERT_EQ(TEFromScrap(), noErr);
    ASSERT_EQ(TEGetScrapLength(), 5);
    EXPECT_EQ(std::memcmp(*TEScrapHandle(), "hello", 5), 0);

    ScrapRef ref = nullptr;
    ASSERT_EQ(GetCurrentScrap(&ref), noErr);
    Size size = 64;
    char text[64];
    ASSERT_EQ(GetScrapFlavorData(ref, kScrapFlavorTypeText, &size, text), noErr);
    EXPECT_EQ(std::string(text, size_t(size)), "hello");
    EXPECT_EQ(PutScrapFlavor(ref, kScrapFlavorTypeText, 0, 1, "x"), duplicateScrapFlavorErr);
    EXPECT_EQ(GetScrapFlavorSize(ref, 'PICT', &size), noTypeErr);
    ASSERT_EQ(ClearCurrentScrap(), noErr);
    // The reference names the old clipboard; a fresh one sees the empty clipboard.
    ScrapRef fresh = nullptr;
    ASSERT_EQ(GetCurrentScrap(&fresh), noErr);
    EXPECT_EQ(GetScrapFlavorSize(fresh, kScrapFlavorTypeText, &size), noTypeErr);
}

TEST_F(ScrapTest, CorruptClipboardFileReadsAsEmpty) {
    std::filesystem::create_directories(std::filesystem::path(TbxClipboardPath()).parent_path());
    FILE* f = std::fopen(TbxClipboardPath().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("TbxClip1\0\0\0\0\0\0\0\0\0\0\0\x09garbage", f);
    std::fclose(f);
    EXPECT_EQ(TEFromScrap(), noErr);
    EXPECT_EQ(TEGetScrapLength(), 0);
}

}  // namespace
