// The registry daemon end to end: the real ioregd started through tbx in a temporary root, driven through the
// IOKit client calls and tbx usb.
#include "ioregd_world.h"

#include "ioregd_protocol.h"
#include "ioregd_socket.h"

#include <toolbox/cf.h>
#include <toolbox/iokit.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace {

using ioregd_world::kProductUs;
using ioregd_world::kVendor;
using ioregd_world::World;

std::vector<io_service_t> keyboards() {
    io_iterator_t it = 0;
    EXPECT_EQ(IOServiceGetMatchingServices(kIOMasterPortDefault, IOServiceMatching("zanthe_TavlinQuor5"), &it),
              KERN_SUCCESS);
    std::vector<io_service_t> out;
    while (io_service_t s = IOIteratorNext(it)) out.push_back(s);
    IOObjectRelease(it);
    return out;
}

void releaseAll(const std::vector<io_service_t>& services) {
    for (io_service_t s : services) IOObjectRelease(s);
}

SInt64 numberProperty(io_service_t service, const char* key) {
    CFStringRef k = CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8);
    CFTypeRef value = IORegistryEntryCreateCFProperty(service, k, nullptr, 0);
    CFRelease(k);
    SInt64 n = -1;
    if (value && CFGetTypeID(value) == CFNumberGetTypeID()) CFNumberGetValue(CFNumberRef(value), kCFNumberSInt64Type, &n);
    if (value) CFRelease(value);
    return n;
}

