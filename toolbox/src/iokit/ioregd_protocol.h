// The wire protocol between IOKit clients and the registry daemon ioregd.
//
// One Unix stream socket per client link. Every message is a frame: a 32-bit body length (host order, the
// peers share one machine) followed by the body: a 16-bit operation code, then the operation's fields.
// Integers are host order; byte blocks and strings carry a 32-bit length before their bytes.
//
// A request gets exactly one reply frame (operation | kIoregdReplyBit, then a 32-bit IOReturn status and the
// results) except the one-way requests (release, close, unsubscribe), which get none: the daemon handles a
// link's frames in order, so a later request on the same link already sees their effect. Frames the daemon
// sends on its own (notifications, key events) carry kIoregdEventBit. One request per IOKit call keeps the
// editor's idle poll at three round trips (match, open, method call).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum : uint32_t {
    kIoregdMaxFrame = 64 * 1024,  // larger bodies are refused and the link closed
    kIoregdMaxScalars = 16,
    kIoregdMaxStructure = 4096,
};

enum IoregdOp : uint16_t {
    // registry and user clients
    kIoregdOpMatch = 1,           // matching -> handle list of the services that match now
    kIoregdOpRelease = 2,         // one-way: u32 count, handles
    kIoregdOpOpen = 3,            // service handle, u32 type -> connection handle
    kIoregdOpClose = 4,           // one-way: connection handle
    kIoregdOpCallMethod = 5,      // connection, selector, shape, scalars in, scalar out count, struct in, struct out size
    kIoregdOpGetService = 6,      // connection -> service handle
    kIoregdOpGetProperty = 7,     // handle, key -> property
    kIoregdOpGetClass = 8,        // handle -> class name
    kIoregdOpSubscribe = 9,       // u8 notification kind, matching -> id, handles matching now (first match)
    kIoregdOpUnsubscribe = 10,    // one-way: id
    // the simulated USB bus
    kIoregdOpUsbPlug = 20,        // vendor, product, serial, u8 refuse tables -> device id
    kIoregdOpUsbUnplug = 21,      // device id
    kIoregdOpUsbKey = 22,         // device id, usage, u8 down
    kIoregdOpUsbList = 23,        // -> devices
    kIoregdOpUsbTable = 24,       // device id -> 256 bytes
    kIoregdOpUsbEvents = 25,      // device id, u8 follow -> recorded events; then key events while following
    // the machine's power
    kIoregdOpPowerSleep = 26,     // -> u32 services terminated (every keyboard's service ends, as on an unplug)
    kIoregdOpPowerWake = 27,      // u8 shuffle -> u32 services published (each keyboard enumerated again)
    // the keyboard bridge (ioregd --bridge)
    kIoregdOpBridgeStatus = 28,   // -> str: JSON object of the bridge (on or off, its nodes, the latency histogram)
    // the daemon itself
    kIoregdOpStatus = 30,         // -> pid, objects, links, devices, services, kexts
    kIoregdOpReload = 31,         // -> kexts loaded
    kIoregdOpShutdown = 32,       // -> ack, then the daemon exits

    kIoregdOpError = 0x7fff,      // reply to a frame that could not be decoded

    kIoregdReplyBit = 0x8000,
    kIoregdEventBit = 0x4000,
    kIoregdEvNotify = kIoregdEventBit | 1,  // notification id, handles
    kIoregdEvKey = kIoregdEventBit | 2,     // device id, usage, virtual key code, u8 down
};

// The three classic call shapes of a user-client method.
enum IoregdShape : uint8_t {
    kIoregdShapeScalarIScalarO = 1,
    kIoregdShapeScalarIStructureI = 2,
    kIoregdShapeScalarIStructureO = 3,
};

enum IoregdNotificationKind : uint8_t {
    kIoregdNotifyFirstMatch = 1,
    kIoregdNotifyMatched = 2,
    kIoregdNotifyTerminated = 3,
};

enum IoregdPropertyType : uint8_t {
    kIoregdPropertyNone = 0,
    kIoregdPropertyNumber = 1,  // i64
    kIoregdPropertyString = 2,  // UTF-8
};

// What a matching dictionary asks for: a class (empty: any) and optionally USB vendor and product IDs.
struct IoregdMatching {
    std::string className;
    std::optional<uint32_t> vendor;
    std::optional<uint32_t> product;
};

// Appends fields to a frame; Finish() puts the body length in front.
class IoregdWriter {
public:
    explicit IoregdWriter(uint16_t op);
    IoregdWriter& u8(uint8_t v);
    IoregdWriter& u16(uint16_t v);
    IoregdWriter& u32(uint32_t v);
    IoregdWriter& i32(int32_t v) { return u32(uint32_t(v)); }
    IoregdWriter& u64(uint64_t v);
    IoregdWriter& bytes(const void* data, size_t size);
    IoregdWriter& str(const std::string& s) { return bytes(s.data(), s.size()); }
    IoregdWriter& matching(const IoregdMatching& m);
    const std::vector<uint8_t>& Finish();

private:
    void raw(const void* data, size_t size);
    std::vector<uint8_t> frame_;
};

// Reads fields from a frame body; any read past the end sets failed() and yields zeros.
class IoregdReader {
public:
    IoregdReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t u8();
    uint16_t u16();
    uint32_t u32();
    int32_t i32() { return int32_t(u32()); }
    uint64_t u64();
    std::vector<uint8_t> bytes(size_t limit);
    std::string str(size_t limit);
    IoregdMatching matching();
    bool failed() const { return failed_; }
    bool atEnd() const { return pos_ == size_; }

private:
    bool take(void* out, size_t n);
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    bool failed_ = false;
};

// A decoded request: the fields each operation carries, in one record.
struct IoregdRequest {
    uint16_t op = 0;
    uint32_t handle = 0;     // service, connection, device or notification
    uint32_t number = 0;     // type, selector, usage, vendor
    uint32_t number2 = 0;    // product, scalar output count, structure output size
    uint8_t flag = 0;        // shape, down, follow, refuse, notification kind
    std::string text;        // property key, serial
    IoregdMatching matching;
    std::vector<uint32_t> handles;
    std::vector<uint64_t> scalars;
    std::vector<uint8_t> structure;
};

// Decodes one frame body. False for an unknown operation, a truncated body, trailing bytes or a field beyond its
// limit; the daemon answers that with kIoregdOpError.
bool IoregdDecodeRequest(const uint8_t* body, size_t size, IoregdRequest& out);

// Whether an operation gets no reply.
bool IoregdIsOneWay(uint16_t op);

// The daemon's socket name in the root's run directory, and the pid and lock files beside it.
inline constexpr const char* kIoregdSocketName = "ioregd.sock";
inline constexpr const char* kIoregdPidName = "ioregd.pid";
inline constexpr const char* kIoregdLogName = "ioregd.log";
