// A virtual keyboard that records what it is sent (tests, the fuzzer, the benchmark, and the daemon's
// --bridge-sink record:FILE through onRecord). Its LED descriptor is one end of a socketpair: SendLed writes an
// EV_LED record to it as the desktop would.
#pragma once

#include "seams.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace bridge {

struct SinkRecord {
    uint16_t type = 0, code = 0;
    int32_t value = 0;
    bool operator==(const SinkRecord&) const = default;
};

class RecordingSink : public KeySink {
public:
    explicit RecordingSink(SinkSpec spec = {});
    ~RecordingSink() override;

    int Emit(uint16_t type, uint16_t code, int32_t value) override;
    int Sync() override;
    int LedFd() const override { return ledFd_[0]; }
    SinkIdentity Identity() const override;

    // Told of every record as it is made (before it is kept).
    std::function<void(const SinkRecord&)> onRecord;
    // The next Emit or Sync fails with this errno value (0: none).
    int failWith = 0;
    // Keeps records (on by default; the benchmark turns it off).
    bool keep = true;
    // Told when the sink is destroyed.
    std::function<void()> onDestroy;

    const std::vector<SinkRecord>& Records() const { return records_; }
    void Clear() { records_.clear(); }
    // The keys down now, by the records.
    std::set<uint16_t> Down() const { return down_; }
    // The records as text, one per line: "KEY_A 1", "SYN".
    std::string Text() const;
    const SinkSpec& Spec() const { return spec_; }
    // As the desktop: an EV_LED record (and its SYN_REPORT) comes back on LedFd. False when it cannot be written.
    bool SendLed(uint16_t code, bool on);

private:
    int record(uint16_t type, uint16_t code, int32_t value);

    SinkSpec spec_;
    std::vector<SinkRecord> records_;
    std::set<uint16_t> down_;
    int ledFd_[2] = {-1, -1};
};

// Makes RecordingSinks and keeps a pointer to each live one (it must outlive them).
class RecordingSinkFactory : public KeySinkFactory {
public:
    std::unique_ptr<KeySink> Create(const SinkSpec& spec, std::string& error) override;
    // The sinks made so far, in order (each until it is destroyed: then null).
    std::vector<RecordingSink*> made;
    // The next Create fails (with this reason) when not empty.
    std::string failNext;
    // Told of each new sink (the daemon's record:FILE sink sets its onRecord here).
    std::function<void(RecordingSink&)> onCreate;
};

// The name of a key code as <linux/input-event-codes.h> spells it ("KEY_A"), or its number.
std::string LinuxKeyName(uint16_t code);

}  // namespace bridge
