// The Tavlin Quor5 keyboard driver: one instance per keyboard. It keeps its own default table and the table in
// force, the key-state bitmap, and translates every key press through the table in force into a virtual key
// code event that the registry daemon publishes to watching clients.
#pragma once

#include "kext_interface.h"

#include <array>
#include <cstdint>

class zanthe_TavlinQuor5 {
public:
    zanthe_TavlinQuor5(const TbxKextDevice& device, const TbxKextHost& host);

    // A user-client method call. Both numberings of the methods are accepted, told apart by the call's shape:
    //   selector 0, structure out (32):       read the key-state bitmap
    //   selector 1, scalar out (2 outputs):    read vendor and product ID
    //   selector 1 or 3, structure in (256):   replace the table in force
    //   selector 2, structure out (256):       read the table in force
    //   selector 2 or 4, scalar out (none):    restore the default table
    int32_t CallMethod(const TbxKextCall& call);
    void KeyChanged(uint32_t usage, bool down);

    const std::array<uint8_t, 256>& TableInForce() const { return table_; }
    const std::array<uint8_t, 256>& DefaultTable() const { return defaultTable_; }

private:
    int32_t readKeymap(const TbxKextCall& call);
    int32_t readDeviceInfo(const TbxKextCall& call);
    int32_t readTable(const TbxKextCall& call);
    int32_t replaceTable(const TbxKextCall& call);
    int32_t restoreDefaultTable(const TbxKextCall& call);

    TbxKextDevice device_;
    TbxKextHost host_;
    std::array<uint8_t, 256> defaultTable_;
    std::array<uint8_t, 256> table_;
    std::array<uint32_t, 8> keymap_{};        // usage u is bit (u % 32) of word (u / 32)
    std::array<uint8_t, 256> codeOnPress_{};  // the code each held key went down with, for its release
};

// The driver's default table for a keyboard: the built-in table adjusted for the layout (product 7 and 0x68 are
// JIS) and the system version.
std::array<uint8_t, 256> TavlinQuor5DefaultTable(uint32_t productID, uint32_t systemVersion);
