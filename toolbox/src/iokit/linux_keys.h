// Key code tables between the HID Keyboard/Keypad page, the Mac virtual key codes and the Linux input key codes
// (<linux/input-event-codes.h>), for the keyboard bridge.
#pragma once

#include <array>
#include <cstdint>

// The Linux key code the kernel's HID input layer gives each usage of the Keyboard/Keypad page (0x07), index the
// usage; 0 (KEY_RESERVED) where it gives none.
extern const std::array<uint16_t, 256> kHidUsageToLinuxKey;

// The usage of a Linux key code, for nodes that send no MSC_SCAN: the inverse of kHidUsageToLinuxKey, where two
// usages give the same key the one a US keyboard has (KEY_BACKSLASH -> 0x31, not the non-US 0x32). 0 when the key
// has no Keyboard-page usage.
uint32_t LinuxKeyToHidUsage(uint16_t code);

// The Linux key code of each Mac virtual key code (0..127); 0 where there is none (Power: KEY_POWER would turn the
// host off).
extern const std::array<uint16_t, 128> kMacKeyToLinuxKey;
