// GetPicture and GetCIcon read 'PICT' and 'cicn' resources from an open resource file.
#include "qd_test_support.h"

#include <toolbox/resources.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

TEST(ResourceAccess, PicturesAndIconsFromAResourceFile) {
    // Four 0x00RRGGBB pixels for a 2 by 2 image, row by row: red, green, blue, black.
    std::vector<UInt32> px = {0xFF0000, 0x00FF00, 0x0000FF, 0x000000};
    TbxResourceImage image;
    TbxResource pict;
    pict.type = 'PICT';
    pict.id = 20000;
    ASSERT_EQ(TbxEncodePictBytes(px.data(), 2, 2, 2, 32, pict.data), noErr);
    TbxResource icon;
    icon.type = 'cicn';
    icon.id = 21000;
    // Two mask bytes per row. Row 0 holds 0x80, so only its left pixel is set; row 1 holds 0xC0,
    // so both pixels are set. Pixel (h 1, v 0) is therefore unmasked.
    uint8_t maskBits[4] = {0x80, 0, 0xC0, 0};
    BitMap mask{reinterpret_cast<Ptr>(maskBits), 2, Rect{0, 0, 2, 2}};
    ASSERT_EQ(TbxEncodeCIcon(px.data(), 2, 2, 2, &mask, icon.data), noErr);
    image.resources = {pict, icon};
    std::vector<UInt8> bytes;
    ASSERT_EQ(TbxBuildResourceImage(image, bytes), noErr);
    fs::path file = fs::temp_directory_path() / ("qd-resources-" + std::to_string(getpid()) + ".rsrc");
    ASSERT_EQ(TbxWriteFileAtomically(file, bytes), noErr);
    ResFileRefNum ref = -1;
    ASSERT_EQ(TbxOpenResFileAtPath(file, fsRdPerm, &ref), noErr);

    PicHandle pic = GetPicture(20000);
    ASSERT_NE(pic, nullptr);
    Rect frame;
    ASSERT_EQ(QDGetPictureBounds(pic, &frame), noErr);
    // The 16-bit world becomes the current port, so the picture is drawn there. probe widens the
    // colours back to 8 bits per component.
    Offscreen world(2, 2, 16);
    DrawPicture(pic, &frame);
    EXPECT_EQ(QDError(), noErr);
    EXPECT_EQ(world.probe(1, 0), 0x00FF00u);
    ReleaseResource(reinterpret_cast<Handle>(pic));
    // No 'PICT' with id 1 exists in the open file, so GetPicture returns null.
    EXPECT_EQ(GetPicture(1), nullptr);

    CIconHandle cicn = GetCIcon(21000);
    ASSERT_NE(cicn, nullptr);
    Rect all{0, 0, 2, 2};
    EraseRect(&all);
    PlotCIcon(&all, cicn);
    // The icon draws only where the mask is set. (0, 0) takes the red pixel, (1, 0) keeps the
    // erased white and (1, 1) takes black.
    EXPECT_EQ(world.probe(0, 0), 0xFF0000u);
    EXPECT_EQ(world.probe(1, 0), kWhite);  // outside the mask
    EXPECT_EQ(world.probe(1, 1), kBlack);
    DisposeCIcon(cicn);
    EXPECT_EQ(GetCIcon(1), nullptr);

    // The raw resource's mask, as the key outlines read it.
    Handle raw = GetResource('cicn', 21000);
    BitMap rawMask;
    ASSERT_EQ(TbxGetCIconMaskBitMap(raw, &rawMask), noErr);
    RgnHandle rgn = NewRgn();
    ASSERT_EQ(BitMapToRegion(rgn, &rawMask), noErr);
    // Point {1, 1} is v 1, h 1, which is set in mask row 1. {0, 1} is v 0, h 1, which is clear in
    // row 0.
    EXPECT_TRUE(PtInRgn(Point{1, 1}, rgn));
    EXPECT_FALSE(PtInRgn(Point{0, 1}, rgn));
    DisposeRgn(rgn);
    // The resource file is closed before its path is removed.
    CloseResFile(ref);
    fs::remove(file);
}

}  // namespace
