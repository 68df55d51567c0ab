// An evdev control without a device: its answers are a shared state a test, the fuzzer, the benchmark or the
// daemon's folder of FIFOs sets (identity, key bits, keys down, the grab's answer) and reads back (grab, lights).
#pragma once

#include "seams.h"

#include <linux/input.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace bridge {

struct FixtureState {
    NodeIdentity identity;
    KeyBits keys;
    KeyBits down;
    int grabError = 0;  // what a grab answers (EBUSY, ...)
    int stateError = 0; // what reading the keys down answers (ENODEV once the node is gone)
    bool grabbed = false;
    int grabs = 0;      // grabs taken
    std::vector<std::pair<uint16_t, bool>> leds;
};

class FixtureEvdevControl : public EvdevControl {
public:
    explicit FixtureEvdevControl(std::shared_ptr<FixtureState> state) : s_(std::move(state)) {}
    int GetId(NodeIdentity& identity) override {
        identity = s_->identity;
        return 0;
    }
    int GetKeyBits(KeyBits& keys) override {
        keys = s_->keys;
        return 0;
    }
    int GetKeyState(KeyBits& down) override {
        down = s_->down;
        return s_->stateError;
    }
    int Grab(bool on) override {
        if (on && s_->grabError) return s_->grabError;
        if (on && !s_->grabbed) s_->grabs++;
        s_->grabbed = on;
        return 0;
    }
    int SetLed(uint16_t code, bool on) override {
        s_->leds.emplace_back(code, on);
        return 0;
    }

private:
    std::shared_ptr<FixtureState> s_;
};

// The state of a USB keyboard's node with every key of the first 256 codes.
inline std::shared_ptr<FixtureState> FixtureKeyboard(uint16_t vendor, uint16_t product, std::string phys) {
    auto state = std::make_shared<FixtureState>();
    state->identity = {BUS_USB, vendor, product, 1, "Tavlin Quor5", std::move(phys), "", ""};
    for (uint16_t code = 1; code < 256; ++code) state->keys.set(code);
    return state;
}

// A node as a watcher hands it over, with the state's identity and keys and a fixture control on it.
inline NodeInfo FixtureNode(const std::shared_ptr<FixtureState>& state, std::string devnode, std::string syspath, int fd,
                            bool udevKeyboard = true) {
    NodeInfo node;
    node.devnode = std::move(devnode);
    node.syspath = std::move(syspath);
    node.identity = state->identity;
    node.udevKeyboard = udevKeyboard;
    node.keys = state->keys;
    node.fd = fd;
    node.control = std::make_unique<FixtureEvdevControl>(state);
    return node;
}

}  // namespace bridge