// Waits until the daemon's object count is the expected one (releases are one-way messages).
bool objectsSettleAt(World& world, long expected) {
    for (int i = 0; i < 200; ++i) {
        if (world.Objects() == expected) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A new link that sends a status request: its descriptor when the daemon answers within two seconds, else -1
// (the link was closed or is not taken).
int answeredLink() {
    std::string error;
    int fd = IoregdConnectTo(IoregdSocketPath(), error);
    if (fd < 0) return -1;
    timeval limit{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    IoregdWriter status(kIoregdOpStatus);
    std::vector<uint8_t> request = status.Finish(), reply;
    if (IoregdSendAll(fd, request.data(), request.size()) && IoregdReadFrame(fd, reply)) return fd;
    close(fd);
    return -1;
}

// Opens links until one is not answered; the answered ones are returned (to be closed by the caller).
std::vector<int> linksUntilRefused(size_t most) {
    std::vector<int> links;
    while (links.size() < most) {
        int fd = answeredLink();
        if (fd < 0) break;
        links.push_back(fd);
    }
    return links;
}

// Processor time (user and system, in clock ticks) a process has used so far.
long processorTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return utime + stime;
}

pid_t daemonPid(const World& world) {
    std::ifstream in(world.root() / "private/var/run/tbx/ioregd.pid");
    pid_t pid = 0;
    in >> pid;
    return pid;
}

void closeAll(const std::vector<int>& links) {
    for (int fd : links) close(fd);
}

TEST(Ioregd, AtItsDescriptorLimitTheDaemonRestsAndServesAgainWhenALinkCloses) {
    World world;
    // the daemon inherits a low descriptor limit; this process gets its own back once the daemon runs
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = 40;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    world.Start();
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    pid_t daemon = daemonPid(world);
    ASSERT_GT(daemon, 0);

    std::vector<int> links = linksUntilRefused(200);
    ASSERT_GT(links.size(), 10u);
    ASSERT_LT(links.size(), 40u);  // the descriptor limit, not a link cap, stopped it
    // one more client knocks and stays connected: the daemon must not spin on it
    std::string error;
    int waiting = IoregdConnectTo(IoregdSocketPath(), error);
    long before = processorTicks(daemon);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    long used = processorTicks(daemon) - before;
    EXPECT_LE(used, 5 * sysconf(_SC_CLK_TCK) / 100) << "the daemon used " << used << " ticks in one second";

    close(links.back());
    links.pop_back();
    int fresh = -1;
    EXPECT_TRUE(World::WaitFor([&] { return (fresh = answeredLink()) >= 0; }, 5)) << "no link after one closed";
    if (fresh >= 0) close(fresh);
    if (waiting >= 0) close(waiting);
    closeAll(links);
}

TEST(Ioregd, OneClientCannotTakeEveryLink) {
    World world;
    world.Start();
    std::vector<int> links = linksUntilRefused(200);
    EXPECT_GE(links.size(), 16u);
    EXPECT_LT(links.size(), 200u);
    // another client is served meanwhile
    EXPECT_EQ(world.Tbx("kernel status").status, 0);
    // and this one again as soon as it gives a link back
    close(links.back());
    links.pop_back();
    int fresh = -1;
    EXPECT_TRUE(World::WaitFor([&] { return (fresh = answeredLink()) >= 0; }, 5));
    if (fresh >= 0) close(fresh);
    closeAll(links);
}

TEST(Ioregd, KextRewrittenInPlaceKeepsTheDaemonAndAReloadServesTheNewOne) {
    World world;
    world.InstallKext();
    world.Start();
    unsigned id = world.Plug(kVendor, kProductUs);
    std::vector<io_service_t> found = keyboards();
    ASSERT_EQ(found.size(), 1u);
    io_connect_t connect = 0;
    ASSERT_EQ(IOServiceOpen(found[0], mach_task_self(), 0, &connect), KERN_SUCCESS);
    UInt8 table[256];
    for (int i = 0; i < 256; ++i) table[i] = UInt8(i ^ 0x5A);
    ASSERT_EQ(IOConnectMethodScalarIStructureI(connect, 3, 0, 256, table), KERN_SUCCESS);
    IOServiceClose(connect);
    releaseAll(found);

    // copied over as cp does: the file is emptied first, and the driver is used while it is
    std::filesystem::path executable;
    for (const auto& entry : std::filesystem::directory_iterator(world.Host("/System/Library/Extensions/Velkora.kext/Contents/MacOS")))
        executable = entry.path();
    std::ifstream original(executable, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(original)), std::istreambuf_iterator<char>());
    original.close();
    {
        std::ofstream rewrite(executable, std::ios::binary | std::ios::trunc);
        EXPECT_EQ(world.Tbx("usb press " + std::to_string(id) + " 0x04").status, 0);
        EXPECT_EQ(world.Tbx("usb table " + std::to_string(id)).out.substr(8, 2), "5e");
        rewrite << bytes << std::string(4096, '\0');  // the new version: another size, so another file
    }
    EXPECT_EQ(world.Tbx("kernel status").status, 0);
    EXPECT_EQ(world.Tbx("usb release " + std::to_string(id) + " 0x04").status, 0);
    // the reload serves the device from the new module: a new driver instance with the default table
    ASSERT_EQ(world.Tbx("kernel reload").status, 0);
    EXPECT_EQ(world.Tbx("usb table " + std::to_string(id)).out.substr(8, 2), "00");
    found = keyboards();
    EXPECT_EQ(found.size(), 1u);
    releaseAll(found);
}

TEST(Ioregd, ValuesThatAreNotUtf8PrintAsJson) {
    World world("/r\xff\xfe");
    world.Start();
    world.Plug(kVendor, kProductUs, "--serial \xff" "A");
    EmulatedWorld::Result list = world.Tbx("usb list --json");
    EXPECT_EQ(list.status, 0) << list.err;
    nlohmann::json line = nlohmann::json::parse(list.out, nullptr, false);
    ASSERT_FALSE(line.is_discarded()) << list.out;
    EXPECT_EQ(line["serial"], "\xEF\xBF\xBD" "A");
    EmulatedWorld::Result status = world.Tbx("kernel status --json");
    EXPECT_EQ(status.status, 0) << status.err;
    nlohmann::json out = nlohmann::json::parse(status.out, nullptr, false);
    ASSERT_FALSE(out.is_discarded()) << status.out;
    EXPECT_NE(out["root"].get<std::string>().find("/r\xEF\xBF\xBD\xEF\xBF\xBD"), std::string::npos);
}

TEST(Ioregd, NoDaemonIsAnEmptyRegistry) {
    World world;
    EXPECT_TRUE(keyboards().empty());
    EXPECT_EQ(world.Tbx("kernel status").status, 3);
    EXPECT_NE(world.Tbx("usb list").status, 0);
}

TEST(Ioregd, PublishesOneServicePerKeyboardWithTheKext) {
    World world;
    world.InstallKext();
    world.Start();
    unsigned us = world.Plug(kVendor, kProductUs, "--serial QX-1");
    unsigned jis = world.Plug(kVendor, 7);
    unsigned other = world.Plug(0x05AC, 0x0221);  // someone else's keyboard: no driver
    EXPECT_NE(us, jis);

    std::string list = world.Tbx("usb list --json").out;
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 3);
    size_t classes = 0;
    for (size_t at = list.find("\"class\":\"zanthe_TavlinQuor5\""); at != std::string::npos;
         at = list.find("\"class\":\"zanthe_TavlinQuor5\"", at + 1))
        ++classes;
    EXPECT_EQ(classes, 2u);
    EXPECT_NE(list.find("\"serial\":\"QX-1\""), std::string::npos);

    std::vector<io_service_t> found = keyboards();
    ASSERT_EQ(found.size(), 2u);  // in the order they were plugged
    EXPECT_EQ(numberProperty(found[0], "VendorID"), kVendor);
    EXPECT_EQ(numberProperty(found[0], "ProductID"), kProductUs);
    EXPECT_EQ(numberProperty(found[1], "ProductID"), 7);
    EXPECT_EQ(numberProperty(found[1], "NoSuchProperty"), -1);
    CFTypeRef serial = IORegistryEntryCreateCFProperty(found[0], CFSTR("USB Serial Number"), nullptr, 0);
    ASSERT_NE(serial, nullptr);
    char text[32];
    ASSERT_TRUE(CFStringGetCString(CFStringRef(serial), text, sizeof text, kCFStringEncodingUTF8));
    EXPECT_STREQ(text, "QX-1");
    CFRelease(serial);
    io_name_t className;
    ASSERT_EQ(IOObjectGetClass(found[0], className), KERN_SUCCESS);
    EXPECT_STREQ(className, "zanthe_TavlinQuor5");
    releaseAll(found);

    // unplugging ends the service
    EXPECT_EQ(world.Tbx("usb unplug " + std::to_string(us)).status, 0);
    EXPECT_EQ(keyboards().size(), 1u);
    EXPECT_NE(world.Tbx("usb unplug " + std::to_string(us)).status, 0);
    EXPECT_EQ(world.Tbx("usb table " + std::to_string(other)).status, 1);  // no driver serves it
}

