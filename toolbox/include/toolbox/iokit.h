// I/O Kit: finding services in the I/O Registry, opening user-client connections to drivers, calling their
// methods, reading registry properties and hearing when services come and go.
//
// The registry lives in the daemon ioregd (the world's kernel; `tbx kernel start`), reached over a Unix socket in
// the root's run directory. No daemon running is an empty registry: matching succeeds and finds nothing. Object
// handles (io_object_t) are this process's names for the daemon's objects; a handle whose daemon has gone (killed
// or restarted) fails with kIOReturnNotResponding, and the next lookup reaches the new daemon.
#pragma once

#include <toolbox/cf_base.h>
#include <toolbox/types.h>

#include <cstdint>

typedef int kern_return_t;
typedef kern_return_t IOReturn;
typedef UInt32 mach_port_t;
typedef mach_port_t io_object_t;
typedef io_object_t io_service_t;
typedef io_object_t io_iterator_t;
typedef io_object_t io_connect_t;
typedef io_object_t io_registry_entry_t;
typedef mach_port_t task_port_t;
typedef UInt32 IOItemCount;
typedef UInt32 IOByteCount;
typedef UInt32 IOOptionBits;
typedef char io_name_t[128];
typedef struct IONotificationPort* IONotificationPortRef;
typedef void (*IOServiceMatchingCallback)(void* refcon, io_iterator_t iterator);

enum : mach_port_t {
    MACH_PORT_NULL = 0,
    IO_OBJECT_NULL = 0,
    kIOMasterPortDefault = 0,
};

// The calling task, as IOServiceOpen wants it.
task_port_t mach_task_self();
extern mach_port_t bootstrap_port;

enum : kern_return_t {
    KERN_SUCCESS = 0,
    KERN_INVALID_ARGUMENT = 4,
    KERN_FAILURE = 5,
    KERN_RESOURCE_SHORTAGE = 6,
};

enum : IOReturn {
    kIOReturnSuccess = 0,
    kIOReturnError = int(0xe00002bc),
    kIOReturnNoMemory = int(0xe00002bd),
    kIOReturnNoResources = int(0xe00002be),
    kIOReturnIPCError = int(0xe00002bf),
    kIOReturnNoDevice = int(0xe00002c0),
    kIOReturnNotPrivileged = int(0xe00002c1),
    kIOReturnBadArgument = int(0xe00002c2),
    kIOReturnExclusiveAccess = int(0xe00002c5),
    kIOReturnUnsupported = int(0xe00002c7),
    kIOReturnInternalError = int(0xe00002c9),
    kIOReturnIOError = int(0xe00002ca),
    kIOReturnNotOpen = int(0xe00002cd),
    kIOReturnBusy = int(0xe00002d5),
    kIOReturnNotAttached = int(0xe00002d9),
    kIOReturnMessageTooLarge = int(0xe00002e1),
    kIOReturnNotPermitted = int(0xe00002e2),
    kIOReturnNotResponding = int(0xe00002ed),
    kIOReturnNotFound = int(0xe00002f0),
};

// Notification types of IOServiceAddMatchingNotification.
#define kIOFirstMatchNotification "IOServiceFirstMatch"
#define kIOMatchedNotification "IOServiceMatched"
#define kIOTerminatedNotification "IOServiceTerminate"

// Matching dictionary keys and the registry property keys the USB services carry.
#define kIOProviderClassKey "IOProviderClass"
#define kIOClassKey "IOClass"
#define kUSBVendorID "idVendor"
#define kUSBProductID "idProduct"
#define kUSBSerialNumberString "USB Serial Number"

// The master port: any non-null value; the daemon is reached on demand.
kern_return_t IOMasterPort(mach_port_t bootstrapPort, mach_port_t* masterPort);

// A matching dictionary {IOProviderClass: name}; the caller owns one reference. A service matches when its class
// (IOClass) is the name, or the name is "IOService". "idVendor" and "idProduct" numbers may be added.
CFMutableDictionaryRef IOServiceMatching(const char* name);

