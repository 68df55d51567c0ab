/*
 * Counts how many sources hold each Linux key code and passes only the first down and the last up
 * to the sink, with a SYN_REPORT at once outside a frame or at EndFrame inside one.
 */
#include "key_output.h"

#include "linux_keys.h"

namespace bridge {

void KeyOutput::Key(uint32_t macCode, bool down) {
    if (macCode >= kMacKeyToLinuxKey.size()) return;  // 0xFF: the table gives this key nothing
    uint16_t code = kMacKeyToLinuxKey[macCode];
    if (code) change(code, down);
}

void KeyOutput::Raw(uint16_t code, bool down) {
    if (code && code < KEY_CNT) change(code, down);
}

void KeyOutput::change(uint16_t code, bool down) {
    // Two Shifts mapped to one code: downs take refs 0→1, emitting the down, then 1→2, silent; ups
    // take 2→1, silent, then 1→0, emitting the up. At 255 further downs are dropped.
    uint8_t& refs = refs_[code];
    if (down) {
        if (refs == 255) return;
        if (refs++ == 0) emit(code, 1);
    } else {
        if (refs == 0) return;  // an up for a key this keyboard never put down
        if (--refs == 0) emit(code, 0);
    }
    if (!inFrame_) sync();
}

void KeyOutput::emit(uint16_t code, int32_t value) {
    if (int error = sink_.Emit(EV_KEY, code, value)) lastError_ = error;
    pending_ = true;
}

void KeyOutput::sync() {
    if (!pending_) return;
    pending_ = false;
    if (int error = sink_.Sync()) lastError_ = error;
}

void KeyOutput::BeginFrame() { inFrame_ = true; }

void KeyOutput::EndFrame() {
    inFrame_ = false;
    sync();
}

void KeyOutput::ReleaseAll() {
    for (size_t code = 0; code < refs_.size(); ++code)
        if (refs_[code]) {
            refs_[code] = 0;
            emit(uint16_t(code), 0);
        }
    sync();
}

std::vector<uint16_t> KeyOutput::HeldCodes() const {
    std::vector<uint16_t> held;
    for (size_t code = 0; code < refs_.size(); ++code)
        if (refs_[code]) held.push_back(uint16_t(code));
    return held;
}

}  // namespace bridge
