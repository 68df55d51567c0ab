#include "zanthe_TavlinQuor5.h"

#include "core/keycode_tables.h"

std::array<uint8_t, 256> TavlinQuor5DefaultTable(uint32_t productID, uint32_t systemVersion) {
    std::array<uint8_t, 256> table = kBuiltinKeycodetable;
    bool jis = Canonical_Layout(SInt32(productID)) == kLayoutJis;
    table[0x35] = jis ? 0x37 : 0x32;  // Grave Accent: Command on the JIS keyboard
    if (systemVersion >= kSysvRightModifiers) {
        table[0xE4] = 0x3E;  // right Control
        table[0xE5] = 0x3C;  // right Shift
        table[0xE6] = 0x3D;  // right Option
        table[0xE7] = 0x36;  // right Command
        table[0x88] = 0x36;  // International2 as right Command
    }
    return table;
}
