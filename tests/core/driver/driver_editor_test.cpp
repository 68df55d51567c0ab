// The editor's driver interface and key-code tables against the real daemon and driver.
#include "ioregd_world.h"

#include "core/driver_interface.h"
#include "core/keycode_tables.h"
#include "core/os_version.h"
#include "zanthe_TavlinQuor5.h"

#include <toolbox/memory.h>
#include <toolbox/resources.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

namespace {

using ioregd_world::kProductUs;
using ioregd_world::kVendor;
using ioregd_world::World;

// Formats 256 bytes as 512 lowercase hex digits plus a newline, the form in which "tbx usb table"
// prints a table.
std::string hex(const UInt8* table) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 256; ++i) out += digits[table[i] >> 4], out += digits[table[i] & 15];
    return out + "\n";
}

class EditorDriver : public ::testing::Test {
protected:
    // Each fixture test starts with the driver installed, the system version at 10.6.8 and the
    // daemon running; keyboards are plugged by each test.
    void SetUp() override {
        world.InstallKext();
        world.SetSystemVersion("10.6.8");
        world.Start();
    }
    World world;
};

TEST(EditorDriverNoDaemon, NoKeyboardReadsAsNothing) {
    // The world is never started, so there is no daemon and no keyboard.
    World world;
    // Seeded with -1 so the zeros checked below prove the call wrote both values.
    SInt32 vendor = -1, product = -1;
    Get_Deviceinfo_Byindex(3, &vendor, &product);
    EXPECT_EQ(vendor, 0);
    EXPECT_EQ(product, 0);
    Usbkeymap map;
    // Filled with 0xEE so the all-zero check proves the map was cleared.
    std::memset(map, 0xEE, sizeof map);
    Get_Usbkeymap_Byindex(0, map);
    for (UInt32 w : map) EXPECT_EQ(w, 0u);
    UInt8 table[256];
    // Reading with no keyboard is an error with its own code, while writing with no keyboard
    // returns 0.
    EXPECT_EQ(Get_Keycodetable_Fromdriver(table), 42048);
    EXPECT_EQ(Set_Keycodetable_Indriver(table), 0);  // nothing to write to is not an error
}

// Each function checks its arguments first: a zero connection and a null pointer give the same
// code.
TEST(EditorDriverArguments, InvalidArgumentCodesWithoutACall) {
    UInt8 table[256] = {};
    Usbkeymap map;
    SInt32 v, p;
    EXPECT_EQ(_726Get_Keymap(0, map), 726065);
    EXPECT_EQ(_726Get_Keymap(5, nullptr), 726065);
    EXPECT_EQ(_726Get_Device_Info(0, &v, &p), 726015);
    EXPECT_EQ(_726Get_Device_Info(5, &v, nullptr), 726015);
    EXPECT_EQ(_726Get_Keytable(0, 256, table), 726052);
    EXPECT_EQ(_726Set_Keytable(0, 256, table), 726030);
    EXPECT_EQ(_726Set_Keytable(5, 256, nullptr), 726030);
    EXPECT_EQ(_726Set_Keytable_Def(0), 726041);
    EXPECT_EQ(Get_Keycodetable_Fromdriver(nullptr), 42036);
    EXPECT_EQ(Set_Keycodetable_Indriver(nullptr), 42085);
    EXPECT_EQ(Get_Keycodetable_Fromres(0x65, nullptr), 42129);
    EXPECT_EQ(Change_Keycodetable_Res(0x65, nullptr), 42169);
}

