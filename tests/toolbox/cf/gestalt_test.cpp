// Gestalt's system version from the root's SystemVersion.plist.
#include "cf_test_support.h"

#include <toolbox/gestalt.h>

using namespace cftest;

class GestaltTest : public RootTest {
protected:
    // Writes a SystemVersion.plist holding only ProductName and ProductVersion. It replaces any
    // earlier file, so each case reads its own version.
    void WriteVersion(const std::string& version) {
        WriteFile(Host("/System/Library/CoreServices/SystemVersion.plist"),
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                  "<key>ProductName</key><string>Mac OS X</string>"
                  "<key>ProductVersion</key><string>" + version + "</string></dict></plist>");
    }
};

TEST_F(GestaltTest, SystemVersionIsFourBCDDigitsWithMinorAndBugFixCappedAtNine) {
    const struct {
        const char* version;
        SInt32 sysv;
    } cases[] = {{"10.6.8", 0x1068}, {"10.4.11", 0x1049}, {"10.1.5", 0x1015}, {"10.1.4", 0x1014},
                 {"10.3.9", 0x1039}, {"10.4", 0x1040},    {"10.10.2", 0x1092}};
    // Each part after the leading 10 becomes one BCD digit, so 10.6.8 gives 0x1068. A part above 9
    // is capped: 10.4.11 gives 0x1049 and 10.10.2 gives 0x1092.
    for (auto& c : cases) {
        WriteVersion(c.version);
        SInt32 response = 0;
        EXPECT_EQ(Gestalt(gestaltSystemVersion, &response), noErr) << c.version;
        EXPECT_EQ(response, c.sysv) << c.version;
    }
    WriteVersion("10.10.2");
    SInt32 minor = 0;
    EXPECT_EQ(Gestalt(gestaltSystemVersionMinor, &minor), noErr);
    // The minor selector is not capped and reports 10.
    EXPECT_EQ(minor, 10);
}

TEST_F(GestaltTest, FailuresAsTheClassicCall) {
    SInt32 response = 0x1234;
    EXPECT_EQ(Gestalt(gestaltSystemVersion, &response), gestaltUnknownErr);  // no file
    WriteVersion("ten");
    EXPECT_EQ(Gestalt(gestaltSystemVersion, &response), gestaltUnknownErr);
    WriteFile(Host("/System/Library/CoreServices/SystemVersion.plist"), "<plist><dict><key>ProductVersion</key>");
    EXPECT_EQ(Gestalt(gestaltSystemVersion, &response), gestaltUnknownErr);
    // None of the three failures changed the response, which still holds 0x1234.
    EXPECT_EQ(response, 0x1234);
    WriteVersion("10.6.8");
    // Even with a valid file, an unknown selector and a null response each give their own error.
    EXPECT_EQ(Gestalt('zzzz', &response), gestaltUndefSelectorErr);
    EXPECT_EQ(Gestalt(gestaltSystemVersion, nullptr), paramErr);
}
