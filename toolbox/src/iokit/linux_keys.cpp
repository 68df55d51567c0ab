// The key code tables of the keyboard bridge. kHidUsageToLinuxKey follows the kernel's HID input layer
// (drivers/hid/hid-input.c, its hid_keyboard table): the keys a Linux desktop sees from a USB keyboard.
#include "linux_keys.h"

#include <linux/input-event-codes.h>

namespace {

struct UsageKey {
    uint8_t usage;
    uint16_t key;
};

// Usages the kernel reports as KEY_UNKNOWN, or not at all, are left out (0).
constexpr UsageKey kUsageKeys[] = {
    {0x04, KEY_A}, {0x05, KEY_B}, {0x06, KEY_C}, {0x07, KEY_D}, {0x08, KEY_E}, {0x09, KEY_F}, {0x0A, KEY_G},
    {0x0B, KEY_H}, {0x0C, KEY_I}, {0x0D, KEY_J}, {0x0E, KEY_K}, {0x0F, KEY_L}, {0x10, KEY_M}, {0x11, KEY_N},
    {0x12, KEY_O}, {0x13, KEY_P}, {0x14, KEY_Q}, {0x15, KEY_R}, {0x16, KEY_S}, {0x17, KEY_T}, {0x18, KEY_U},
    {0x19, KEY_V}, {0x1A, KEY_W}, {0x1B, KEY_X}, {0x1C, KEY_Y}, {0x1D, KEY_Z},
    {0x1E, KEY_1}, {0x1F, KEY_2}, {0x20, KEY_3}, {0x21, KEY_4}, {0x22, KEY_5}, {0x23, KEY_6}, {0x24, KEY_7},
    {0x25, KEY_8}, {0x26, KEY_9}, {0x27, KEY_0},
    {0x28, KEY_ENTER}, {0x29, KEY_ESC}, {0x2A, KEY_BACKSPACE}, {0x2B, KEY_TAB}, {0x2C, KEY_SPACE},
    {0x2D, KEY_MINUS}, {0x2E, KEY_EQUAL}, {0x2F, KEY_LEFTBRACE}, {0x30, KEY_RIGHTBRACE}, {0x31, KEY_BACKSLASH},
    {0x32, KEY_BACKSLASH}, {0x33, KEY_SEMICOLON}, {0x34, KEY_APOSTROPHE}, {0x35, KEY_GRAVE}, {0x36, KEY_COMMA},
    {0x37, KEY_DOT}, {0x38, KEY_SLASH}, {0x39, KEY_CAPSLOCK},
    {0x3A, KEY_F1}, {0x3B, KEY_F2}, {0x3C, KEY_F3}, {0x3D, KEY_F4}, {0x3E, KEY_F5}, {0x3F, KEY_F6},
    {0x40, KEY_F7}, {0x41, KEY_F8}, {0x42, KEY_F9}, {0x43, KEY_F10}, {0x44, KEY_F11}, {0x45, KEY_F12},
    {0x46, KEY_SYSRQ}, {0x47, KEY_SCROLLLOCK}, {0x48, KEY_PAUSE}, {0x49, KEY_INSERT}, {0x4A, KEY_HOME},
    {0x4B, KEY_PAGEUP}, {0x4C, KEY_DELETE}, {0x4D, KEY_END}, {0x4E, KEY_PAGEDOWN}, {0x4F, KEY_RIGHT},
    {0x50, KEY_LEFT}, {0x51, KEY_DOWN}, {0x52, KEY_UP},
    {0x53, KEY_NUMLOCK}, {0x54, KEY_KPSLASH}, {0x55, KEY_KPASTERISK}, {0x56, KEY_KPMINUS}, {0x57, KEY_KPPLUS},
    {0x58, KEY_KPENTER}, {0x59, KEY_KP1}, {0x5A, KEY_KP2}, {0x5B, KEY_KP3}, {0x5C, KEY_KP4}, {0x5D, KEY_KP5},
    {0x5E, KEY_KP6}, {0x5F, KEY_KP7}, {0x60, KEY_KP8}, {0x61, KEY_KP9}, {0x62, KEY_KP0}, {0x63, KEY_KPDOT},
    {0x64, KEY_102ND}, {0x65, KEY_COMPOSE}, {0x66, KEY_POWER}, {0x67, KEY_KPEQUAL},
    {0x68, KEY_F13}, {0x69, KEY_F14}, {0x6A, KEY_F15}, {0x6B, KEY_F16}, {0x6C, KEY_F17}, {0x6D, KEY_F18},
    {0x6E, KEY_F19}, {0x6F, KEY_F20}, {0x70, KEY_F21}, {0x71, KEY_F22}, {0x72, KEY_F23}, {0x73, KEY_F24},
    {0x74, KEY_OPEN}, {0x75, KEY_HELP}, {0x76, KEY_PROPS}, {0x77, KEY_FRONT}, {0x78, KEY_STOP},
    {0x79, KEY_AGAIN}, {0x7A, KEY_UNDO}, {0x7B, KEY_CUT}, {0x7C, KEY_COPY}, {0x7D, KEY_PASTE}, {0x7E, KEY_FIND},
    {0x7F, KEY_MUTE}, {0x80, KEY_VOLUMEUP}, {0x81, KEY_VOLUMEDOWN},
    {0x85, KEY_KPCOMMA}, {0x87, KEY_RO}, {0x88, KEY_KATAKANAHIRAGANA}, {0x89, KEY_YEN}, {0x8A, KEY_HENKAN},
    {0x8B, KEY_MUHENKAN}, {0x8C, KEY_KPJPCOMMA}, {0x90, KEY_HANGEUL}, {0x91, KEY_HANJA}, {0x92, KEY_KATAKANA},
    {0x93, KEY_HIRAGANA}, {0x94, KEY_ZENKAKUHANKAKU}, {0x9C, KEY_DELETE},
    {0xB6, KEY_KPLEFTPAREN}, {0xB7, KEY_KPRIGHTPAREN}, {0xD8, KEY_DELETE},
    {0xE0, KEY_LEFTCTRL}, {0xE1, KEY_LEFTSHIFT}, {0xE2, KEY_LEFTALT}, {0xE3, KEY_LEFTMETA},
    {0xE4, KEY_RIGHTCTRL}, {0xE5, KEY_RIGHTSHIFT}, {0xE6, KEY_RIGHTALT}, {0xE7, KEY_RIGHTMETA},
    {0xE8, KEY_PLAYPAUSE}, {0xE9, KEY_STOPCD}, {0xEA, KEY_PREVIOUSSONG}, {0xEB, KEY_NEXTSONG},
    {0xEC, KEY_EJECTCD}, {0xED, KEY_VOLUMEUP}, {0xEE, KEY_VOLUMEDOWN}, {0xEF, KEY_MUTE}, {0xF0, KEY_WWW},
    {0xF1, KEY_BACK}, {0xF2, KEY_FORWARD}, {0xF3, KEY_STOP}, {0xF4, KEY_FIND}, {0xF5, KEY_SCROLLUP},
    {0xF6, KEY_SCROLLDOWN}, {0xF7, KEY_EDIT}, {0xF8, KEY_SLEEP}, {0xF9, KEY_COFFEE}, {0xFA, KEY_REFRESH},
    {0xFB, KEY_CALC},
};

// The usages the fallback gives back: the keys of a keyboard (up to the right GUI key). Where two of them give
// the same Linux key the lower usage wins: 0x31 (US backslash) over 0x32 (non-US #), Delete Forward over the
// keypad's and the alternate erase. The media usages (0xE8 on) have a Consumer-page twin: their keys pass through.
constexpr uint32_t kFallbackLastUsage = 0xE7;

struct MacKey {
    uint8_t mac;
    uint16_t key;
};

// Mac virtual key codes (US ANSI names, JIS extras) to Linux keys. Where the Mac key comes from a usage that has a
// Linux key of its own, it is that key (a PC keyboard's Insert gives Help, and Help gives KEY_INSERT back); the
// rest is decided here:
//   Command 0x37/0x36: KEY_LEFTMETA/KEY_RIGHTMETA; Option: KEY_LEFTALT/KEY_RIGHTALT.
//   F13/F14/F15 (0x69/0x6B/0x71, also given by Print Screen, Scroll Lock, Pause): KEY_F13/F14/F15.
//   Kana 0x68: KEY_HENKAN, Eisu 0x66: KEY_MUHENKAN (what Japanese input methods on Linux take for "on"/"off").
//   Section 0x0A: KEY_102ND; Yen 0x5D: KEY_YEN; Underscore (Ro) 0x5E: KEY_RO; keypad comma 0x5F: KEY_KPCOMMA.
//   Context menu 0x6E: KEY_COMPOSE; Fn 0x3F: KEY_FN (most desktops ignore it); F20 0x5A: KEY_F20.
//   Volume up/down, mute 0x48/0x49/0x4A: KEY_VOLUMEUP/KEY_VOLUMEDOWN/KEY_MUTE.
//   Power 0x7F: nothing (KEY_POWER turns the host off).
constexpr MacKey kMacKeys[] = {
    {0x00, KEY_A}, {0x01, KEY_S}, {0x02, KEY_D}, {0x03, KEY_F}, {0x04, KEY_H}, {0x05, KEY_G}, {0x06, KEY_Z},
    {0x07, KEY_X}, {0x08, KEY_C}, {0x09, KEY_V}, {0x0A, KEY_102ND}, {0x0B, KEY_B}, {0x0C, KEY_Q}, {0x0D, KEY_W},
    {0x0E, KEY_E}, {0x0F, KEY_R}, {0x10, KEY_Y}, {0x11, KEY_T}, {0x12, KEY_1}, {0x13, KEY_2}, {0x14, KEY_3},
    {0x15, KEY_4}, {0x16, KEY_6}, {0x17, KEY_5}, {0x18, KEY_EQUAL}, {0x19, KEY_9}, {0x1A, KEY_7},
    {0x1B, KEY_MINUS}, {0x1C, KEY_8}, {0x1D, KEY_0}, {0x1E, KEY_RIGHTBRACE}, {0x1F, KEY_O}, {0x20, KEY_U},
    {0x21, KEY_LEFTBRACE}, {0x22, KEY_I}, {0x23, KEY_P}, {0x24, KEY_ENTER}, {0x25, KEY_L}, {0x26, KEY_J},
    {0x27, KEY_APOSTROPHE}, {0x28, KEY_K}, {0x29, KEY_SEMICOLON}, {0x2A, KEY_BACKSLASH}, {0x2B, KEY_COMMA},
    {0x2C, KEY_SLASH}, {0x2D, KEY_N}, {0x2E, KEY_M}, {0x2F, KEY_DOT}, {0x30, KEY_TAB}, {0x31, KEY_SPACE},
    {0x32, KEY_GRAVE}, {0x33, KEY_BACKSPACE}, {0x35, KEY_ESC}, {0x36, KEY_RIGHTMETA}, {0x37, KEY_LEFTMETA},
    {0x38, KEY_LEFTSHIFT}, {0x39, KEY_CAPSLOCK}, {0x3A, KEY_LEFTALT}, {0x3B, KEY_LEFTCTRL},
    {0x3C, KEY_RIGHTSHIFT}, {0x3D, KEY_RIGHTALT}, {0x3E, KEY_RIGHTCTRL}, {0x3F, KEY_FN}, {0x40, KEY_F17},
    {0x41, KEY_KPDOT}, {0x43, KEY_KPASTERISK}, {0x45, KEY_KPPLUS}, {0x47, KEY_NUMLOCK}, {0x48, KEY_VOLUMEUP},
    {0x49, KEY_VOLUMEDOWN}, {0x4A, KEY_MUTE}, {0x4B, KEY_KPSLASH}, {0x4C, KEY_KPENTER}, {0x4E, KEY_KPMINUS},
    {0x4F, KEY_F18}, {0x50, KEY_F19}, {0x51, KEY_KPEQUAL}, {0x52, KEY_KP0}, {0x53, KEY_KP1}, {0x54, KEY_KP2},
    {0x55, KEY_KP3}, {0x56, KEY_KP4}, {0x57, KEY_KP5}, {0x58, KEY_KP6}, {0x59, KEY_KP7}, {0x5A, KEY_F20},
    {0x5B, KEY_KP8}, {0x5C, KEY_KP9}, {0x5D, KEY_YEN}, {0x5E, KEY_RO}, {0x5F, KEY_KPCOMMA}, {0x60, KEY_F5},
    {0x61, KEY_F6}, {0x62, KEY_F7}, {0x63, KEY_F3}, {0x64, KEY_F8}, {0x65, KEY_F9}, {0x66, KEY_MUHENKAN},
    {0x67, KEY_F11}, {0x68, KEY_HENKAN}, {0x69, KEY_F13}, {0x6A, KEY_F16}, {0x6B, KEY_F14}, {0x6D, KEY_F10},
    {0x6E, KEY_COMPOSE}, {0x6F, KEY_F12}, {0x71, KEY_F15}, {0x72, KEY_INSERT}, {0x73, KEY_HOME},
    {0x74, KEY_PAGEUP}, {0x75, KEY_DELETE}, {0x76, KEY_F4}, {0x77, KEY_END}, {0x78, KEY_F2}, {0x79, KEY_PAGEDOWN},
    {0x7A, KEY_F1}, {0x7B, KEY_LEFT}, {0x7C, KEY_RIGHT}, {0x7D, KEY_DOWN}, {0x7E, KEY_UP},
};

}  // namespace

const std::array<uint16_t, 256> kHidUsageToLinuxKey = [] {
    std::array<uint16_t, 256> table{};
    for (const UsageKey& entry : kUsageKeys) table[entry.usage] = entry.key;
    return table;
}();

const std::array<uint16_t, 128> kMacKeyToLinuxKey = [] {
    std::array<uint16_t, 128> table{};
    for (const MacKey& entry : kMacKeys) table[entry.mac] = entry.key;
    return table;
}();

uint32_t LinuxKeyToHidUsage(uint16_t code) {
    static const std::array<uint8_t, KEY_CNT> inverse = [] {
        std::array<uint8_t, KEY_CNT> table{};
        for (uint32_t usage = kFallbackLastUsage; usage >= 0x04; --usage)  // downwards: the lower usage wins
            if (kHidUsageToLinuxKey[usage]) table[kHidUsageToLinuxKey[usage]] = uint8_t(usage);
        return table;
    }();
    return code < inverse.size() ? inverse[code] : 0;
}