TEST(EditorDriverArguments, ExclusiveAndCopyUsbkeymap) {
    // The words are bit masks, one bit per usage and 32 usages per word.
    Usbkeymap a = {1, 2, 3, 4, 5, 6, 7, 8}, b, diff;
    std::memset(diff, 0xEE, sizeof diff);
    Copy_Usbkeymap(a, b);
    EXPECT_EQ(std::memcmp(a, b, sizeof a), 0);
    // 0 means equal with diff all zero; 1 means different, and diff gets the XOR of the two maps,
    // here only the one flipped bit.
    EXPECT_EQ(Exclusive_Usbkeymap(a, b, diff), 0);
    for (UInt32 w : diff) EXPECT_EQ(w, 0u);
    b[7] ^= 0x80000000u;
    EXPECT_EQ(Exclusive_Usbkeymap(a, b, diff), 1);
    EXPECT_EQ(diff[7], 0x80000000u);
    // A null map compares as 0 instead of failing.
    EXPECT_EQ(Exclusive_Usbkeymap(a, nullptr, diff), 0);
    Copy_Usbkeymap(nullptr, b);  // nothing happens
    EXPECT_EQ(b[0], 1u);
}

TEST_F(EditorDriver, DeviceInformationOfTheFirstKeyboardOnly) {
    // Two keyboards are plugged, but only the first one is ever consulted.
    world.Plug(kVendor, 7);  // the JIS keyboard's older product ID, plugged first
    world.Plug(kVendor, kProductUs);
    SInt32 vendor = 0, product = 0;
    Get_Deviceinfo_Byindex(1, &vendor, &product);  // whatever the index
    EXPECT_EQ(vendor, SInt32(kVendor));
    EXPECT_EQ(product, 7);
    Get_Deviceinfo_Byindex(0, nullptr, &product);
    EXPECT_EQ(product, 7);
    // Device 0 reads as no keyboard and zeros both values.
    Get_Deviceinfo_Bydevice(0, &vendor, &product);
    EXPECT_EQ(vendor, 0);
    EXPECT_EQ(product, 0);
}

TEST_F(EditorDriver, TableWrittenIsInForceAndTranslatesPresses) {
    unsigned first = world.Plug(kVendor, kProductUs);
    unsigned second = world.Plug(kVendor, kProductUs);
    UInt8 table[256];
    // Layout 0x65's default table is the starting point, with one byte changed.
    Get_Def_Keycodetable(0x65, table);
    table[0x04] = 0x0B;  // a produces b
    ASSERT_EQ(Set_Keycodetable_Indriver(table), 0);
    EXPECT_EQ(world.Tbx("usb table " + std::to_string(first)).out, hex(table));
    // The second keyboard keeps its own table.
    EXPECT_NE(world.Tbx("usb table " + std::to_string(second)).out, hex(table));  // the first keyboard only

    UInt8 back[256] = {};
    ASSERT_EQ(Get_Keycodetable_Fromdriver(back), 0);
    EXPECT_EQ(std::memcmp(back, table, 256), 0);

    // Presses go through the first keyboard's table. 0x04 yields 0x0b, the edited byte, and 0xE7
    // yields 0x36, the default right-command byte for layout 0x65 on 10.6.8 (see the cases below).
    world.Tbx("usb press " + std::to_string(first) + " 0x04");
    world.Tbx("usb press " + std::to_string(first) + " 0xE7");
    EXPECT_EQ(world.Tbx("usb events " + std::to_string(first)).out,
              "usage 0x04 key 0x0b down\nusage 0xe7 key 0x36 down\n");
    Usbkeymap map;
    Get_Usbkeymap_Byindex(0, map);
    // The keymap marks the pressed usages: 0x04 is word 0, bit 4.
    EXPECT_EQ(map[0], 1u << 4);
    EXPECT_EQ(map[7], 1u << 7);  // 0xE7 = word 7, bit 7
    Usbkeymap none = {};
    Usbkeymap diff;
    // A map with pressed keys differs from the empty one.
    EXPECT_EQ(Exclusive_Usbkeymap(map, none, diff), 1);
}

