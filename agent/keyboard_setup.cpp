// Module 55: applying stored keymaps to the keyboards and restoring the driver's defaults.
#include "agent/keyboard_setup.h"

#include "core/driver_interface.h"
#include "core/preffile.h"

#include <toolbox/memory.h>
#include <toolbox/resources.h>

#include <cstring>

enum : ErrorCode {
    kErrSetupAllNoDictionary = 55042,
    kErrSetupAllNoIterator = 55039,
    kErrSetupNoService = 55059,
    kErrSetupOpen = 55062,
};

enum : ResID { kLayoutUs = 0x65, kLayoutJis = 0x68 };
enum : UInt32 { kKeytableSize = 256 };

// Reads the stored table 'KcoD' id of the preference file, opened read-only for this moment only. False when
// there is no file, it cannot be opened, or it holds no such table. A stored table shorter than 256 bytes is not
// a table: nothing is read beyond the resource and nothing is applied. Of a longer one the first 256 bytes count.
static Boolean Read_Stored_Keytable(ResID id, UInt8* table) {
    FSRef preffile;
    if (_722Get_Preffile(kPreffileCreator, kPreffileType, &preffile) != 0) return false;
    ResFileRefNum saved = CurResFile();
    ResFileRefNum refNum = -1;
    if (FSOpenResourceFile(&preffile, 0, nullptr, fsRdPerm, &refNum) != noErr) return false;
    UseResFile(refNum);
    Boolean found = false;
    Handle stored = Get1Resource('KcoD', id);
    if (stored != nullptr && *stored != nullptr && GetHandleSize(stored) >= Size(kKeytableSize)) {
        std::memcpy(table, *stored, kKeytableSize);
        found = true;
    }
    CloseResFile(refNum);
    if (saved != refNum) UseResFile(saved);
    return found;
}

ErrorCode Setup_Keyboard(io_service_t service) {
    if (service == 0) return kErrSetupNoService;
    io_connect_t connect = 0;
    kern_return_t status = IOServiceOpen(service, mach_task_self(), 0, &connect);
    if (status != KERN_SUCCESS) {
        Stack_Error(status);
        return kErrSetupOpen;
    }
    SInt32 product = 0;
    if (Get_Device_Info_Bydevice(service, nullptr, &product) != 0) product = kLayoutUs;
    ResID layout = (product == 7 || product == kLayoutJis) ? kLayoutJis : kLayoutUs;

    ErrorCode result = 0;
    UInt8 table[kKeytableSize];
    if (Read_Stored_Keytable(layout, table)) result = _726Set_Keytable(connect, kKeytableSize, table);
    IOServiceClose(connect);
    return result;
}

ErrorCode Setup_All_Keyboard() {
    CFMutableDictionaryRef matching = IOServiceMatching(kDriverClassName);
    if (matching == nullptr) return kErrSetupAllNoDictionary;
    io_iterator_t iterator = 0;
    if (IOServiceGetMatchingServices(kIOMasterPortDefault, matching, &iterator) != KERN_SUCCESS)
        return kErrSetupAllNoIterator;
    ErrorCode result = 0;
    while (io_service_t service = IOIteratorNext(iterator)) {
        result = Setup_Keyboard(service);
        IOObjectRelease(service);
        if (result != 0) break;
    }
    IOObjectRelease(iterator);
    return result;
}

void Remove_Manage_Keyboard(io_service_t service, Boolean reset) {
    if (service == 0 || !reset) return;
    io_connect_t connect = 0;
    if (IOServiceOpen(service, mach_task_self(), 0, &connect) != KERN_SUCCESS) return;
    _726Set_Keytable_Def(connect);
    IOServiceClose(connect);
}

void Remove_All_Manage_Keyboard() {
    CFMutableDictionaryRef matching = IOServiceMatching(kDriverClassName);
    if (matching == nullptr) return;
    io_iterator_t iterator = 0;
    if (IOServiceGetMatchingServices(kIOMasterPortDefault, matching, &iterator) != KERN_SUCCESS) return;
    while (io_service_t service = IOIteratorNext(iterator)) {
        Remove_Manage_Keyboard(service, true);
        IOObjectRelease(service);
    }
    IOObjectRelease(iterator);
}
