// The reader of an evdev node's byte stream: whole `struct input_event` records (a read of a device, a pipe or a
// socketpair may end in the middle of one: the remainder is kept), cut into frames at SYN_REPORT.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bridge {

// One key change of a frame. `usage` is the HID usage of the Keyboard/Keypad page (0x04..0xE7, ...) from the
// MSC_SCAN that came before it, else from LinuxKeyToHidUsage; 0 when the key has none (KEY_FN, media keys).
struct KeyChange {
    uint32_t usage = 0;
    uint16_t code = 0;  // KEY_*
    bool down = false;
};

struct Frame {
    std::vector<KeyChange> keys;  // in order; auto-repeats (value 2) are left out
    bool dropped = false;         // the kernel dropped events (SYN_DROPPED): the keys must be read again
    int64_t timeMicros = 0;       // the SYN_REPORT's time stamp
};

class EvdevFrameParser {
public:
    // Takes any number of bytes; appends the frames completed by them. A frame cut by SYN_DROPPED comes out as
    // one frame with `dropped` set and no keys (the events up to the next SYN_REPORT are discarded).
    void Feed(const uint8_t* data, size_t size, std::vector<Frame>& frames);
    // Bytes of an incomplete record held back.
    size_t Remainder() const { return partialSize_; }
    // Forgets a half-read record and frame (the node was read again from the start).
    void Reset();

    static constexpr size_t kRecordSize = 24;  // sizeof(struct input_event) on 64-bit Linux

private:
    void record(const uint8_t* bytes, std::vector<Frame>& frames);

    uint8_t partial_[kRecordSize] = {};
    size_t partialSize_ = 0;
    Frame current_;
    uint32_t scan_ = 0;      // the last MSC_SCAN's usage of this frame, 0 when none
    bool dropping_ = false;  // discarding up to the next SYN_REPORT
};

}  // namespace bridge