TEST(Ioregd, NoKextNoServiceUntilReload) {
    World world;
    world.Start();
    unsigned id = world.Plug(kVendor, kProductUs);
    EXPECT_EQ(world.Tbx("usb list --json").out.find("class"), std::string::npos);
    EXPECT_TRUE(keyboards().empty());

    world.InstallKext("Library/Extensions");
    ASSERT_EQ(world.Tbx("kernel reload").status, 0);
    std::vector<io_service_t> found = keyboards();
    EXPECT_EQ(found.size(), 1u);
    releaseAll(found);
    EXPECT_EQ(world.Tbx("usb table " + std::to_string(id)).out.size(), 513u);

    // the kext removed again: the service goes on reload
    std::filesystem::remove_all(world.root() / "Library/Extensions/Velkora.kext");
    ASSERT_EQ(world.Tbx("kernel reload").status, 0);
    EXPECT_TRUE(keyboards().empty());
}

TEST(Ioregd, MethodCallsReachTheDriverAndKeysAreTranslated) {
    World world;
    world.InstallKext();
    world.Start();
    unsigned id = world.Plug(kVendor, kProductUs);
    unsigned refusing = world.Plug(kVendor, 0x68, "--refuse-tables");
    std::vector<io_service_t> found = keyboards();
    ASSERT_EQ(found.size(), 2u);

    io_connect_t connect = 0;
    ASSERT_EQ(IOServiceOpen(found[0], mach_task_self(), 0, &connect), KERN_SUCCESS);
    UInt8 table[256];
    for (int i = 0; i < 256; ++i) table[i] = UInt8(i ^ 0x5A);
    ASSERT_EQ(IOConnectMethodScalarIStructureI(connect, 3, 0, 256, table), KERN_SUCCESS);
    std::string hex = world.Tbx("usb table " + std::to_string(id)).out;
    EXPECT_EQ(hex.substr(0, 8), "5a5b5859");  // entries 0..3
    EXPECT_EQ(hex.substr(8, 2), "5e");        // 0x04 ^ 0x5A

    UInt8 back[256] = {};
    IOByteCount size = 256;
    ASSERT_EQ(IOConnectMethodScalarIStructureO(connect, 2, 0, &size, back), KERN_SUCCESS);
    EXPECT_EQ(size, 256u);
    EXPECT_EQ(std::memcmp(back, table, 256), 0);
    int vendor = 0, product = 0;
    ASSERT_EQ(IOConnectMethodScalarIScalarO(connect, 1, 0, 2, &vendor, &product), KERN_SUCCESS);
    EXPECT_EQ(vendor, int(kVendor));
    EXPECT_EQ(product, int(kProductUs));
    io_service_t behind = 0;
    ASSERT_EQ(IOConnectGetService(connect, &behind), KERN_SUCCESS);
    EXPECT_EQ(numberProperty(behind, "ProductID"), kProductUs);
    IOObjectRelease(behind);

    // a press goes through the table in force; the key-state bitmap shows it held
    ASSERT_EQ(world.Tbx("usb press " + std::to_string(id) + " 0x04").status, 0);
    UInt32 keymap[8] = {};
    size = 32;
    ASSERT_EQ(IOConnectMethodScalarIStructureO(connect, 0, 0, &size, keymap), KERN_SUCCESS);
    EXPECT_EQ(keymap[0], 1u << 4);
    ASSERT_EQ(world.Tbx("usb release " + std::to_string(id) + " 4").status, 0);
    EXPECT_EQ(world.Tbx("usb events " + std::to_string(id)).out, "usage 0x04 key 0x5e down\nusage 0x04 key 0x5e up\n");
    EXPECT_NE(world.Tbx("usb press " + std::to_string(id) + " 256").status, 0);

    // restore the default (editor's selector 4)
    ASSERT_EQ(IOConnectMethodScalarIScalarO(connect, 4, 0, 0), KERN_SUCCESS);
    EXPECT_EQ(world.Tbx("usb table " + std::to_string(id)).out.substr(8, 2), "00");
    EXPECT_EQ(IOServiceClose(connect), KERN_SUCCESS);
    EXPECT_NE(IOServiceClose(connect), KERN_SUCCESS);

    // the refusing keyboard says so with an IOKit error
    ASSERT_EQ(IOServiceOpen(found[1], mach_task_self(), 0, &connect), KERN_SUCCESS);
    EXPECT_EQ(IOConnectMethodScalarIStructureI(connect, 3, 0, 256, table), kIOReturnNotPermitted);
    IOServiceClose(connect);
    (void)refusing;

    // a connection to an unplugged keyboard fails
    ASSERT_EQ(IOServiceOpen(found[0], mach_task_self(), 0, &connect), KERN_SUCCESS);
    ASSERT_EQ(world.Tbx("usb unplug " + std::to_string(id)).status, 0);
    EXPECT_EQ(IOConnectMethodScalarIScalarO(connect, 4, 0, 0), kIOReturnNoDevice);
    IOServiceClose(connect);
    EXPECT_NE(IOServiceOpen(found[0], mach_task_self(), 0, &connect), KERN_SUCCESS);
    releaseAll(found);
}

