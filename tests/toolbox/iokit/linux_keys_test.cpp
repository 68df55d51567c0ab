// The keyboard bridge's key tables: the kernel's HID mapping and its inverse, and the Mac-to-Linux table checked
// against the toolbox's own HID-to-Mac table wherever that is one to one; the ties decided once, here.
#include "linux_keys.h"

#include "display_internal.h"

#include <linux/input-event-codes.h>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

namespace {

TEST(LinuxKeys, HidUsagesAndTheirInverse) {
    const std::pair<uint32_t, uint16_t> anchors[] = {
        {0x04, KEY_A}, {0x1D, KEY_Z}, {0x1E, KEY_1}, {0x27, KEY_0}, {0x28, KEY_ENTER}, {0x39, KEY_CAPSLOCK},
        {0x45, KEY_F12}, {0x53, KEY_NUMLOCK}, {0x64, KEY_102ND}, {0x68, KEY_F13}, {0x87, KEY_RO}, {0x89, KEY_YEN},
        {0x90, KEY_HANGEUL}, {0xE0, KEY_LEFTCTRL}, {0xE7, KEY_RIGHTMETA},
    };
    for (const auto& [usage, code] : anchors) EXPECT_EQ(kHidUsageToLinuxKey[usage], code) << std::hex << usage;

    // where two usages give one key, the fallback takes the one a US keyboard has
    const std::map<uint16_t, uint32_t> ties = {
        {KEY_BACKSLASH, 0x31}, {KEY_DELETE, 0x4C}, {KEY_MUTE, 0x7F}, {KEY_VOLUMEUP, 0x80}, {KEY_VOLUMEDOWN, 0x81},
        {KEY_STOP, 0x78}, {KEY_FIND, 0x7E},
    };
    for (uint32_t usage = 0x04; usage <= 0xE7; ++usage) {
        uint16_t code = kHidUsageToLinuxKey[usage];
        if (!code) continue;
        auto tie = ties.find(code);
        EXPECT_EQ(LinuxKeyToHidUsage(code), tie == ties.end() ? usage : tie->second) << std::hex << usage;
    }
    // media usages have Consumer-page twins: their keys pass through; keys of no usage give 0
    for (int code : {KEY_PLAYPAUSE, KEY_NEXTSONG, KEY_WWW, KEY_CALC, KEY_FN, KEY_RESERVED, KEY_MAX})
        EXPECT_EQ(LinuxKeyToHidUsage(uint16_t(code)), 0u) << code;
    EXPECT_EQ(LinuxKeyToHidUsage(0xFFFF), 0u);
}

TEST(LinuxKeys, MacKeysAgreeWithTheHidTables) {
    // the ties: Mac keys given by several usages, or whose usage has no Linux key of the same meaning
    const std::map<uint8_t, uint16_t> decided = {
        {0x2A, KEY_BACKSLASH}, {0x37, KEY_LEFTMETA}, {0x36, KEY_RIGHTMETA}, {0x68, KEY_HENKAN},
        {0x66, KEY_MUHENKAN},  {0x0A, KEY_102ND},    {0x5D, KEY_YEN},       {0x5E, KEY_RO},
        {0x6E, KEY_COMPOSE},   {0x3F, KEY_FN},       {0x7F, 0},             {0x69, KEY_F13},
        {0x6B, KEY_F14},       {0x71, KEY_F15},
    };
    for (const auto& [mac, code] : decided) EXPECT_EQ(kMacKeyToLinuxKey[mac], code) << std::hex << int(mac);

    std::map<uint8_t, std::vector<uint32_t>> usagesOf;
    for (uint32_t usage = 0; usage < 256; ++usage) {
        UInt8 mac = TbxKeyCodeForHIDUsage(UInt16(usage));
        if (mac != 0xFF) usagesOf[mac].push_back(usage);
    }
    size_t compared = 0;
    for (const auto& [mac, usages] : usagesOf) {
        // every Mac key a keyboard can give has a Linux key (Power alone is kept from the host)
        if (mac != 0x7F) {
            EXPECT_NE(kMacKeyToLinuxKey[mac], 0) << std::hex << int(mac);
        }
        if (usages.size() != 1 || decided.count(mac)) continue;
        EXPECT_EQ(kMacKeyToLinuxKey[mac], kHidUsageToLinuxKey[usages[0]])
            << "Mac " << std::hex << int(mac) << " from usage " << usages[0];
        compared++;
    }
    EXPECT_GT(compared, 90u) << "the tables agree on most keys";

    // no two Mac keys give one Linux key, and none turns the host off
    std::set<uint16_t> seen;
    for (size_t mac = 0; mac < kMacKeyToLinuxKey.size(); ++mac) {
        uint16_t code = kMacKeyToLinuxKey[mac];
        if (!code) continue;
        EXPECT_TRUE(seen.insert(code).second) << "Mac " << std::hex << mac << " repeats a Linux key";
        EXPECT_NE(code, KEY_POWER);
    }
}

}  // namespace
