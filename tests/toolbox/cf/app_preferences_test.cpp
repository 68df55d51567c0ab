// The editor's per-application preferences "MainWindowRect" (editor copy of core/app_preferences).
#include "cf_test_support.h"

#include "core/app_preferences.h"

#include <cstring>

using namespace cftest;

// Each test gets a fresh emulated root, with the user set to tester and an empty preference cache,
// so nothing one test saves is seen by the next.
class AppPreferencesTest : public RootTest {};

TEST_F(AppPreferencesTest, SavedRectangleComesBackAndReachesTheDisk) {
    const SInt16 rect[4] = {50, 10, 450, 610};
    // The four SInt16 values are stored as their raw 8 bytes and read back into a buffer of the
    // same size.
    EXPECT_EQ(Save_Preference(CFSTR("MainWindowRect"), rect, sizeof rect), 0);
    TbxPreferencesResetCache();  // the next run reads it from disk
    SInt16 back[4] = {};
    EXPECT_EQ(Get_Preference(CFSTR("MainWindowRect"), back, sizeof back), 0);
    EXPECT_EQ(std::memcmp(rect, back, sizeof rect), 0);
    // the program is not in a bundle: the domain is the executable's name
    EXPECT_TRUE(fs::exists(Host("/Users/tester/Library/Preferences/toolbox_cf_tests.plist")));
}

TEST_F(AppPreferencesTest, CodesOfTheClassicOperations) {
    SInt16 buffer[4] = {1, 2, 3, 4};
    // A null key or a null buffer is refused with 95013; the key itself has never been saved in
    // this fresh root, so the later lookup gives 95019.
    EXPECT_EQ(Get_Preference(nullptr, buffer, sizeof buffer), 95013);
    EXPECT_EQ(Get_Preference(CFSTR("MainWindowRect"), nullptr, 8), 95013);
    EXPECT_EQ(Get_Preference(CFSTR("MainWindowRect"), buffer, sizeof buffer), 95019);
    EXPECT_EQ(buffer[0] | buffer[1] | buffer[2] | buffer[3], 0);  // zero-filled
    // Saving refuses a null value or a null key with 95036.
    EXPECT_EQ(Save_Preference(CFSTR("MainWindowRect"), nullptr, 8), 95036);
    EXPECT_EQ(Save_Preference(nullptr, buffer, 8), 95036);
    // None of the refused or missing operations created the preferences file.
    EXPECT_FALSE(fs::exists(Host("/Users/tester/Library/Preferences/toolbox_cf_tests.plist")));
}

TEST_F(AppPreferencesTest, AValueOfAnotherTypeOrTooShortIsNoValue) {
    const UInt8 four[4] = {1, 2, 3, 4};
    Ref<CFDataRef> shortData(CFDataCreate(nullptr, four, 4));
    const struct {
        const char* name;
        CFPropertyListRef value;
    } cases[] = {{"string", CFSTR("50,10,450,610")}, {"short data", shortData.get()}};
    for (auto& c : cases) {
        CFPreferencesSetAppValue(CFSTR("MainWindowRect"), c.value, kCFPreferencesCurrentApplication);
        UInt8 buffer[8];
        // The buffer is filled with 0xAA first so the zero-fill shows: a string, or data shorter
        // than the buffer, must leave all eight bytes cleared rather than partly copied.
        std::memset(buffer, 0xAA, sizeof buffer);
        EXPECT_EQ(Get_Preference(CFSTR("MainWindowRect"), buffer, sizeof buffer), 95019) << c.name;
        for (UInt8 b : buffer) EXPECT_EQ(b, 0) << c.name;
    }
}

TEST_F(AppPreferencesTest, SynchronisationFailureIsReportedAndTheValueStaysInMemory) {
    // a plain file where the Preferences folder should be: the domain cannot be written
    WriteFile(Host("/Users/tester/Library/Preferences"), "not a folder");
    const SInt16 rect[4] = {1, 2, 3, 4};
    // Save reports 95048 when the domain cannot be written, yet the value is kept in the in-memory
    // cache, so Get still returns it and the last element reads 4.
    EXPECT_EQ(Save_Preference(CFSTR("MainWindowRect"), rect, sizeof rect), 95048);
    SInt16 back[4] = {};
    EXPECT_EQ(Get_Preference(CFSTR("MainWindowRect"), back, sizeof back), 0);
    EXPECT_EQ(back[3], 4);
}
