/* The C interface between the registry daemon (the kernel) and a driver module inside a kext bundle.
 *
 * A kext's Contents/MacOS/<CFBundleExecutable> is a shared module exporting kTbxKextEntryName:
 *
 *     int32_t TbxKextCreateDriver(const char* ioClass, const TbxKextDevice* device, const TbxKextHost* host,
 *                                 TbxKextDriver* driver);
 *
 * The daemon calls it when a USB device matches one of the kext's IOKitPersonalities; ioClass is the
 * personality's IOClass. The module fills *driver and returns 0, or returns an IOReturn error and the device gets
 * no service. The daemon calls the driver's functions from its single thread only, and destroy exactly once,
 * when the device is unplugged, its kext unloaded or the daemon ends.
 */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define kTbxKextEntryName "TbxKextCreateDriver"
#define kTbxKextInterfaceVersion 1

typedef struct TbxKextDevice {
    uint32_t interfaceVersion; /* kTbxKextInterfaceVersion */
    uint32_t vendorID;
    uint32_t productID;
    const char* serialNumber;  /* UTF-8, may be empty */
    uint32_t systemVersion;    /* 'sysv' of the root's system, e.g. 0x1068 */
    uint32_t refuseTableChanges; /* a test device: table changes fail with kIOReturnNotPermitted */
} TbxKextDevice;

/* The daemon's services to a driver. keyEvent publishes a translated key event to watching clients. */
typedef struct TbxKextHost {
    void* context;
    void (*keyEvent)(void* context, uint32_t usage, uint32_t virtualKeyCode, int down);
} TbxKextHost;

/* A method call on a user-client connection, in one of the three classic shapes (IoregdShape values:
 * 1 scalar in / scalar out, 2 scalar in / structure in, 3 scalar in / structure out). */
typedef struct TbxKextCall {
    uint32_t selector;
    uint32_t shape;
    const uint64_t* scalarInput;
    uint32_t scalarInputCount;
    uint64_t* scalarOutput;     /* room for *scalarOutputCount values; the driver sets how many it wrote */
    uint32_t* scalarOutputCount;
    const void* structureInput;
    uint32_t structureInputSize;
    void* structureOutput;      /* room for *structureOutputSize bytes; the driver sets how many it wrote */
    uint32_t* structureOutputSize;
} TbxKextCall;

typedef struct TbxKextDriver {
    void* self;
    void (*destroy)(void* self);
    /* a user-client method call; returns an IOReturn */
    int32_t (*callMethod)(void* self, const TbxKextCall* call);
    /* a key of the device went down or up (HID usage of the Keyboard/Keypad page) */
    void (*keyChanged)(void* self, uint32_t usage, int down);
    /* the table in force, 256 bytes, for inspection */
    void (*copyTable)(void* self, uint8_t table[256]);
} TbxKextDriver;

typedef int32_t (*TbxKextCreateDriverProc)(const char* ioClass, const TbxKextDevice* device,
                                           const TbxKextHost* host, TbxKextDriver* driver);

#ifdef __cplusplus
}
#endif
