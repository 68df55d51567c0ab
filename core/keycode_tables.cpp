/*
 * Moves whole 256-entry key-code tables between three places. The first is the built-in default,
 * adjusted for layout and system version. The second is the first keyboard reached through the
 * driver. The third is the layout's 'KcoD' resource in whichever resource file is current. Reading
 * the resource falls back to the driver, then to the default, and stores what it got, so a first
 * read leaves a stored table behind.
 */
#include "core/keycode_tables.h"

#if VELKORA_VARIANT_EDITOR

#include "core/driver_interface.h"
#include "core/os_version.h"

#include <toolbox/cf.h>
#include <toolbox/memory.h>
#include <toolbox/resources.h>

#include <cstring>

enum : UInt32 { kKeycodetableSize = 256 };

// Only entry 0x35 is written, plus five more from system 0x1030 on, and every other entry keeps
// what the caller gave. For layout 7 on 0x1028, entry 0x35 becomes 0x37 and the right-hand
// modifiers keep the left-hand codes.
void _710Make_Def_Keycodetable(SInt32 layout, SInt32 systemVersion, UInt8* table) {
    if (!table) return;
    table[0x35] = Canonical_Layout(layout) == kLayoutJis ? 0x37 : 0x32;  // Grave Accent: Command on JIS
    if (systemVersion >= kSysvRightModifiers) {
        table[0xE4] = 0x3E;  // right Control
        table[0xE5] = 0x3C;  // right Shift
        table[0xE6] = 0x3D;  // right Option
        table[0xE7] = 0x36;  // right Command
        table[0x88] = 0x36;  // International2 as the right Command key
    }
}

void Get_Def_Keycodetable(SInt32 layout, UInt8* table) {
    if (!table) return;
    std::memcpy(table, kBuiltinKeycodetable.data(), kKeycodetableSize);
    // Get_Osversion gives 0 when Gestalt fails, which leaves the right-hand modifiers on the
    // left-hand codes.
    _710Make_Def_Keycodetable(layout, Get_Osversion(), table);
}

// A connection to the first keyboard, or the code of the step that failed. The failing platform status is pushed
// only when the caller reports the failure (codes not 0).
static ErrorCode Open_First_Keyboard(io_connect_t* connect, ErrorCode masterCode, ErrorCode dictionaryCode,
                                     ErrorCode enumerationCode, ErrorCode noKeyboardCode, ErrorCode openCode) {
    // This shadows the global push. A zero master code silences every push, which is how the
    // writer keeps its failures quiet.
    auto Stack_Error = [masterCode](kern_return_t status) {
        if (masterCode != 0) ::Stack_Error(status);
    };
    *connect = 0;
    mach_port_t master = 0;
    kern_return_t status = IOMasterPort(MACH_PORT_NULL, &master);
    if (status != KERN_SUCCESS) {
        Stack_Error(status);
        return masterCode;
    }
    CFMutableDictionaryRef matching = IOServiceMatching(kDriverClassName);
    if (!matching) return dictionaryCode;
    io_iterator_t iterator = 0;
    status = IOServiceGetMatchingServices(master, matching, &iterator);  // consumes the dictionary
    if (status != KERN_SUCCESS) {
        Stack_Error(status);
        return enumerationCode;
    }
    io_service_t service = IOIteratorNext(iterator);
    // Only the first matching service is used, and the iterator and then the service are released
    // whether or not the open succeeds.
    IOObjectRelease(iterator);
    if (service == 0) return noKeyboardCode;
    status = IOServiceOpen(service, mach_task_self(), 0, connect);
    IOObjectRelease(service);
    if (status != KERN_SUCCESS) {
        *connect = 0;
        Stack_Error(status);
        return openCode;
    }
    return 0;
}

ErrorCode Get_Keycodetable_Fromdriver(UInt8* table) {
    if (!table) return 42036;
    io_connect_t connect;
    ErrorCode code = Open_First_Keyboard(&connect, 42040, 42044, 42066, 42048, 42059);
    if (code != 0) return code;
    ErrorCode status = _726Get_Keytable(connect, kKeycodetableSize, table);
    IOServiceClose(connect);
    return status;
}

ErrorCode Set_Keycodetable_Indriver(const UInt8* table) {
    if (!table) return 42085;
    io_connect_t connect;
    // a keyboard that is missing or cannot be reached is not an error for writing
    if (Open_First_Keyboard(&connect, 0, 0, 0, 0, 0) != 0 || connect == 0) return 0;
    ErrorCode status = _726Set_Keytable(connect, kKeycodetableSize, table);
    IOServiceClose(connect);
    return status;
}

ErrorCode Get_Keycodetable_Fromres(SInt32 layout, UInt8* table) {
    if (!table) return 42129;
    ResID id = ResID(Canonical_Layout(layout));
    Handle stored = Get1Resource(kKeycodetableResType, id);
    // A purged handle has a null master pointer and is treated like a missing resource.
    if (stored && *stored) {
        // a short resource gives what it has; the rest produces nothing
        Size size = GetHandleSize(stored);
        // A 200-byte resource fills entries 0 to 199 and leaves 200 to 255 at 0xFF, and bytes past
        // 256 are ignored.
        std::memset(table, 0xFF, kKeycodetableSize);
        std::memcpy(table, *stored, size_t(size < Size(kKeycodetableSize) ? size : Size(kKeycodetableSize)));
        return 0;
    }
    // The driver's failure code is not returned, and the default takes the place of its table.
    if (Get_Keycodetable_Fromdriver(table) != 0) Get_Def_Keycodetable(layout, table);
    // When storing fails the table is still filled for the caller, yet 42156 is returned with the
    // storing code pushed.
    ErrorCode code = Change_Keycodetable_Res(layout, table);
    if (code != 0) {
        Stack_Error(code);
        return 42156;
    }
    return 0;
}

ErrorCode Change_Keycodetable_Res(SInt32 layout, const UInt8* table) {
    if (!table) return 42169;
    ResID id = ResID(Canonical_Layout(layout));
    Handle resource = Get1Resource(kKeycodetableResType, id);
    // The new handle is disposed when AddResource fails, since the Resource Manager has not taken
    // it.
    if (!resource) {
        resource = NewHandleClear(kKeycodetableSize);
        if (!resource) {
            if (OSErr err = MemError()) Stack_Error(err);
            return 42190;
        }
        static const unsigned char kNoName[1] = {0};
        AddResource(resource, kKeycodetableResType, id, kNoName);
        if (OSErr err = ResError()) {
            Stack_Error(err);
            DisposeHandle(resource);
            return 42193;
        }
    } else if (GetHandleSize(resource) != Size(kKeycodetableSize)) {
        // Any size other than 256, longer as well as shorter, is set to 256 before the copy.
        SetHandleSize(resource, kKeycodetableSize);  // a damaged short resource is made whole
        if (OSErr err = MemError()) {
            Stack_Error(err);
            return 42190;
        }
    }
    std::memcpy(*resource, table, kKeycodetableSize);
    // Marking the resource changed is what makes a later update or close of the file write it.
    ChangedResource(resource);
    if (OSErr err = ResError()) {
        Stack_Error(err);
        return 42200;
    }
    return 0;
}

#endif  // VELKORA_VARIANT_EDITOR
