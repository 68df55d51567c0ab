// Matching notifications on a notification port, dispatched from the run loop through the port's descriptor.
#include "ioregd_world.h"

#include <toolbox/cf.h>
#include <toolbox/cf_runloop.h>
#include <toolbox/iokit.h>
#include <toolbox/runloop.h>

#include <gtest/gtest.h>

#include <poll.h>

#include <vector>

namespace {

using ioregd_world::kProductUs;
using ioregd_world::kVendor;
using ioregd_world::World;

struct Heard {
    std::vector<SInt64> products;  // product IDs of the services each callback drained
    int calls = 0;
};

void drain(void* refCon, io_iterator_t iterator) {
    auto* heard = static_cast<Heard*>(refCon);
    ++heard->calls;
    while (io_service_t s = IOIteratorNext(iterator)) {
        CFTypeRef v = IORegistryEntryCreateCFProperty(s, CFSTR("ProductID"), nullptr, 0);
        SInt64 n = -1;  // a terminated service has gone from the registry but its handle still names it
        if (v) CFNumberGetValue(CFNumberRef(v), kCFNumberSInt64Type, &n), CFRelease(v);
        heard->products.push_back(n);
        IOObjectRelease(s);
    }
}

// Runs the loop until the condition holds (at most two seconds).
template <class Condition>
bool runUntil(Condition condition, double seconds = 2.0) {
    double until = TbxMonotonicSeconds() + seconds;
    while (!condition() && TbxMonotonicSeconds() < until) TbxRunLoopRun(0.05, true);
    return condition();
}

TEST(IokitNotifications, FirstMatchAndTerminatedThroughTheRunLoop) {
    World world;
    world.InstallKext();
    world.Start();
    world.Plug(kVendor, kProductUs);  // already there when the agent starts

    IONotificationPortRef port = IONotificationPortCreate(kIOMasterPortDefault);
    ASSERT_NE(port, nullptr);
    CFRunLoopSourceRef source = IONotificationPortGetRunLoopSource(port);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(IONotificationPortGetRunLoopSource(port), source);
    CFRunLoopAddSource(CFRunLoopGetCurrent(), source, kCFRunLoopDefaultMode);
    Heard added, removed;
    io_iterator_t addIt = 0, delIt = 0;
    CFMutableDictionaryRef matching = IOServiceMatching("zanthe_TavlinQuor5");
    CFRetain(matching);
    ASSERT_EQ(IOServiceAddMatchingNotification(port, kIOFirstMatchNotification, matching, drain, &added, &addIt),
              KERN_SUCCESS);
    drain(&added, addIt);  // the keyboards already present, and arms the notification
    EXPECT_EQ(added.products, (std::vector<SInt64>{kProductUs}));
    ASSERT_EQ(IOServiceAddMatchingNotification(port, kIOTerminatedNotification, matching, drain, &removed, &delIt),
              KERN_SUCCESS);
    drain(&removed, delIt);
    EXPECT_TRUE(removed.products.empty());

    unsigned jis = world.Plug(kVendor, 0x68);
    world.Plug(0x05AC, 0x0221);  // not ours: not heard
    EXPECT_TRUE(runUntil([&] { return added.products.size() == 2; }));
    EXPECT_EQ(added.products.back(), 0x68);

    world.Tbx("usb unplug " + std::to_string(jis));
    EXPECT_TRUE(runUntil([&] { return removed.products.size() == 1; }));
    TbxRunLoopRun(0.1);
    EXPECT_EQ(added.products.size(), 2u);

    // released notifications hear nothing more
    IOObjectRelease(addIt);
    world.Plug(kVendor, 7);
    TbxRunLoopRun(0.2);
    EXPECT_EQ(added.products.size(), 2u);

    IOObjectRelease(delIt);
    IONotificationPortDestroy(port);
}

TEST(IokitNotifications, PortWaitsForTheDaemonAndHearsItsKeyboards) {
    World world;
    world.InstallKext();
    IONotificationPortRef port = IONotificationPortCreate(kIOMasterPortDefault);  // no daemon yet
    ASSERT_NE(port, nullptr);
    Heard added;
    io_iterator_t addIt = 0;
    ASSERT_EQ(IOServiceAddMatchingNotification(port, kIOFirstMatchNotification, IOServiceMatching("zanthe_TavlinQuor5"),
                                               drain, &added, &addIt),
              KERN_SUCCESS);
    drain(&added, addIt);
    EXPECT_TRUE(added.products.empty());

    world.Start();
    world.Plug(kVendor, kProductUs);
    // the port retries every second; dispatching by hand when its descriptor is readable
    double until = TbxMonotonicSeconds() + 4;
    while (added.products.empty() && TbxMonotonicSeconds() < until) {
        pollfd p{IONotificationPortGetFileDescriptor(port), POLLIN, 0};
        if (poll(&p, 1, 100) > 0) IONotificationPortDispatch(port);
    }
    EXPECT_EQ(added.products, (std::vector<SInt64>{kProductUs}));
    IOObjectRelease(addIt);
    IONotificationPortDestroy(port);
}

}  // namespace
