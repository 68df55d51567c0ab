// Key-code tables: for every USB HID usage of the Keyboard/Keypad page, the Mac virtual key code the driver
// reports (0xFF: the usage produces nothing). A table always moves whole: between the driver, the preference
// file ('KcoD' 101 and 104) and the editor's windows.
#pragma once

#include "core/error_stack.h"

#include <toolbox/types.h>

#include <array>

typedef UInt8 Keycodetable[256];

enum : SInt32 {
    kLayoutUs = 0x65,   // 101: the US keyboard; also the resource id of its stored table
    kLayoutJis = 0x68,  // 104: the JIS keyboard
    kProductJisOld = 7, // the JIS keyboard's older product ID
};
enum : ResType { kKeycodetableResType = 'KcoD' };
enum : SInt32 { kSysvRightModifiers = 0x1030 };  // from 10.3 on the right-hand modifiers have codes of their own

// 7 and 0x68 are the JIS layout; every other value is the US layout.
constexpr SInt32 Canonical_Layout(SInt32 layoutOrProduct) {
    return (layoutOrProduct == kProductJisOld || layoutOrProduct == kLayoutJis) ? SInt32(kLayoutJis) : SInt32(kLayoutUs);
}

// The built-in table before the adjustment by layout and system version: 124 usages mapped, the right-hand
// modifiers carrying the left-hand codes and International2 carrying 0x37.
constexpr std::array<UInt8, 256> Builtin_Keycodetable() {
    std::array<UInt8, 256> t{};
    for (auto& v : t) v = 0xFF;
    auto run = [&t](unsigned first, std::initializer_list<UInt8> codes) {
        for (UInt8 c : codes) t[first++] = c;
    };
    run(0x04, {0x00, 0x0B, 0x08, 0x02, 0x0E, 0x03, 0x05, 0x04, 0x22, 0x26, 0x28, 0x25, 0x2E,
               0x2D, 0x1F, 0x23, 0x0C, 0x0F, 0x01, 0x11, 0x20, 0x09, 0x0D, 0x07, 0x10, 0x06});
    run(0x1E, {0x12, 0x13, 0x14, 0x15, 0x17, 0x16, 0x1A, 0x1C, 0x19, 0x1D});
    run(0x28, {0x24, 0x35, 0x33, 0x30, 0x31});
    run(0x2D, {0x1B, 0x18, 0x21, 0x1E, 0x2A, 0x2A, 0x29, 0x27, 0x32, 0x2B, 0x2F, 0x2C});
    run(0x39, {0x39});
    run(0x3A, {0x7A, 0x78, 0x63, 0x76, 0x60, 0x61, 0x62, 0x64, 0x65, 0x6D, 0x67, 0x6F});
    run(0x46, {0x69, 0x6B, 0x71});
    run(0x49, {0x72, 0x73, 0x74, 0x75, 0x77, 0x79, 0x7C, 0x7B, 0x7D, 0x7E});
    run(0x53, {0x47, 0x4B, 0x43, 0x4E, 0x45, 0x4C, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5B, 0x5C, 0x52, 0x41});
    run(0x64, {0x0A, 0x6E, 0x7F, 0x51});
    run(0x68, {0x69, 0x6B, 0x71, 0x6A});
    run(0x6F, {0x4D});
    run(0x7F, {0x4A, 0x48, 0x49});
    run(0x85, {0x5F});
    run(0x87, {0x5E, 0x37, 0x5D, 0x68, 0x66});
    run(0x90, {0x68, 0x66});
    run(0xE0, {0x3B, 0x38, 0x3A, 0x37, 0x3B, 0x38, 0x3A, 0x37});
    return t;
}
inline constexpr std::array<UInt8, 256> kBuiltinKeycodetable = Builtin_Keycodetable();

#if VELKORA_VARIANT_EDITOR
// Applies the adjustment by layout (entry 0x35: Command on JIS, Grave on US) and system version (from 0x1030 on
// the right-hand modifiers get their own codes and International2 is the right Command key). Nothing for null.
void _710Make_Def_Keycodetable(SInt32 layout, SInt32 systemVersion, UInt8* table);

// The built-in default adjusted for the layout and the running system. Nothing for a null table.
void Get_Def_Keycodetable(SInt32 layout, UInt8* table);

// The table in force in the first keyboard. 0 with the table filled, or the driver's status, or a code below.
ErrorCode Get_Keycodetable_Fromdriver(UInt8* table);
// Writes the table into the first keyboard. No keyboard (or none reachable) is 0, not an error.
ErrorCode Set_Keycodetable_Indriver(const UInt8* table);
// The stored table of the layout from the current resource file; seeded from the driver (else the default)
// and stored when there is none.
ErrorCode Get_Keycodetable_Fromres(SInt32 layout, UInt8* table);
// Stores the table as the layout's 'KcoD' resource in the current resource file, marked changed.
ErrorCode Change_Keycodetable_Res(SInt32 layout, const UInt8* table);
#endif
