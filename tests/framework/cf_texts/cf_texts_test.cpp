// Error texts of the installer and the agent: the localized header from the main bundle, then every code of
// the error stack followed by a comma. The installer's file-name conversions.
#include "framework/error_text.h"
#include "framework/name_conversions.h"
#include "support/world.h"

#include <toolbox/cf.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

std::string Utf8(CFStringRef text) {
    char buffer[1024];
    if (!CFStringGetCString(text, buffer, sizeof buffer, kCFStringEncodingUTF8)) return "<unconvertible>";
    return buffer;
}

#if VELKORA_VARIANT_INSTALLER
const char* const kHeaderKey = "STR_ERROR_HEADER";
#else
const char* const kHeaderKey = "ERROR_HEADER";
#endif

// The main bundle is found once per process, so one test walks through the states in order.
class ErrorTextTest : public WorldTest {};

TEST_F(ErrorTextTest, HeaderFromTheBundleThenEveryCodeWithItsComma) {
    std::memset(g_errornum, 0, sizeof g_errornum);
    const std::string bundle = "/Applications/Velkora.app";
    std::filesystem::create_directories(Host(bundle + "/Contents/Resources/en.lproj"));
    std::ofstream(Host(bundle + "/Contents/Info.plist"))
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>CFBundleIdentifier</key><string>zanthe.test</string></dict></plist>\n";
    std::ofstream(Host(bundle + "/Contents/Resources/en.lproj/Localizable.strings"))
        << "/* errors */\n\"" << kHeaderKey << "\" = \"Something failed: \";\n";
    setenv("TBX_MAIN_BUNDLE", bundle.c_str(), 1);
    setenv("LANG", "en_US.UTF-8", 1);

    CFMutableStringRef text = Get_Errorstring();
    EXPECT_EQ(Utf8(text), "Something failed: ");
    CFRelease(text);

    Stack_Error(-43);
    Stack_Error(2052);
    text = Get_Errorstring();
    EXPECT_EQ(Utf8(text), "Something failed: 2052,-43,");
    CFRelease(text);
    EXPECT_EQ(g_errornum[0], 2052);  // read, not changed
}

#if VELKORA_VARIANT_INSTALLER
TEST(NameConversionTest, BothWaysWithTheirCodes) {
    HFSUniStr255 name;
    char text[256];
    EXPECT_EQ(Convert_Cstring_Tohfsname(nullptr, &name), 70061);
    EXPECT_EQ(Convert_Cstring_Tohfsname("", &name), 70075);
    ASSERT_EQ(Convert_Cstring_Tohfsname("Caf\x8E", &name), 0);  // Mac Roman e acute
    EXPECT_EQ(name.length, 4);
    EXPECT_EQ(name.unicode[3], 0x00E9);
    ASSERT_EQ(Convert_Hfsname_Tocstring(&name, text), 0);
    EXPECT_STREQ(text, "Caf\x8E");
    EXPECT_EQ(Convert_Hfsname_Tocstring(&name, nullptr), 70041);

    std::string longName(300, 'x');
    ASSERT_EQ(Convert_Cstring_Tohfsname(longName.c_str(), &name), 0);
    EXPECT_EQ(name.length, 255);
    ASSERT_EQ(Convert_Hfsname_Tocstring(&name, text), 0);
    EXPECT_EQ(std::strlen(text), 255u);

    name.length = 1;
    name.unicode[0] = 0x3042;  // not in Mac Roman
    EXPECT_EQ(Convert_Hfsname_Tocstring(&name, text), 70052);

    // A count past the 255 units the name holds is refused as no name; nothing behind the record is read.
    auto tooLong = std::make_unique<HFSUniStr255>();
    std::fill(std::begin(tooLong->unicode), std::end(tooLong->unicode), UniChar('x'));
    for (UInt16 length : {UInt16(256), UInt16(0xFFFF)}) {
        tooLong->length = length;
        EXPECT_EQ(Convert_Hfsname_Tocstring(tooLong.get(), text), 70044) << length;
    }
}
#endif

}  // namespace
