/*
 * Wraps the driver's user-client methods and builds the device-information and key-state helpers
 * on them. Each wrapper checks its arguments, makes one call and returns the driver's status
 * unchanged. The editor's helpers find the first service of the driver's class, open a type-0
 * connection, call a wrapper and close the connection before returning. The agent reads vendor and
 * product IDs from registry properties instead, and stacks the lower code under its own when going
 * through a connection.
 */
#include "core/driver_interface.h"

#include <toolbox/cf.h>

#include <cstring>

// Invalid-argument codes of module 726, per deliverable.
enum : ErrorCode {
#if VELKORA_VARIANT_EDITOR
    kErrGetKeymapArg = 726065,
    kErrGetDeviceInfoArg = 726015,
    kErrGetKeytableArg = 726052,
    kErrSetKeytableArg = 726030,
    kErrSetKeytableDefArg = 726041,
#else
    kErrGetKeymapArg = 726032,
    kErrSetKeytableArg = 726010,
    kErrSetKeytableDefArg = 726021,
#endif
};

// Eight 32-bit words of four bytes each: the structure size the keymap call expects.
enum : UInt32 { kUsbkeymapSize = 32 };

ErrorCode _726Get_Keymap(io_connect_t connect, UInt32* keymap) {
    if (connect == 0 || !keymap) return kErrGetKeymapArg;
    // The size goes by pointer so the driver can report its own, but the result is not checked
    // here.
    IOByteCount size = kUsbkeymapSize;
    return IOConnectMethodScalarIStructureO(connect, kSelectorGetKeymap, 0, &size, keymap);
}

ErrorCode _726Set_Keytable(io_connect_t connect, UInt32 size, const UInt8* table) {
    if (connect == 0 || !table) return kErrSetKeytableArg;
    return IOConnectMethodScalarIStructureI(connect, kSelectorSetKeytable, 0, size, table);
}

ErrorCode _726Set_Keytable_Def(io_connect_t connect) {
    if (connect == 0) return kErrSetKeytableDefArg;
    return IOConnectMethodScalarIScalarO(connect, kSelectorSetKeytableDef, 0, 0);
}

#if VELKORA_VARIANT_EDITOR

ErrorCode _726Get_Device_Info(io_connect_t connect, SInt32* vendor, SInt32* product) {
    if (connect == 0 || !vendor || !product) return kErrGetDeviceInfoArg;
    return IOConnectMethodScalarIScalarO(connect, kSelectorGetDeviceInfo, 0, 2, vendor, product);
}

ErrorCode _726Get_Keytable(io_connect_t connect, UInt32 size, UInt8* table) {
    if (connect == 0 || !table) return kErrGetKeytableArg;
    IOByteCount expected = size;  // the size the driver reports back is not passed on
    return IOConnectMethodScalarIStructureO(connect, kSelectorGetKeytable, 0, &expected, table);
}

// The first service of the driver's class, in the registry's order; 0 when there is none or the registry
// cannot be asked.
static io_service_t First_Keyboard() {
    mach_port_t master = 0;
    if (IOMasterPort(MACH_PORT_NULL, &master) != KERN_SUCCESS) return 0;
    CFMutableDictionaryRef matching = IOServiceMatching(kDriverClassName);
    if (!matching) return 0;
    io_iterator_t iterator = 0;
    if (IOServiceGetMatchingServices(master, matching, &iterator) != KERN_SUCCESS) return 0;  // consumed matching
    // The first service in the registry's order, or 0 when there is none; the iterator is released
    // here, and the service goes to the caller, who must release it (as at 692 and 710).
    io_service_t service = IOIteratorNext(iterator);
    IOObjectRelease(iterator);
    return service;
}

void Get_Deviceinfo_Bydevice(io_service_t service, SInt32* vendor, SInt32* product) {
    SInt32 vendorId = 0, productId = 0;
    if (service != 0) {
        io_connect_t connect = 0;
        if (IOServiceOpen(service, mach_task_self(), 0, &connect) == KERN_SUCCESS) {
            // A failed call resets both IDs, so a partial answer is never handed out.
            if (_726Get_Device_Info(connect, &vendorId, &productId) != 0) vendorId = productId = 0;
            IOServiceClose(connect);
        }
    }
    // Written even when the service is 0 or cannot be opened, which is how such a keyboard reads
    // as 0, 0.
    if (vendor) *vendor = vendorId;
    if (product) *product = productId;
}

