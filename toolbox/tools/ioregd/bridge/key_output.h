// A host keyboard's translated keys on its virtual keyboard: Mac virtual key code -> Linux key code ->
// the sink. Codes are counted, so two keys assigned the same Mac key (two Shifts) give one down and one up; every
// frame of the source ends in one SYN_REPORT; a key reported outside a frame (a service ending releases its held
// keys) is synchronised at once.
#pragma once

#include "seams.h"

#include <array>
#include <cstdint>
#include <vector>

namespace bridge {

class KeyOutput {
public:
    explicit KeyOutput(KeySink& sink) : sink_(sink) {}

    // From the driver: a Mac virtual key code went down or up. 0xFF and codes without a Linux key emit nothing.
    void Key(uint32_t macCode, bool down);
    // A Linux key without a Keyboard-page usage (KEY_FN, media keys), passed on as it came.
    void Raw(uint16_t code, bool down);

    void BeginFrame();
    void EndFrame();  // one SYN_REPORT when the frame emitted anything
    // Ups for every code held, then one SYN_REPORT.
    void ReleaseAll();

    std::vector<uint16_t> HeldCodes() const;
    int LastError() const { return lastError_; }  // of the sink's last failed call, 0 when none failed

private:
    void change(uint16_t code, bool down);
    void emit(uint16_t code, int32_t value);
    void sync();

    KeySink& sink_;
    std::array<uint8_t, KEY_CNT> refs_{};
    bool inFrame_ = false;
    bool pending_ = false;  // emitted since the last SYN_REPORT
    int lastError_ = 0;
};

}  // namespace bridge
