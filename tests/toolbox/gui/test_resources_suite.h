// In-process GUI tests of one suite share a temporary root on a headless display, with the GUI test program's
// resource file as the application's.
#pragma once

#include <toolbox/resources.h>
#include <toolbox/root.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

class TestResourcesSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string pattern = (std::filesystem::temp_directory_path() / "velkora-gui-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        setenv("TBX_DISPLAY", "headless", 1);
        TbxSetRootDir(root_);
        ResFileRefNum refNum = 0;
        ASSERT_EQ(TbxOpenApplicationResFile(GUI_TEST_RESOURCES, &refNum), noErr);
    }
    static void TearDownTestSuite() {
        TbxCloseAllResFilesWithoutWriting();
        TbxSetRootDir("");
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    static inline std::filesystem::path root_;
};
