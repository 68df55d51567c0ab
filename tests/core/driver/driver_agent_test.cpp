// The agent's driver interface: its own selectors and codes, device information from registry properties.
#include "ioregd_world.h"

#include "core/driver_interface.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using ioregd_world::kProductUs;
using ioregd_world::kVendor;
using ioregd_world::World;

io_service_t firstKeyboard() {
    io_iterator_t it = 0;
    IOServiceGetMatchingServices(kIOMasterPortDefault, IOServiceMatching(kDriverClassName), &it);
    io_service_t s = IOIteratorNext(it);
    IOObjectRelease(it);
    return s;
}

// Each entry point has its own code for a zero connection or service.
TEST(AgentDriver, InvalidArgumentCodes) {
    UInt8 table[256] = {};
    Usbkeymap map;
    SInt32 v;
    EXPECT_EQ(_726Set_Keytable(0, 256, table), 726010);
    EXPECT_EQ(_726Set_Keytable_Def(0), 726021);
    EXPECT_EQ(_726Get_Keymap(0, map), 726032);
    EXPECT_EQ(Get_Device_Info_Bydevice(0, &v, &v), 55178);
    EXPECT_EQ(Get_Device_Info_Byconnect(0, &v, &v), 55209);
}

TEST(AgentDriver, SelectorsOfTheAgentReachTheDriver) {
    World world;
    world.InstallKext();
    world.Start();
    unsigned id = world.Plug(kVendor, 0x68);
    io_service_t service = firstKeyboard();
    ASSERT_NE(service, 0u);
    std::string defaults = world.Tbx("usb table " + std::to_string(id)).out;

    io_connect_t connect = 0;
    ASSERT_EQ(IOServiceOpen(service, mach_task_self(), 0, &connect), KERN_SUCCESS);
    UInt8 table[256];
    // Every byte is 0x33, which tbx prints as the digits "33", so the 256 bytes read back as 512
    // '3' characters.
    std::memset(table, 0x33, sizeof table);
    ASSERT_EQ(_726Set_Keytable(connect, 256, table), 0);  // the agent's selector 1
    EXPECT_EQ(world.Tbx("usb table " + std::to_string(id)).out, std::string(512, '3') + "\n");
    world.Tbx("usb press " + std::to_string(id) + " 0x1E");
    Usbkeymap map = {};
    ASSERT_EQ(_726Get_Keymap(connect, map), 0);
    EXPECT_EQ(map[0], 1u << 30);
    ASSERT_EQ(_726Set_Keytable_Def(connect), 0);  // the agent's selector 2
    EXPECT_EQ(world.Tbx("usb table " + std::to_string(id)).out, defaults);

    SInt32 vendor = 0, product = 0;
    EXPECT_EQ(Get_Device_Info_Byconnect(connect, &vendor, &product), 0);
    EXPECT_EQ(vendor, SInt32(kVendor));
    EXPECT_EQ(product, 0x68);
    product = 0;
    // A null vendor pointer is accepted, and only the product is filled.
    EXPECT_EQ(Get_Device_Info_Bydevice(service, nullptr, &product), 0);  // the vendor is not asked for
    EXPECT_EQ(product, 0x68);
    IOServiceClose(connect);

    // the keyboard goes: the connection's service cannot be had any more
    ASSERT_EQ(IOServiceOpen(service, mach_task_self(), 0, &connect), KERN_SUCCESS);
    world.Stop();
    // Cleared so that g_errornum[0] shows only what the next call records.
    std::fill(std::begin(g_errornum), std::end(g_errornum), 0);
    EXPECT_EQ(Get_Device_Info_Byconnect(connect, &vendor, &product), 55212);
    // The call gives its own code and records the underlying IOKit status in g_errornum[0].
    EXPECT_EQ(g_errornum[0], kIOReturnNotResponding);
    IOServiceClose(connect);
    IOObjectRelease(service);
}

}  // namespace