// Consumes one reference to matching (also on failure). The iterator yields the services that match now, in the
// registry's order (the order they were published). No daemon: an empty iterator and KERN_SUCCESS.
kern_return_t IOServiceGetMatchingServices(mach_port_t masterPort, CFDictionaryRef matching, io_iterator_t* existing);

// The next object of an iterator (the caller owns it and releases it), or 0 when it is exhausted.
io_object_t IOIteratorNext(io_iterator_t iterator);
Boolean IOIteratorIsValid(io_iterator_t iterator);
void IOIteratorReset(io_iterator_t iterator);

kern_return_t IOObjectRelease(io_object_t object);
kern_return_t IOObjectRetain(io_object_t object);
// The object's class name; for a connection its user-client class.
kern_return_t IOObjectGetClass(io_object_t object, io_name_t className);
Boolean IOObjectConformsTo(io_object_t object, const io_name_t className);

// Opens a user-client connection of the given type to the service's driver.
kern_return_t IOServiceOpen(io_service_t service, task_port_t owningTask, UInt32 type, io_connect_t* connect);
kern_return_t IOServiceClose(io_connect_t connect);
// The service behind a connection; the caller owns it.
kern_return_t IOConnectGetService(io_connect_t connect, io_service_t* service);

// The classic user-client method calls. Variable arguments: the scalar inputs (int), then
//   ScalarIScalarO:    scalarOutputCount pointers to int for the outputs;
//   ScalarIStructureI: a pointer to the structure input of structureSize bytes;
//   ScalarIStructureO: a pointer to the output buffer; *structureSize is its size in and the size written out.
kern_return_t IOConnectMethodScalarIScalarO(io_connect_t connect, UInt32 index, IOItemCount scalarInputCount,
                                            IOItemCount scalarOutputCount, ...);
kern_return_t IOConnectMethodScalarIStructureI(io_connect_t connect, UInt32 index, IOItemCount scalarInputCount,
                                               IOByteCount structureSize, ...);
kern_return_t IOConnectMethodScalarIStructureO(io_connect_t connect, UInt32 index, IOItemCount scalarInputCount,
                                               IOByteCount* structureSize, ...);

// A registry property of a service: a CFNumber for numbers, a CFString for texts; NULL when it is absent.
// The caller owns the result.
CFTypeRef IORegistryEntryCreateCFProperty(io_registry_entry_t entry, CFStringRef key, CFAllocatorRef allocator,
                                          IOOptionBits options);

// Notification ports. A port is its own link to the daemon. Run-loop integration: wait until
// IONotificationPortGetFileDescriptor(port) is readable, then call IONotificationPortDispatch(port), which calls
// the callbacks of every notification that has arrived (without blocking). The descriptor stays valid until
// the port is destroyed.
IONotificationPortRef IONotificationPortCreate(mach_port_t masterPort);
void IONotificationPortDestroy(IONotificationPortRef notify);
int IONotificationPortGetFileDescriptor(IONotificationPortRef notify);
void IONotificationPortDispatch(IONotificationPortRef notify);
// The port's run-loop source (owned by the port, valid until it is destroyed): added to a run loop, it calls
// IONotificationPortDispatch whenever the port's descriptor is readable.
typedef struct __CFRunLoopSource* CFRunLoopSourceRef;
CFRunLoopSourceRef IONotificationPortGetRunLoopSource(IONotificationPortRef notify);

// Asks for kIOFirstMatchNotification / kIOMatchedNotification (services that appear; the returned iterator
// already holds those that match now) or kIOTerminatedNotification (services that go). Consumes one reference
// to matching. The callback runs from IONotificationPortDispatch with the same iterator, which must be emptied
// each time. Releasing the iterator ends the notification.
kern_return_t IOServiceAddMatchingNotification(IONotificationPortRef notifyPort, const char* notificationType,
                                               CFDictionaryRef matching, IOServiceMatchingCallback callback,
                                               void* refCon, io_iterator_t* notification);
