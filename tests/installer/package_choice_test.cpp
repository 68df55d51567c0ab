// The installer's package table: which subfolder and extension each system version takes.
#include "installer/installer.h"

#include <toolbox/cf.h>

#include <gtest/gtest.h>

#include <string>

// Each boundary in the table is checked from both sides: 0x1039 still takes 10_1, 0x1040 through
// 0x104F take 10_4 with mpkg, 0x1050 keeps 10_4 but switches to pkg, and 0x1060 up to 0x1095 take
// 10_6.
TEST(PackageChoice, EachSystemVersionTakesItsPackage) {
    const struct {
        SInt32 version;
        const char* subfolder;
        const char* extension;
    } cases[] = {
        {0x1015, "10_1", "pkg"},  {0x1039, "10_1", "pkg"},  {0x1040, "10_4", "mpkg"}, {0x104B, "10_4", "mpkg"},
        {0x104F, "10_4", "mpkg"}, {0x1050, "10_4", "pkg"},  {0x1058, "10_4", "pkg"},  {0x105F, "10_4", "pkg"},
        {0x1060, "10_6", "pkg"},  {0x1068, "10_6", "pkg"},  {0x1095, "10_6", "pkg"},
    };
    for (const auto& c : cases) {
        CFStringRef subfolder = nullptr, extension = nullptr;
        Get_Package_Choice(c.version, &subfolder, &extension);
        // The version is streamed in hex, so a failure names its case in the form the table uses.
        EXPECT_EQ(TbxCFStringUTF8(subfolder), c.subfolder) << std::hex << c.version;
        EXPECT_EQ(TbxCFStringUTF8(extension), c.extension) << std::hex << c.version;
    }
}
