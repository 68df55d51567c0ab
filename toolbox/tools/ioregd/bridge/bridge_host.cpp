/*
 * Sets up and serves the keyboard bridge for the daemon. Start chooses the sink factory first (a
 * record file that cannot be opened ends it), then the watcher, then builds the Bridge on those
 * two and registers as a poll source. Poll calls go straight through to the Bridge. StatusJson
 * turns Bridge::Status into one JSON object with per-node and summed latency histograms, trimmed
 * to fit kStatusLimit. Members are destroyed in reverse order of declaration, so bridge_ goes
 * before the sinks_ and watcher_ it refers to.
 */
#include "bridge_host.h"

#include "fixture_devices.h"
#include "host_devices.h"

#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace bridge {

namespace {

const char kRecordPrefix[] = "record:";
const char kUinputPath[] = "/dev/uinput";
const char kUdevControl[] = "/run/udev/control";  // there while udev runs
// The size StatusJson trims its reply to: 1024 bytes under the daemon's largest frame.
const size_t kStatusLimit = kIoregdMaxFrame - 1024;

// The smallest power of two (in µs) above the fraction `share` of the frames counted; 0 when none were.
uint64_t percentileBound(const LatencyHistogram& histogram, double share) {
    // Returns 1 << i, the upper edge of the first bucket i at which the running count reaches
    // share of the total. Example: counts {0, 2, 3, 5} and share 0.5 need 5 frames; the sum
    // reaches 5 at i = 2, so 4 is returned, meaning half the frames took under 4 µs.
    uint64_t total = 0;
    for (uint64_t n : histogram) total += n;
    if (total == 0) return 0;
    uint64_t seen = 0;
    for (size_t i = 0; i < histogram.size(); ++i) {
        seen += histogram[i];
        if (double(seen) >= share * double(total)) return uint64_t(1) << i;
    }
    // Reached only when share exceeds 1, since the full sum equals the total.
    return uint64_t(1) << (histogram.size() - 1);
}

nlohmann::json latencyJson(const LatencyHistogram& histogram) {
    uint64_t frames = 0;
    for (uint64_t n : histogram) frames += n;
    return {{"frames", frames},
            {"buckets", histogram},
            {"median_us_below", percentileBound(histogram, 0.5)},
            {"p99_us_below", percentileBound(histogram, 0.99)}};
}

}  // namespace

// Returns true whenever argv[i] is a bridge argument, even a bad one; the caller must check error.
// "--bridge-sink uinput" leaves sink empty, which means uinput.
bool ParseHostOption(int argc, char** argv, int& i, HostOptions& options, std::string& error) {
    std::string arg = argv[i];
    if (arg == "--bridge") {
        options.enabled = true;
        return true;
    }
    if (arg != "--bridge-dev" && arg != "--bridge-sink") return false;
    // A missing or empty value sets the error without advancing i.
    if (i + 1 >= argc || !*argv[i + 1]) {
        error = arg + " needs a value";
        return true;
    }
    std::string value = argv[++i];
    options.enabled = true;
    if (arg == "--bridge-dev") {
        options.deviceFolder = value;
    } else if (value.rfind(kRecordPrefix, 0) == 0 && value.size() > sizeof kRecordPrefix - 1) {
        options.sink = value;
    } else if (value != "uinput") {
        error = "--bridge-sink takes record:FILE or uinput, not " + value;
    }
    return true;
}

std::unique_ptr<BridgeHost> BridgeHost::Start(Registry& registry, Server& server, const HostOptions& options,
                                              std::string& error) {
    std::unique_ptr<BridgeHost> host(new BridgeHost(server, options));
    auto log = [&server](const std::string& line) { server.Log("bridge: " + line); };
    // The uinput factory is made without checking the device; problems() reports an inaccessible
    // /dev/uinput instead.
    if (options.sink.rfind(kRecordPrefix, 0) == 0) {
        host->sinks_ = RecordFileSinkFactory::Open(options.sink.substr(sizeof kRecordPrefix - 1), error);
        if (!host->sinks_) return nullptr;
    } else {
        host->sinks_ = std::make_unique<UinputSinkFactory>(kUinputPath);
    }
    if (!options.deviceFolder.empty()) {
        // A bad device folder fails Start, while a udev watcher that cannot start only leaves
        // watcher_ null and is shown in problems().
        auto fixture = std::make_unique<FixtureWatcher>(options.deviceFolder, log);
        if (!fixture->Ok()) {
            error = fixture->Error();
            return nullptr;
        }
        // Points into the watcher's own map, valid as long as watcher_ holds it.
        host->unopened_ = &fixture->Problems();
        host->watcher_ = std::move(fixture);
    } else {
        auto udev = std::make_unique<UdevWatcher>(log);
        if (udev->Ok()) {
            host->unopened_ = &udev->Problems();
            host->watcher_ = std::move(udev);
        } else {
            host->watcherError_ = udev->Error();
            log(host->watcherError_ + ": no keyboard will be bridged");
        }
    }
    Bridge::Options bridgeOptions;
    bridgeOptions.log = [&server](const std::string& line) { server.Log(line); };  // it names itself
    // The Bridge keeps a reference to *sinks_, which is why sinks_ must be set before this line.
    host->bridge_ = std::make_unique<Bridge>(registry, *host->sinks_, bridgeOptions);
    // Watch hands the watcher's present nodes to the bridge right away.
    if (host->watcher_) host->bridge_->Watch(*host->watcher_);
    server.AddPollSource(host.get());
    log(std::string("on: ") + (options.deviceFolder.empty() ? "udev" : "device folder " + options.deviceFolder) +
        ", " + (options.sink.empty() ? std::string("uinput") : options.sink));
    return host;
}