void Get_Deviceinfo_Byindex(SInt32 index, SInt32* vendor, SInt32* product) {
    // Zeroed before the lookup, so no keyboard in the registry also reads as 0, 0.
    if (vendor) *vendor = 0;
    if (product) *product = 0;
    io_service_t service = First_Keyboard();
    if (service == 0) return;
    Get_Deviceinfo_Bydevice(service, vendor, product);
    IOObjectRelease(service);
}

void Get_Usbkeymap_Bydevice(io_service_t service, UInt32* keymap) {
    if (service == 0 || !keymap) return;
    io_connect_t connect = 0;
    if (IOServiceOpen(service, mach_task_self(), 0, &connect) != KERN_SUCCESS) return;
    Usbkeymap received;
    // The reply lands in a local buffer and is copied only on success, so a failed call leaves the
    // caller's keymap as it was.
    if (_726Get_Keymap(connect, received) == 0) std::memcpy(keymap, received, sizeof received);
    IOServiceClose(connect);
}

void Get_Usbkeymap_Byindex(SInt32 index, UInt32* keymap) {
    if (!keymap) return;
    // Cleared first: with no keyboard, or a failing driver, all keys read as up.
    std::memset(keymap, 0, sizeof(Usbkeymap));
    io_service_t service = First_Keyboard();
    if (service == 0) return;
    Get_Usbkeymap_Bydevice(service, keymap);
    IOObjectRelease(service);
}

Boolean Exclusive_Usbkeymap(const UInt32* a, const UInt32* b, UInt32* difference) {
    if (!a || !b || !difference) return 0;
    UInt32 any = 0;
    // For example, a[0] = 0x10 and b[0] = 0x30 give difference[0] = 0x20, so the result is true.
    for (int i = 0; i < 8; ++i) {
        difference[i] = a[i] ^ b[i];
        any |= difference[i];
    }
    return any != 0;
}

void Copy_Usbkeymap(const UInt32* source, UInt32* destination) {
    if (!source || !destination) return;
    // memmove, so source and destination may overlap.
    std::memmove(destination, source, sizeof(Usbkeymap));
}

#endif  // VELKORA_VARIANT_EDITOR

#if VELKORA_VARIANT_AGENT

// A registry property of the service as a signed 32-bit number; false when it is absent or not a number.
static bool Read_Number_Property(io_service_t service, const char* key, SInt32* value) {
    CFStringRef name = CFStringCreateWithCString(kCFAllocatorDefault, key, kCFStringEncodingUTF8);
    if (!name) return false;
    CFTypeRef property = IORegistryEntryCreateCFProperty(service, name, kCFAllocatorDefault, 0);
    CFRelease(name);
    if (!property) return false;
    // The type is checked before the value is taken, so a property of another type reads as
    // absent.
    bool ok = CFGetTypeID(property) == CFNumberGetTypeID() &&
              CFNumberGetValue(static_cast<CFNumberRef>(property), kCFNumberSInt32Type, value);
    CFRelease(property);
    return ok;
}

ErrorCode Get_Device_Info_Bydevice(io_service_t service, SInt32* vendor, SInt32* product) {
    if (service == 0) return 55178;
    // The vendor is read first; its failure returns before the product is read, leaving product
    // untouched.
    if (vendor && !Read_Number_Property(service, "VendorID", vendor)) return 55185;
    if (product && !Read_Number_Property(service, "ProductID", product)) return 55195;
    return 0;
}

ErrorCode Get_Device_Info_Byconnect(io_connect_t connect, SInt32* vendor, SInt32* product) {
    if (connect == 0) return 55209;
    io_service_t service = 0;
    kern_return_t status = IOConnectGetService(connect, &service);
    if (status != KERN_SUCCESS) {
        // The kernel status is stacked beneath 55212.
        Stack_Error(status);
        return 55212;
    }
    ErrorCode code = Get_Device_Info_Bydevice(service, vendor, product);
    IOObjectRelease(service);
    if (code != 0) {
        // The inner code (55178, 55185 or 55195) is stacked beneath 55216, after the service has
        // been released.
        Stack_Error(code);
        return 55216;
    }
    return 0;
}

#endif  // VELKORA_VARIANT_AGENT
