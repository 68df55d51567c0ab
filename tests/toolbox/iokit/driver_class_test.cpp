// The driver class in-process: both selector numberings told apart by the call's shape, exact sizes, table
// changes refused on request, and key presses translated through the table in force.
#include "zanthe_TavlinQuor5.h"

#include "ioregd_protocol.h"

#include <toolbox/iokit.h>

#include <gtest/gtest.h>

#include <cstring>
#include <tuple>
#include <vector>

// The driver's exported entry point: it takes a class name, a device, a host and a driver struct
// to fill, and returns an I/O Kit status.
extern "C" int32_t TbxKextCreateDriver(const char*, const TbxKextDevice*, const TbxKextHost*, TbxKextDriver*);

namespace {

// Collects every (usage, code, down) the driver reports through the host callback, in the order
// reported; the host's context is the Events object itself.
struct Events {
    std::vector<std::tuple<uint32_t, uint32_t, bool>> seen;
    // The context is cast back to Events, and any nonzero `down` becomes true so that recorded
    // tuples compare equal to `std::make_tuple(..., true)`.
    static void record(void* context, uint32_t usage, uint32_t code, int down) {
        static_cast<Events*>(context)->seen.emplace_back(usage, code, down != 0);
    }
};

// One call's shape and sizes: the scalar output count and the structure sizes default to zero, so
// `{4, SSO, 0}` asks for no outputs at all.
struct Call {
    uint32_t selector;
    uint32_t shape;
    uint32_t scalarsOut = 0;
    uint32_t structInSize = 0;
    uint32_t structOutSize = 0;
};

// Builds a TbxKextCall with 16 scalar slots, an output buffer of structOutSize + 1 bytes filled
// with 0xAA, and an input of structInSize bytes of 0x11 unless `in` is given. scalarCount and
// outSize go by address, and the copies back use whatever they hold after the call. For example,
// structOutSize 32 gives a 33-byte buffer, and `out` receives the first outSize bytes.
int32_t call(zanthe_TavlinQuor5& driver, const Call& c, std::vector<uint64_t>* scalars = nullptr,
             std::vector<uint8_t>* out = nullptr, const uint8_t* in = nullptr) {
    std::vector<uint64_t> s(16);
    std::vector<uint8_t> o(c.structOutSize + 1, 0xAA), i(c.structInSize, 0x11);
    uint32_t scalarCount = c.scalarsOut, outSize = c.structOutSize;
    TbxKextCall k{c.selector, c.shape, nullptr, 0, s.data(), &scalarCount, in ? in : i.data(), c.structInSize,
                  o.data(), &outSize};
    int32_t status = driver.CallMethod(k);
    if (scalars) scalars->assign(s.begin(), s.begin() + scalarCount);
    if (out) out->assign(o.begin(), o.begin() + outSize);
    return status;
}

// A device of vendor 0x7A5C and the given product, at the current interface version; a nonzero
// `refuse` makes the driver refuse table changes (see RefusesTableChangesWhenAsked).
TbxKextDevice device(uint32_t product, uint32_t refuse = 0) {
    return TbxKextDevice{kTbxKextInterfaceVersion, 0x7A5C, product, "", 0x1068, refuse};
}

// One selector number means different things by shape. For example, selector 1 with scalar outputs
// is device info, while selector 1 with a structure input sets the table. Sizes must be exact: 31
// instead of 32, or 255 instead of 256, is a bad argument.
TEST(TavlinQuor5Driver, SelectorsByShape) {
    Events events;
    zanthe_TavlinQuor5 driver(device(0x68), TbxKextHost{&events, &Events::record});
    const uint32_t SO = kIoregdShapeScalarIStructureO, SSO = kIoregdShapeScalarIScalarO, SI = kIoregdShapeScalarIStructureI;
    struct Case {
        const char* what;
        Call c;
        int32_t status;
    } cases[] = {
        {"keymap", {0, SO, 0, 0, 32}, kIOReturnSuccess},
        {"keymap of the wrong size", {0, SO, 0, 0, 31}, kIOReturnBadArgument},
        {"device info (editor 1)", {1, SSO, 2}, kIOReturnSuccess},
        {"device info with one output", {1, SSO, 1}, kIOReturnBadArgument},
        {"set table (agent 1)", {1, SI, 0, 256}, kIOReturnSuccess},
        {"set table (editor 3)", {3, SI, 0, 256}, kIOReturnSuccess},
        {"set table of 255 bytes", {3, SI, 0, 255}, kIOReturnBadArgument},
        {"get table (editor 2)", {2, SO, 0, 0, 256}, kIOReturnSuccess},
        {"restore (agent 2)", {2, SSO, 0}, kIOReturnSuccess},
        {"restore (editor 4)", {4, SSO, 0}, kIOReturnSuccess},
        {"restore with outputs", {4, SSO, 1}, kIOReturnBadArgument},
        {"selector 0 as scalar call", {0, SSO, 0}, kIOReturnBadArgument},
        {"selector 4 with a structure", {4, SI, 0, 256}, kIOReturnBadArgument},
        {"unknown selector", {5, SSO, 0}, kIOReturnUnsupported},
    };
    // All cases run on one driver in turn; the table-setting cases change its table, but no status
    // in the list depends on that.
    for (const Case& c : cases) EXPECT_EQ(call(driver, c.c), c.status) << c.what;

    std::vector<uint64_t> scalars;
    // Device info returns two scalars: the vendor, then the product given to device(0x68).
    ASSERT_EQ(call(driver, {1, SSO, 2}, &scalars), kIOReturnSuccess);
    EXPECT_EQ(scalars, (std::vector<uint64_t>{0x7A5C, 0x68}));
}

TEST(TavlinQuor5Driver, TableInForceTranslatesKeysAndRestoreBringsDefaultBack) {
    Events events;
    zanthe_TavlinQuor5 driver(device(0x65), TbxKextHost{&events, &Events::record});
    // A copy of the default table, kept to compare with after the restore.
    const auto defaults = driver.DefaultTable();
    EXPECT_EQ(defaults[0x04], 0x00);  // a
    // Every usage maps to 0xFF except usage 0x04, which maps to 0x0B.
    std::vector<uint8_t> table(256, 0xFF);
    table[0x04] = 0x0B;  // a produces b
    ASSERT_EQ(call(driver, {3, kIoregdShapeScalarIStructureI, 0, 256}, nullptr, nullptr, table.data()), 0);

    driver.KeyChanged(0x04, true);
    driver.KeyChanged(0x05, true);  // 0xFF now: no event, but the key is down
    std::vector<uint8_t> keymap;
    // The keymap is 32 bytes, one bit per usage (256 bits). With usages 0x04 and 0x05 down, the
    // first word reads (1 << 4) | (1 << 5), which is 0x30.
    ASSERT_EQ(call(driver, {0, kIoregdShapeScalarIStructureO, 0, 0, 32}, nullptr, &keymap), 0);
    ASSERT_EQ(keymap.size(), 32u);
    uint32_t word0;
    std::memcpy(&word0, keymap.data(), 4);
    EXPECT_EQ(word0, (1u << 4) | (1u << 5));

    // the release matches the press even when the table changes in between
    ASSERT_EQ(call(driver, {4, kIoregdShapeScalarIScalarO, 0}), 0);
    // The release is still reported with code 0x0B, the code of its press, although the restore
    // has already brought the default table back.
    driver.KeyChanged(0x04, false);
    driver.KeyChanged(0x04, false);  // already up: nothing
    // Only two events: the press of 0x05 mapped to 0xFF, and the second release found the key
    // already up.
    ASSERT_EQ(events.seen.size(), 2u);
    EXPECT_EQ(events.seen[0], std::make_tuple(0x04u, 0x0Bu, true));
    EXPECT_EQ(events.seen[1], std::make_tuple(0x04u, 0x0Bu, false));

    driver.KeyChanged(0x04, true);  // restored default: a is a again
    EXPECT_EQ(events.seen.back(), std::make_tuple(0x04u, 0x00u, true));
    // Restore leaves the whole table equal to the default, not only entry 0x04.
    EXPECT_EQ(driver.TableInForce(), defaults);
}

TEST(TavlinQuor5Driver, RefusesTableChangesWhenAsked) {
    // `refuse` is 1, and the host has no callback; this test presses no keys.
    zanthe_TavlinQuor5 driver(device(7, 1), TbxKextHost{nullptr, nullptr});
    EXPECT_EQ(call(driver, {3, kIoregdShapeScalarIStructureI, 0, 256}), kIOReturnNotPermitted);
    // Selector 2 with scalar shape is the agent numbering's restore; it is refused just like the
    // set.
    EXPECT_EQ(call(driver, {2, kIoregdShapeScalarIScalarO, 0}), kIOReturnNotPermitted);
    EXPECT_EQ(driver.TableInForce(), driver.DefaultTable());
    EXPECT_EQ(call(driver, {2, kIoregdShapeScalarIStructureO, 0, 0, 256}), kIOReturnSuccess);  // reading still works
}

TEST(TavlinQuor5Driver, EntryPointChecksClassAndVersion) {
    TbxKextDevice d = device(0x65);
    TbxKextHost host{nullptr, nullptr};
    TbxKextDriver made{};
    // The class name is checked first; any other name is unsupported.
    EXPECT_EQ(TbxKextCreateDriver("SomeOtherClass", &d, &host, &made), kIOReturnUnsupported);
    d.interfaceVersion = 99;
    // A matching name with interface version 99 is also refused.
    EXPECT_EQ(TbxKextCreateDriver("zanthe_TavlinQuor5", &d, &host, &made), kIOReturnUnsupported);
    d.interfaceVersion = kTbxKextInterfaceVersion;
    // On success, `made` carries `self` with the copyTable and destroy functions that take it.
    ASSERT_EQ(TbxKextCreateDriver("zanthe_TavlinQuor5", &d, &host, &made), kIOReturnSuccess);
    uint8_t table[256];
    made.copyTable(made.self, table);
    EXPECT_EQ(table[0x35], 0x32);  // US: Grave
    // `made.self` is not used after destroy.
    made.destroy(made.self);
}

}  // namespace
