// PNG output of pixel maps, read back.
#include "qd_test_support.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

TEST(Png, WrittenAndReadBackPixelForPixel) {
    // The directory name includes the process id, so concurrent runs of this test do not share
    // files. The directory is removed with everything in it at the end.
    fs::path dir = fs::temp_directory_path() / ("qd-png-" + std::to_string(getpid()));
    fs::create_directories(dir);
    for (short depth : {16, 32}) {
        // Bounds become top 20, left 10, bottom 25, right 19, so the map is 9 wide and 5 high.
        // Local coordinates do not start at zero, which checks that the writer offsets by the
        // map's origin. Rects below are {top, left, bottom, right}.
        Offscreen world(9, 5, depth, 10, 20);
        Rect r{21, 11, 24, 15};
        ForeColor(redColor);
        PaintRect(&r);
        Rect all{20, 10, 25, 19};
        fs::path file = dir / ("shot" + std::to_string(depth) + ".png");
        ASSERT_EQ(TbxWritePixMapPng(GetGWorldPixMap(world.world()), &all, file), noErr);
        int w = 0, h = 0;
        std::vector<UInt32> read;
        ASSERT_EQ(TbxReadPng(file, &w, &h, read), noErr);
        ASSERT_EQ(w, 9);
        ASSERT_EQ(h, 5);
        // pixels() gives 0x00RRGGBB row by row, with 16-bit pixels widened. The PNG read back must
        // therefore match those widened values at both depths.
        EXPECT_EQ(read, world.pixels());
        Rect part{21, 11, 22, 12};  // a rectangle inside the map
        ASSERT_EQ(TbxWritePixMapPng(GetGWorldPixMap(world.world()), &part, file), noErr);
        ASSERT_EQ(TbxReadPng(file, &w, &h, read), noErr);
        EXPECT_EQ(w, 1);
        EXPECT_EQ(read[0], world.probe(11, 21));
    }
    size_t entries = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(dir))
        ++entries;
    // Each depth writes one file and then overwrites it with the one-pixel crop, so exactly two
    // files remain.
    EXPECT_EQ(entries, 2u);  // no temporary files left behind
    Offscreen world(2, 2);
    Rect all{0, 0, 2, 2};
    // The parent directory "missing" does not exist, so the write must report fnfErr.
    EXPECT_EQ(TbxWritePixMapPng(GetGWorldPixMap(world.world()), &all, dir / "missing" / "x.png"), fnfErr);
    Rect outside{50, 50, 60, 60};
    // A rectangle lying wholly outside the 2 by 2 map is rejected with paramErr.
    EXPECT_EQ(TbxWritePixMapPng(GetGWorldPixMap(world.world()), &outside, dir / "y.png"), paramErr);
    int w, h;
    std::vector<UInt32> read;
    EXPECT_NE(TbxReadPng(dir / "none.png", &w, &h, read), noErr);
    fs::remove_all(dir);
}

}  // namespace