// Stopping first brings every held key up while the sinks still exist; only then does the host
// leave the poll loop.
BridgeHost::~BridgeHost() {
    Stop();
    server_.RemovePollSource(this);
}

void BridgeHost::AddPollFds(std::vector<pollfd>& fds) {
    if (bridge_) bridge_->PollFds(fds);
}

// HandleReady returns false for descriptors that are not the bridge's; that result is not needed
// here.
void BridgeHost::PollReady(const pollfd* fds, size_t count) {
    for (size_t i = 0; i < count && bridge_; ++i)
        if (fds[i].revents) bridge_->HandleReady(fds[i].fd, fds[i].revents);
}

void BridgeHost::Stop() {
    if (bridge_) bridge_->Stop();
}

// Computed afresh on each call. errno is read right after the failing access, before anything else
// can change it.
std::vector<std::string> BridgeHost::problems() const {
    std::vector<std::string> out;
    if (!watcherError_.empty()) out.push_back(watcherError_);
    if (options_.deviceFolder.empty() && access(kUdevControl, F_OK) != 0)
        out.push_back(std::string("udev does not run here (no ") + kUdevControl +
                      "): keyboards are neither found nor announced");
    if (options_.sink.empty() && access(kUinputPath, R_OK | W_OK) != 0)
        out.push_back(UinputProblem(kUinputPath, errno));
    return out;
}

std::string BridgeHost::StatusJson() const {
    // bridge_ is set by every successful Start, so it is not null here.
    BridgeStatus status = bridge_->Status();
    nlohmann::json nodes = nlohmann::json::array();
    LatencyHistogram all{};
    for (const NodeStatus& node : status.nodes) {
        const NodeIdentity& id = node.identity;
        nlohmann::json entry{{"devnode", node.devnode},
                             {"syspath", node.syspath},
                             {"name", id.name},
                             {"phys", id.phys},
                             {"bus", id.bus},
                             {"vendor", id.vendor},
                             {"product", id.product},
                             {"serial", id.serial},
                             {"group", node.group},
                             {"device", node.deviceId},
                             {"grabbed", node.state == NodeState::Grabbed},
                             {"state", NodeStateName(node.state)},
                             {"frames", node.frames},
                             {"latency", latencyJson(node.latency)}};
        if (node.error) entry["error"] = std::strerror(node.error);
        nodes.push_back(std::move(entry));
        // Sums every node's buckets into the histogram reported for the whole bridge.
        for (size_t i = 0; i < all.size(); ++i) all[i] += node.latency[i];
    }
    nlohmann::json unopened = nlohmann::json::array();
    if (unopened_)
        for (const auto& [devnode, why] : *unopened_) unopened.push_back({{"devnode", devnode}, {"reason", why}});
    nlohmann::json out{{"enabled", true},
                       {"stopped", status.stopped},
                       {"watcher", options_.deviceFolder.empty() ? "udev" : "folder " + options_.deviceFolder},
                       {"sink", options_.sink.empty() ? "uinput" : options_.sink},
                       {"problems", problems()},
                       {"nodes", std::move(nodes)},
                       {"unopened", std::move(unopened)},
                       {"latency", latencyJson(all)}};
    // names and paths are the host's bytes: bytes that are not UTF-8 go out as U+FFFD
    auto text = [&out] { return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); };
    std::string result = text();
    // a reply frame holds 64 KiB: the nodes' own histograms go first, then the last nodes
    if (result.size() > kStatusLimit)
        for (auto& node : out["nodes"]) node.erase("latency");
    while ((result = text()).size() > kStatusLimit && !out["nodes"].empty()) {
        out["nodes"].erase(out["nodes"].size() - 1);
        out["truncated"] = true;
    }
    return result;
}

}  // namespace bridge
