#include "evdev_frames.h"

#include "linux_keys.h"

#include <linux/input.h>

#include <cstring>

namespace bridge {

static_assert(sizeof(input_event) == EvdevFrameParser::kRecordSize, "64-bit struct input_event expected");

void EvdevFrameParser::Reset() {
    partialSize_ = 0;
    current_ = Frame{};
    scan_ = 0;
    dropping_ = false;
}

void EvdevFrameParser::Feed(const uint8_t* data, size_t size, std::vector<Frame>& frames) {
    if (partialSize_) {
        size_t take = std::min(size, kRecordSize - partialSize_);
        std::memcpy(partial_ + partialSize_, data, take);
        partialSize_ += take;
        data += take;
        size -= take;
        if (partialSize_ < kRecordSize) return;
        record(partial_, frames);
        partialSize_ = 0;
    }
    for (; size >= kRecordSize; data += kRecordSize, size -= kRecordSize) record(data, frames);
    std::memcpy(partial_, data, size);
    partialSize_ = size;
}

void EvdevFrameParser::record(const uint8_t* bytes, std::vector<Frame>& frames) {
    input_event event;
    std::memcpy(&event, bytes, sizeof event);
    if (event.type == EV_SYN && event.code == SYN_DROPPED) {
        // the kernel's buffer overflowed: this frame and the next events up to SYN_REPORT are not to be trusted
        current_ = Frame{};
        dropping_ = true;
        scan_ = 0;
        return;
    }
    if (event.type == EV_SYN && event.code == SYN_REPORT) {
        // A time stamp that microseconds cannot hold (only a corrupt stream has one) counts as none: 0, which
        // is far from any clock reading, so no latency is measured for the frame.
        int64_t micros = 0;
        if (__builtin_mul_overflow(int64_t(event.input_event_sec), int64_t(1'000'000), &micros) ||
            __builtin_add_overflow(micros, int64_t(event.input_event_usec), &micros))
            micros = 0;
        current_.timeMicros = micros;
        if (dropping_) {
            current_.keys.clear();
            current_.dropped = true;
            dropping_ = false;
        }
        if (current_.dropped || !current_.keys.empty()) frames.push_back(std::move(current_));
        current_ = Frame{};
        scan_ = 0;
        return;
    }
    if (dropping_) return;
    if (event.type == EV_MSC && event.code == MSC_SCAN) {
        uint32_t value = uint32_t(event.value);
        scan_ = (value >> 16) == 0x07 && (value & 0xFFFF) ? value & 0xFFFF : 0;
        return;
    }
    if (event.type != EV_KEY || event.code >= KEY_CNT) return;
    if (event.value != 0 && event.value != 1) return;  // 2: the kernel's auto-repeat, the desktop repeats by itself
    KeyChange change;
    change.code = event.code;
    change.down = event.value == 1;
    change.usage = scan_ ? scan_ : LinuxKeyToHidUsage(event.code);
    scan_ = 0;
    current_.keys.push_back(change);
}

}  // namespace bridge