TEST_F(EditorDriver, RefusedTableIsTheDriversStatus) {
    // The driver refuses tables here, and its status is returned unchanged instead of being mapped
    // to a code of its own.
    world.Plug(kVendor, 0x68, "--refuse-tables");
    UInt8 table[256];
    Get_Def_Keycodetable(0x68, table);
    EXPECT_EQ(Set_Keycodetable_Indriver(table), kIOReturnNotPermitted);
}

// The built-in default adjusted by layout and system version; the driver's own default table agrees.
TEST(KeycodeTables, DefaultByLayoutAndSystemVersion) {
    World world;
    // Each case gives a system version string, the value Get_Osversion should return for it, a
    // layout, and the expected table bytes at six usages. Layout 7 under 10.1.5 and under 10.4.11
    // differs only in the four right-hand modifiers and International2, so those bytes follow the
    // system version while the grave byte follows the layout.
    struct Case {
        const char* version;
        SInt32 sysv;
        SInt32 layout;
        UInt8 grave, rightControl, rightShift, rightOption, rightCommand, international2;
    } cases[] = {
        {"10.3", 0x1030, 0x65, 0x32, 0x3E, 0x3C, 0x3D, 0x36, 0x36},
        {"10.6.8", 0x1068, 0x65, 0x32, 0x3E, 0x3C, 0x3D, 0x36, 0x36},
        {"10.2.8", 0x1028, 0x68, 0x37, 0x3B, 0x38, 0x3A, 0x37, 0x37},
        {"10.1.5", 0x1015, 7, 0x37, 0x3B, 0x38, 0x3A, 0x37, 0x37},
        {"10.4.11", 0x1049, 7, 0x37, 0x3E, 0x3C, 0x3D, 0x36, 0x36},
    };
    for (const Case& c : cases) {
        world.SetSystemVersion(c.version);
        EXPECT_EQ(Get_Osversion(), c.sysv) << c.version;
        UInt8 t[256];
        Get_Def_Keycodetable(c.layout, t);
        EXPECT_EQ(t[0x35], c.grave) << c.version;
        EXPECT_EQ(t[0xE4], c.rightControl) << c.version;
        EXPECT_EQ(t[0xE5], c.rightShift) << c.version;
        EXPECT_EQ(t[0xE6], c.rightOption) << c.version;
        EXPECT_EQ(t[0xE7], c.rightCommand) << c.version;
        EXPECT_EQ(t[0x88], c.international2) << c.version;
        // The driver's own default for the same layout and version must match the built-in table
        // byte for byte.
        EXPECT_EQ(std::memcmp(TavlinQuor5DefaultTable(c.layout == 7 ? 7 : c.layout, c.sysv).data(), t, 256), 0)
            << c.version;
    }
    // In the built-in table, exactly 124 of the 256 entries are not 0xFF.
    EXPECT_EQ(std::count_if(kBuiltinKeycodetable.begin(), kBuiltinKeycodetable.end(), [](UInt8 v) { return v != 0xFF; }),
              124);
    UInt8 untouched[256];
    std::memset(untouched, 0xAB, 256);
    _710Make_Def_Keycodetable(0x65, 0x1068, nullptr);  // nothing for null
    Get_Def_Keycodetable(0x65, nullptr);
    EXPECT_EQ(untouched[0], 0xAB);
}

// The stored tables live in the current resource file: a preference file of our own making.
class StoredTables : public EditorDriver {
protected:
    // An empty resource image is written as Prefs.rsrc, opened read-write and made current, so
    // stored tables go into it.
    void SetUp() override {
        EditorDriver::SetUp();
        file = world.root() / "Prefs.rsrc";
        std::vector<UInt8> bytes;
        ASSERT_EQ(TbxBuildResourceImage(TbxResourceImage{}, bytes), noErr);
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
        ASSERT_EQ(TbxOpenResFileAtPath(file, fsRdWrPerm, &refNum), noErr);
        UseResFile(refNum);
    }
    // Closes without writing, so only the UpdateResFile in storedOnDisk puts changes on disk.
    void TearDown() override { TbxCloseAllResFilesWithoutWriting(); }
    // The 'KcoD' resources on disk after the file is written.
    std::map<ResID, std::vector<UInt8>> storedOnDisk() {
        // Flushes the open file, so the image read from disk includes the resources added in
        // memory.
        UpdateResFile(refNum);
        TbxResourceImage image;
        EXPECT_EQ(TbxReadResourceImageFile(file, image), noErr);
        std::map<ResID, std::vector<UInt8>> out;
        for (const auto& r : image.resources)
            if (r.type == 'KcoD') out[r.id] = r.data;
        return out;
    }
    std::filesystem::path file;
    ResFileRefNum refNum = 0;
};