TEST(Ioregd, ClientThatDiesLeavesNothingBehind) {
    World world;
    world.InstallKext();
    world.Start();
    world.Plug(kVendor, kProductUs);
    long before = world.Objects();
    ASSERT_GE(before, 0);

    pid_t child = fork();
    if (child == 0) {
        // holds a service, a connection and an iterator, then dies without releasing anything
        io_iterator_t it = 0;
        IOServiceGetMatchingServices(0, IOServiceMatching("zanthe_TavlinQuor5"), &it);
        io_service_t s = IOIteratorNext(it);
        io_connect_t c = 0;
        IOServiceOpen(s, mach_task_self(), 0, &c);
        raise(SIGSTOP);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
    EXPECT_GE(world.Objects(), before + 2);  // the child's service and connection
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    EXPECT_TRUE(objectsSettleAt(world, before));

    // the same in-process: released objects leave the daemon too
    std::vector<io_service_t> found = keyboards();
    io_connect_t c = 0;
    ASSERT_EQ(IOServiceOpen(found.at(0), mach_task_self(), 0, &c), KERN_SUCCESS);
    IOServiceClose(c);
    releaseAll(found);
    EXPECT_TRUE(objectsSettleAt(world, before));
}

TEST(Ioregd, RestartedDaemonFailsOldHandlesThenWorksAgain) {
    World world;
    world.InstallKext();
    world.Start();
    world.Plug(kVendor, kProductUs);
    std::vector<io_service_t> found = keyboards();
    ASSERT_EQ(found.size(), 1u);

    world.Stop();
    io_connect_t c = 0;
    EXPECT_EQ(IOServiceOpen(found[0], mach_task_self(), 0, &c), kIOReturnNotResponding);
    EXPECT_TRUE(keyboards().empty());  // no daemon: nothing, and no error

    world.Start();
    world.Plug(kVendor, kProductUs);
    EXPECT_EQ(IOServiceOpen(found[0], mach_task_self(), 0, &c), kIOReturnNotResponding);  // still the old one
    releaseAll(found);
    found = keyboards();
    ASSERT_EQ(found.size(), 1u);
    ASSERT_EQ(IOServiceOpen(found[0], mach_task_self(), 0, &c), KERN_SUCCESS);
    IOServiceClose(c);
    releaseAll(found);
    EXPECT_EQ(world.Tbx("kernel start").status, 0);  // already running is fine, and only one runs
}

TEST(Ioregd, MalformedMessagesGetAnErrorOrAClosedLink) {
    World world;
    world.Start();
    std::string error;
    int fd = IoregdConnectTo(IoregdSocketPath(), error);
    ASSERT_GE(fd, 0) << error;
    // an unknown operation: an error reply, and the link stays usable
    uint8_t unknown[] = {2, 0, 0, 0, 0x39, 0x05};
    ASSERT_TRUE(IoregdSendAll(fd, unknown, sizeof unknown));
    std::vector<uint8_t> reply;
    ASSERT_TRUE(IoregdReadFrame(fd, reply));
    IoregdReader r(reply.data(), reply.size());
    EXPECT_EQ(r.u16(), kIoregdOpError | kIoregdReplyBit);
    EXPECT_EQ(r.i32(), kIOReturnBadArgument);
    IoregdWriter status(kIoregdOpStatus);
    ASSERT_TRUE(IoregdSendAll(fd, status.Finish().data(), status.Finish().size()));
    ASSERT_TRUE(IoregdReadFrame(fd, reply));
    // a length beyond any frame: answered once, then the link is closed
    uint8_t huge[] = {0xff, 0xff, 0xff, 0x7f, 1, 0};
    ASSERT_TRUE(IoregdSendAll(fd, huge, sizeof huge));
    ASSERT_TRUE(IoregdReadFrame(fd, reply));
    EXPECT_FALSE(IoregdReadFrame(fd, reply));
    close(fd);
    // a truncated frame from a client that then goes away
    fd = IoregdConnectTo(IoregdSocketPath(), error);
    uint8_t half[] = {40, 0, 0, 0, 5, 0, 1};
    ASSERT_TRUE(IoregdSendAll(fd, half, sizeof half));
    close(fd);
    EXPECT_EQ(world.Tbx("kernel status").status, 0);
}

TEST(Ioregd, WorksInADeepRootBeyondTheSocketPathLimit) {
    World world("/" + std::string(60, 'd') + "/" + std::string(60, 'e'));
    ASSERT_GT((world.root() / "private/var/run/tbx/ioregd.sock").string().size(), 108u);
    world.InstallKext();
    world.Start();
    world.Plug(kVendor, kProductUs);
    std::vector<io_service_t> found = keyboards();
    EXPECT_EQ(found.size(), 1u);
    releaseAll(found);
}

TEST(Ioregd, RefusesClientsOfAnotherUser) {
    if (getuid() != 0) GTEST_SKIP() << "needs root to give the world to another user";
    World world;
    world.Start();
    ASSERT_EQ(chown(world.root().c_str(), 4242, 4242), 0);  // the owner is read once at start: restart
    world.Stop();
    world.Start();
    std::string error;
    int fd = IoregdConnectTo(IoregdSocketPath(), error);
    ASSERT_GE(fd, 0);
    IoregdWriter status(kIoregdOpStatus);
    IoregdSendAll(fd, status.Finish().data(), status.Finish().size());
    std::vector<uint8_t> reply;
    EXPECT_FALSE(IoregdReadFrame(fd, reply));  // closed without an answer
    close(fd);
    EXPECT_TRUE(keyboards().empty());
    ASSERT_EQ(chown(world.root().c_str(), 0, 0), 0);
}

}  // namespace
