/*
 * Implements one keyboard's driver inside the registry daemon. TbxKextCreateDriver checks its
 * arguments, the interface version and the class name, then creates an instance and hands the
 * daemon C callbacks bound to it. The daemon frees the instance through the destroy callback.
 * CallMethod routes user-client calls by shape and selector to handlers that read the key-state
 * bitmap, the device IDs or the table in force, or that replace or restore that table. KeyChanged
 * keeps the bitmap and turns presses into key events through the table in force.
 */
#include "zanthe_TavlinQuor5.h"

#include "ioregd_protocol.h"

#include <toolbox/iokit.h>

#include <cstring>

namespace {

// 32 bytes hold one bit for each of the 256 usages, as eight 32-bit words.
enum : uint32_t { kKeymapSize = 32, kTableSize = 256 };

}  // namespace

zanthe_TavlinQuor5::zanthe_TavlinQuor5(const TbxKextDevice& device, const TbxKextHost& host)
    : device_(device), host_(host) {
    device_.serialNumber = nullptr;  // not kept: the daemon owns the string
    // The default is computed once from the product and system version the daemon reports, and
    // restoring copies it back.
    defaultTable_ = TavlinQuor5DefaultTable(device.productID, device.systemVersion);
    table_ = defaultTable_;
}

int32_t zanthe_TavlinQuor5::CallMethod(const TbxKextCall& call) {
    if (call.scalarInputCount != 0) return kIOReturnBadArgument;
    switch (call.shape) {
    case kIoregdShapeScalarIStructureO:
        if (call.selector == 0) return readKeymap(call);
        if (call.selector == 2) return readTable(call);
        break;
    case kIoregdShapeScalarIScalarO:
        if (call.selector == 1) return readDeviceInfo(call);
        if (call.selector == 2 || call.selector == 4) return restoreDefaultTable(call);
        break;
    case kIoregdShapeScalarIStructureI:
        if (call.selector == 1 || call.selector == 3) return replaceTable(call);
        break;
    default:
        return kIOReturnBadArgument;
    }
    // A known shape with an unmatched selector gives a bad argument for selectors up to 4 and
    // unsupported beyond. For example, selector 3 with a structure output is a bad argument, and
    // selector 5 is unsupported.
    return call.selector <= 4 ? kIOReturnBadArgument : kIOReturnUnsupported;
}

int32_t zanthe_TavlinQuor5::readKeymap(const TbxKextCall& call) {
    // The caller's size must be exact and is not rewritten.
    if (*call.structureOutputSize != kKeymapSize) return kIOReturnBadArgument;
    std::memcpy(call.structureOutput, keymap_.data(), kKeymapSize);
    return kIOReturnSuccess;
}

int32_t zanthe_TavlinQuor5::readDeviceInfo(const TbxKextCall& call) {
    if (*call.scalarOutputCount != 2) return kIOReturnBadArgument;
    call.scalarOutput[0] = device_.vendorID;
    call.scalarOutput[1] = device_.productID;
    return kIOReturnSuccess;
}

int32_t zanthe_TavlinQuor5::readTable(const TbxKextCall& call) {
    if (*call.structureOutputSize != kTableSize) return kIOReturnBadArgument;
    std::memcpy(call.structureOutput, table_.data(), kTableSize);
    return kIOReturnSuccess;
}

int32_t zanthe_TavlinQuor5::replaceTable(const TbxKextCall& call) {
    if (call.structureInputSize != kTableSize) return kIOReturnBadArgument;
    // The size is checked first, so a wrong size reports a bad argument even on a device that
    // refuses changes.
    if (device_.refuseTableChanges) return kIOReturnNotPermitted;
    std::memcpy(table_.data(), call.structureInput, kTableSize);
    return kIOReturnSuccess;
}

int32_t zanthe_TavlinQuor5::restoreDefaultTable(const TbxKextCall& call) {
    if (*call.scalarOutputCount != 0) return kIOReturnBadArgument;
    if (device_.refuseTableChanges) return kIOReturnNotPermitted;
    table_ = defaultTable_;
    return kIOReturnSuccess;
}

void zanthe_TavlinQuor5::KeyChanged(uint32_t usage, bool down) {
    if (usage > 0xFF) return;
    // Usage 0x2C, for example, is bit 12 of word 1.
    uint32_t& word = keymap_[usage / 32];
    uint32_t bit = 1u << (usage % 32);
    // A repeated press of a held key, or a release of a key not held, changes nothing and sends
    // nothing.
    if (down == ((word & bit) != 0)) return;  // no change: no event
    uint8_t code;
    if (down) {
        word |= bit;
        code = table_[usage];
        codeOnPress_[usage] = code;
    } else {
        word &= ~bit;
        code = codeOnPress_[usage];  // the release matches the press even if the table changed meanwhile
    }
    // A usage mapped to 0xFF still updates the bitmap but sends no event, and no event is sent
    // without a host callback.
    if (code != 0xFF && host_.keyEvent) host_.keyEvent(host_.context, usage, code, down ? 1 : 0);
}

// The module's entry point and the C functions the daemon calls.
extern "C" {

static void destroyDriver(void* self) { delete static_cast<zanthe_TavlinQuor5*>(self); }
static int32_t callDriverMethod(void* self, const TbxKextCall* call) {
    return static_cast<zanthe_TavlinQuor5*>(self)->CallMethod(*call);
}
static void driverKeyChanged(void* self, uint32_t usage, int down) {
    static_cast<zanthe_TavlinQuor5*>(self)->KeyChanged(usage, down != 0);
}
static void copyDriverTable(void* self, uint8_t table[256]) {
    std::memcpy(table, static_cast<zanthe_TavlinQuor5*>(self)->TableInForce().data(), 256);
}

__attribute__((visibility("default"))) int32_t TbxKextCreateDriver(const char* ioClass, const TbxKextDevice* device,
                                                                   const TbxKextHost* host, TbxKextDriver* driver) {
    if (!ioClass || !device || !host || !driver) return kIOReturnBadArgument;
    if (device->interfaceVersion != kTbxKextInterfaceVersion) return kIOReturnUnsupported;
    if (std::strcmp(ioClass, "zanthe_TavlinQuor5") != 0) return kIOReturnUnsupported;
    auto* instance = new zanthe_TavlinQuor5(*device, *host);
    driver->self = instance;
    driver->destroy = destroyDriver;
    driver->callMethod = callDriverMethod;
    driver->keyChanged = driverKeyChanged;
    driver->copyTable = copyDriverTable;
    return kIOReturnSuccess;
}

}  // extern "C"