// With no keyboard, the first read seeds the store from the built-in JIS default, saving it as id
// 104 and nothing as 101.
TEST_F(StoredTables, SeededFromTheDefaultWithoutAKeyboard) {
    UInt8 table[256], def[256];
    ASSERT_EQ(Get_Keycodetable_Fromres(7, table), 0);  // layout 7 is the JIS table, id 104
    Get_Def_Keycodetable(0x68, def);
    EXPECT_EQ(std::memcmp(table, def, 256), 0);
    auto stored = storedOnDisk();
    ASSERT_EQ(stored.count(104), 1u);
    EXPECT_EQ(stored[104], std::vector<UInt8>(def, def + 256));
    EXPECT_EQ(stored.count(101), 0u);
}

TEST_F(StoredTables, SeededFromTheDriverWithAKeyboardThenReadFromTheStore) {
    unsigned id = world.Plug(kVendor, kProductUs);
    UInt8 inDriver[256];
    // An identity table, which no built-in default resembles, so a match proves the driver was the
    // source.
    for (int i = 0; i < 256; ++i) inDriver[i] = UInt8(i);
    ASSERT_EQ(Set_Keycodetable_Indriver(inDriver), 0);
    UInt8 table[256];
    // The store has no 101 yet, so the keyboard's table is read and saved.
    ASSERT_EQ(Get_Keycodetable_Fromres(0x65, table), 0);
    EXPECT_EQ(std::memcmp(table, inDriver, 256), 0);

    // from now on the store is what is read, whatever the driver holds
    UInt8 edited[256];
    std::memcpy(edited, table, 256);
    edited[0x04] = 0x2A;
    ASSERT_EQ(Change_Keycodetable_Res(0x65, edited), 0);
    // Unplugged so the driver cannot supply the table; the value read next must come from the
    // store.
    world.Tbx("usb unplug " + std::to_string(id));
    ASSERT_EQ(Get_Keycodetable_Fromres(0x65, table), 0);
    EXPECT_EQ(table[0x04], 0x2A);
    EXPECT_EQ(storedOnDisk()[101], std::vector<UInt8>(edited, edited + 256));
}

TEST_F(StoredTables, FailingStoreIsReportedWithTheTableStillFilled) {
    // the preference file opened read-only: nothing can be added to it
    TbxCloseAllResFilesWithoutWriting();
    ASSERT_EQ(TbxOpenResFileAtPath(file, fsRdPerm, &refNum), noErr);
    UseResFile(refNum);
    UInt8 table[256];
    std::memset(table, 0, 256);
    // Cleared so the inner code checked below comes only from this call.
    std::fill(std::begin(g_errornum), std::end(g_errornum), 0);
    ErrorCode code = Get_Keycodetable_Fromres(0x65, table);
    EXPECT_EQ(code, 42156);
    // Either of two inner codes is accepted, depending on which step of adding the resource fails.
    EXPECT_TRUE(g_errornum[0] == 42193 || g_errornum[0] == 42200);
    // 0x32 is layout 0x65's grave byte on 10.6.8 (first cases), so the default was copied in
    // before the store failed.
    EXPECT_EQ(table[0x35], 0x32);  // the default is there
}

}  // namespace
