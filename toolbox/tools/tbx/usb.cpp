// tbx usb: the simulated USB keyboards of the registry daemon.
#include "command.h"

#include "daemon_request.h"

#include <toolbox/iokit.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>

namespace {

// Parses with TbxParseNumber and ends with exit status 2 on a negative value or one above limit;
// for example "70000" against the vendor limit 0xFFFF fails and "65535" passes. The cast to
// unsigned long comes only after v is known not to be negative, so the comparison also holds for
// the limit 0xFFFFFFFF.
uint32_t number(const std::string& text, uint32_t limit, const char* what) {
    long v = TbxParseNumber(text);
    if (v < 0 || static_cast<unsigned long>(v) > limit) throw TbxExit(2, std::string(what) + " out of range: " + text);
    return uint32_t(v);
}

// Reads one key event in the order device id, usage, code, down byte. withDevice is true for
// frames pushed while following, which carry a device id, and false for the entries in the events
// reply, which do not. The device id is read only to move the reader past it.
void printEvent(IoregdReader& r, bool withDevice) {
    uint32_t device = withDevice ? r.u32() : 0;
    uint32_t usage = r.u32(), code = r.u32();
    bool down = r.u8() != 0;
    char line[96];
    // %02x pads to at least two digits and prints wider values in full. snprintf cuts the text at
    // 96 bytes instead of writing past the buffer.
    std::snprintf(line, sizeof line, "usage 0x%02x key 0x%02x %s", usage, code, down ? "down" : "up");
    (void)device;
    std::cout << line << std::endl;
}

}  // namespace

