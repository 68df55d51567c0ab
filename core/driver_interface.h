// The keyboard driver interface: finding the driver's services (class zanthe_TavlinQuor5), the user-client
// method wrappers of module 726, and the device-information and key-state functions built on them.
//
// Every operation opens a connection (type 0), makes one call and closes it; nothing outlives the call.
#pragma once

#include "core/error_stack.h"

#include <toolbox/iokit.h>
#include <toolbox/types.h>

// The driver's key-state bitmap: eight host-order words; usage u is down when bit (u % 32) of word (u / 32) is set.
typedef UInt32 Usbkeymap[8];

#define kDriverClassName "zanthe_TavlinQuor5"

// The driver's method selectors, in the editor's and the agent's numbering (the driver tells them apart by the
// call's shape).
enum : UInt32 {
#if VELKORA_VARIANT_EDITOR
    kSelectorGetKeymap = 0,
    kSelectorGetDeviceInfo = 1,
    kSelectorGetKeytable = 2,
    kSelectorSetKeytable = 3,
    kSelectorSetKeytableDef = 4,
#else
    kSelectorGetKeymap = 0,
    kSelectorSetKeytable = 1,
    kSelectorSetKeytableDef = 2,
#endif
};

// Module 726: each checks its arguments (connection 0 or a null pointer: its invalid-argument code, no call),
// makes one call and returns the driver's status unchanged.
ErrorCode _726Get_Keymap(io_connect_t connect, UInt32* keymap);
ErrorCode _726Set_Keytable(io_connect_t connect, UInt32 size, const UInt8* table);
ErrorCode _726Set_Keytable_Def(io_connect_t connect);
#if VELKORA_VARIANT_EDITOR
ErrorCode _726Get_Device_Info(io_connect_t connect, SInt32* vendor, SInt32* product);
ErrorCode _726Get_Keytable(io_connect_t connect, UInt32 size, UInt8* table);
#endif

#if VELKORA_VARIANT_EDITOR
// Vendor and product ID through the driver; a keyboard that cannot be opened or does not answer reads as 0, 0.
void Get_Deviceinfo_Bydevice(io_service_t service, SInt32* vendor, SInt32* product);
// The same for the first keyboard of the registry; the index is not used.
void Get_Deviceinfo_Byindex(SInt32 index, SInt32* vendor, SInt32* product);

// The keys held down on a keyboard; the buffer keeps what it held when the driver does not answer.
void Get_Usbkeymap_Bydevice(io_service_t service, UInt32* keymap);
// The keys held down on the first keyboard: all clear when there is none. The index is not used.
void Get_Usbkeymap_Byindex(SInt32 index, UInt32* keymap);
// difference = a XOR b word by word; true when any key changed. False without writing for a null pointer.
Boolean Exclusive_Usbkeymap(const UInt32* a, const UInt32* b, UInt32* difference);
void Copy_Usbkeymap(const UInt32* source, UInt32* destination);
#endif

#if VELKORA_VARIANT_AGENT
// Vendor and product ID from the service's registry properties "VendorID" and "ProductID"; a null output skips
// its property. 55178 service 0, 55185 no vendor ID, 55195 no product ID.
ErrorCode Get_Device_Info_Bydevice(io_service_t service, SInt32* vendor, SInt32* product);
// The same through the service behind a connection. 55209 connection 0, 55212 no service, 55216 reading failed.
ErrorCode Get_Device_Info_Byconnect(io_connect_t connect, SInt32* vendor, SInt32* product);
#endif
