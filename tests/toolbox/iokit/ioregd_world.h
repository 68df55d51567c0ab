// The emulated world for tests of the registry daemon: a temporary root (optionally with Velkora.kext from the
// build's dist/ and a system version), the real ioregd started and stopped through the real tbx.
#pragma once

#include "support/emulated_world.h"

namespace ioregd_world {

class World : public EmulatedWorld {
public:
    using EmulatedWorld::EmulatedWorld;
    void Start() { StartKernel(); }
    void Stop() { StopKernel(); }
};

inline constexpr unsigned kVendor = EmulatedWorld::kVendor;
inline constexpr unsigned kProductUs = EmulatedWorld::kProductUs;

}  // namespace ioregd_world