static TbxCommand registration("usb", "Plug, unplug and press keys of simulated USB keyboards", [](CLI::App& usb) {
    usb.require_subcommand(1);

    // These are static because the callbacks capture nothing and run after this registration
    // lambda has returned. CLI11 fills them while it parses the arguments.
    static std::string vendor, product, serial;
    static bool refuse = false;
    auto* plug = usb.add_subcommand("plug", "Plug a keyboard in; prints its device id");
    plug->add_option("--vendor", vendor, "USB vendor ID (decimal or 0x hex)")->required();
    plug->add_option("--product", product, "USB product ID")->required();
    plug->add_option("--serial", serial, "USB serial number");
    plug->add_flag("--refuse-tables", refuse, "The driver refuses table changes (kIOReturnNotPermitted)");
    plug->callback([] {
        auto link = ConnectDaemon();
        IoregdWriter w(kIoregdOpUsbPlug);
        // The plug request holds vendor, product, serial and the refuse byte, in that order.
        // Vendor and product are checked against 16 bits while the request is built.
        w.u32(number(vendor, 0xFFFF, "vendor ID")).u32(number(product, 0xFFFF, "product ID")).str(serial).u8(refuse);
        DaemonAnswer a;
        AskDaemon(*link, w, a, "plug");
        // The reply holds the new device id, then a driver error text. A non-empty error goes to
        // stderr, but the id is still printed and the exit status stays 0.
        uint32_t id = a.reader.u32();
        std::string driverError = a.reader.str(kIoregdMaxFrame);
        if (!driverError.empty()) std::cerr << "tbx: " << driverError << "\n";
        std::cout << id << "\n";
    });

    // unplug, press, release, table and events all share these values. require_subcommand(1) lets
    // exactly one subcommand run in each invocation.
    static std::string deviceId, usage;
    auto* unplug = usb.add_subcommand("unplug", "Unplug a keyboard");
    unplug->add_option("ID", deviceId, "Device id")->required();
    unplug->callback([] {
        auto link = ConnectDaemon();
        IoregdWriter w(kIoregdOpUsbUnplug);
        w.u32(number(deviceId, 0xFFFFFFFF, "device id"));
        DaemonAnswer a;
        AskDaemon(*link, w, a, "unplug");
    });

    // One body registers both press and release. down is captured by value, so each callback keeps
    // its own direction and sends it as the last byte of the same op.
    for (bool down : {true, false}) {
        auto* key = usb.add_subcommand(down ? "press" : "release",
                                       down ? "Press a key (HID usage of the Keyboard/Keypad page)" : "Release a key");
        key->add_option("ID", deviceId, "Device id")->required();
        key->add_option("USAGE", usage, "HID usage, 0 to 0xFF")->required();
        key->callback([down] {
            auto link = ConnectDaemon();
            IoregdWriter w(kIoregdOpUsbKey);
            w.u32(number(deviceId, 0xFFFFFFFF, "device id")).u32(number(usage, 0xFF, "usage")).u8(down);
            DaemonAnswer a;
            try {
                AskDaemon(*link, w, a, down ? "press" : "release");
            } catch (const TbxExit& e) {
                IoregdReader r(a.body.data(), a.body.size());
                if (IoregdParseReplyHead(r).status != kIOReturnExclusiveAccess) throw;
                throw TbxExit(e.status, std::string(e.what()) + ": keyboard " + deviceId +
                                            " is a real keyboard served by the bridge; its keys come from the "
                                            "keyboard itself");
            }
        });
    }

    static bool json = false;
    auto* list = usb.add_subcommand("list", "List the keyboards plugged in, with the driver class serving each");
    list->add_flag("--json", json, "One JSON object a line: id, vendor, product, serial, class");
    list->callback([] {
        auto link = ConnectDaemon();
        IoregdWriter w(kIoregdOpUsbList);
        DaemonAnswer a;
        AskDaemon(*link, w, a, "list");
        // The list reply holds a count, then id, vendor, product, serial and class for each
        // keyboard. No entry is started once the reader has failed.
        uint32_t count = a.reader.u32();
        for (uint32_t i = 0; i < count && !a.reader.failed(); ++i) {
            uint32_t id = a.reader.u32(), v = a.reader.u32(), p = a.reader.u32();
            std::string s = a.reader.str(kIoregdMaxFrame), cls = a.reader.str(kIoregdMaxFrame);
            if (json) {
                nlohmann::json line{{"id", id}, {"vendor", v}, {"product", p}, {"serial", s}};
                // An empty class means no driver: the JSON leaves out the key, and the text form
                // prints "(no driver)".
                if (!cls.empty()) line["class"] = cls;
                // a serial number is whatever bytes the plugging peer gave: bytes that are not UTF-8 print as U+FFFD
                std::cout << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
            } else {
                char text[64];
                // %04x pads with zeros, so vendor 1452 prints as 0x05ac.
                std::snprintf(text, sizeof text, "%u vendor 0x%04x product 0x%04x", id, v, p);
                std::cout << text << (s.empty() ? "" : " serial " + s) << (cls.empty() ? " (no driver)" : " " + cls)
                          << "\n";
            }
        }
    });

    auto* table = usb.add_subcommand("table", "Print the key-code table in force as 512 hex digits");
    table->add_option("ID", deviceId, "Device id")->required();
    table->callback([] {
        auto link = ConnectDaemon();
        IoregdWriter w(kIoregdOpUsbTable);
        w.u32(number(deviceId, 0xFFFFFFFF, "device id"));
        DaemonAnswer a;
        AskDaemon(*link, w, a, "table");
        // Each of the 256 bytes becomes two lowercase hex digits, high nibble first, which gives
        // the 512 digits; for example byte 0x3a gives "3a". A shorter reply is an error, not a
        // partial line.
        std::vector<uint8_t> bytes = a.reader.bytes(256);
        if (bytes.size() != 256) throw TbxExit(1, "table: short reply");
        static const char hex[] = "0123456789abcdef";
        std::string line;
        for (uint8_t b : bytes) line += hex[b >> 4], line += hex[b & 15];
        std::cout << line << "\n";
    });

    // Adds the bridge subcommands (status, rule) under usb.
    TbxAddUsbBridgeCommands(usb);

    static bool follow = false;
    auto* events = usb.add_subcommand("events", "Print the translated key events: usage, virtual key code, down/up");
    events->add_option("ID", deviceId, "Device id")->required();
    events->add_flag("--follow", follow, "Keep printing new events until interrupted");
    events->callback([] {
        auto link = ConnectDaemon();
        // The id is checked before the request is built. The reply first lists the events buffered
        // so far, printed without a device id.
        uint32_t id = number(deviceId, 0xFFFFFFFF, "device id");
        IoregdWriter w(kIoregdOpUsbEvents);
        w.u32(id).u8(follow);
        DaemonAnswer a;
        AskDaemon(*link, w, a, "events");
        uint32_t count = a.reader.u32();
        for (uint32_t i = 0; i < count && !a.reader.failed(); ++i) printEvent(a.reader, false);
        // Flushes so that the buffered events appear before the wait for pushed frames blocks.
        std::cout.flush();
        while (follow) {
            std::vector<uint8_t> body;
            if (!link->ReadEvent(body)) throw TbxExit(1, "the registry daemon went away");
            IoregdReader r(body.data(), body.size());
            // Each pushed frame begins with a 16-bit event type, and frames of any other type are
            // skipped. The loop ends only when the daemon closes the link or the process is
            // interrupted.
            if (r.u16() != kIoregdEvKey) continue;
            printEvent(r, true);
        }
    });
});
