// tbx usb bridge: the keyboard bridge of the registry daemon (ioregd --bridge), which serves the host's real
// keyboards of the model through the driver: its status, and the udev rule a real machine needs for it.
#include "command.h"

#include "daemon_request.h"

#include <velkora_udev_rule.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>

namespace {

// Parses with exceptions turned off, so bad text yields a discarded value, which is not an object.
// A truncated reply and unparsable text therefore both end with exit status 1.
nlohmann::json askStatus() {
    auto link = ConnectDaemon();
    IoregdWriter w(kIoregdOpBridgeStatus);
    DaemonAnswer a;
    AskDaemon(*link, w, a, "bridge status");
    std::string text = a.reader.str(kIoregdMaxFrame);
    nlohmann::json status = nlohmann::json::parse(text, nullptr, false);
    if (a.reader.failed() || !status.is_object()) throw TbxExit(1, "bridge status: the registry daemon gave a bad reply");
    return status;
}

// Prints at least four lowercase hex digits, for example 0x5ac gives "05ac". The 8-byte buffer
// holds seven digits plus the terminator, so snprintf cuts a wider value.
std::string hex4(uint32_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

// "< 1 µs 3, 1-2 µs 10, ..." for the buckets that counted something.
std::string buckets(const nlohmann::json& latency) {
    std::string out;
    const auto& counts = latency["buckets"];
    for (size_t i = 0; i < counts.size(); ++i) {
        uint64_t n = counts[i].get<uint64_t>();
        if (n == 0) continue;
        // Bucket 0 counts times under 1 µs, and bucket i counts from 2^(i-1) to 2^i µs; the last
        // bucket is open-ended. With 12 buckets, bucket 3 reads "4-8 µs" and bucket 11 reads ">=
        // 1024 µs".
        std::string range = i == 0                    ? "< 1 µs"
                            : i + 1 == counts.size() ? ">= " + std::to_string(1ull << (i - 1)) + " µs"
                                                     : std::to_string(1ull << (i - 1)) + "-" +
                                                           std::to_string(1ull << i) + " µs";
        // Empty buckets are skipped, so commas appear only between printed entries.
        out += (out.empty() ? "" : ", ") + range + ": " + std::to_string(n);
    }
    return out;
}

// Only enabled, stopped and reason are read with defaults. Every other field is read with get<>,
// so an enabled status must carry them with the right types.
void printStatus(const nlohmann::json& status) {
    if (!status.value("enabled", false)) {
        std::cout << "bridge off: " << status.value("reason", std::string("ioregd runs without it")) << "\n";
        return;
    }
    std::cout << "bridge " << (status.value("stopped", false) ? "stopped" : "on") << ": "
              << status["watcher"].get<std::string>() << ", " << status["sink"].get<std::string>() << "\n";
    size_t grabbed = 0;
    for (const auto& node : status["nodes"]) {
        // A bool adds 0 or 1. When no node is grabbed, "no keyboard is bridged" is printed even if
        // nodes are listed.
        grabbed += node["grabbed"].get<bool>();
        std::cout << "  " << node["devnode"].get<std::string>() << " \"" << node["name"].get<std::string>() << "\" "
                  << hex4(node["vendor"].get<uint32_t>()) << ":" << hex4(node["product"].get<uint32_t>());
        if (!node["serial"].get<std::string>().empty()) std::cout << " serial " << node["serial"].get<std::string>();
        // A device of 0 or a frame count of 0 is left out of the line.
        if (node["device"].get<uint32_t>()) std::cout << ", device " << node["device"].get<uint32_t>();
        std::cout << ": " << node["state"].get<std::string>();
        if (node.contains("error")) std::cout << " (" << node["error"].get<std::string>() << ")";
        if (node["frames"].get<uint64_t>()) std::cout << ", " << node["frames"].get<uint64_t>() << " frame(s)";
        std::cout << "\n";
    }
    for (const auto& node : status["unopened"])
        std::cout << "  " << node["devnode"].get<std::string>() << ": not opened: "
                  << node["reason"].get<std::string>() << "\n";
    // This is printed only when both the opened and the unopened list are empty.
    if (status["nodes"].empty() && status["unopened"].empty()) std::cout << "  no keyboard nodes found\n";
    for (const auto& problem : status["problems"]) std::cout << "problem: " << problem.get<std::string>() << "\n";
    if (grabbed == 0) std::cout << "no keyboard is bridged\n";
    const auto& latency = status["latency"];
    // Latency is printed only when frames were counted. The median and the 99th percentile are
    // given as upper bounds.
    if (latency["frames"].get<uint64_t>()) {
        std::cout << "latency, source event to virtual keyboard (" << latency["frames"].get<uint64_t>()
                  << " frames): median < " << latency["median_us_below"].get<uint64_t>() << " µs, 99th percentile < "
                  << latency["p99_us_below"].get<uint64_t>() << " µs\n"
                  << "  " << buckets(latency) << "\n";
    }
}

}  // namespace

void TbxAddUsbBridgeCommands(CLI::App& usb) {
    auto* bridge = usb.add_subcommand("bridge", "The bridge of real keyboards (tbx kernel start --bridge)");
    // Exactly one of status or rule must follow bridge.
    bridge->require_subcommand(1);

    // Static because the callback captures nothing and runs after this function has returned.
    static bool json = false;
    auto* status = bridge->add_subcommand(
        "status", "The bridged keyboard nodes (grabbed or why not) and the latency of the bridge");
    status->add_flag("--json", json,
                     "One JSON object: enabled, watcher, sink, problems, nodes (devnode, name, vendor, product, "
                     "serial, device, grabbed, state, frames, latency), unopened, latency (frames, log2-µs buckets)");
    status->callback([] {
        nlohmann::json answer = askStatus();
        // Prints the daemon's object as received; bytes that are not valid UTF-8 become U+FFFD
        // instead of making dump throw.
        if (json)
            std::cout << answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
        else
            printStatus(answer);
    });

    // Prints the built-in rule text without connecting to the daemon and without adding a newline.
    bridge->add_subcommand("rule", std::string("Print the udev rule a real machine needs (install it as /etc/udev/"
                                               "rules.d/") + kVelkoraUdevRuleName + ")")
        ->callback([] { std::cout << kVelkoraUdevRule; });
}
