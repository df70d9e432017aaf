#pragma once

#include <cstdint>

namespace platform {

// Wall-clock seam, so midnight and durations can be tested.
// Thread rules: now() may be called from any thread.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::int64_t now() const = 0; // seconds since 1970, UTC
};

// The system clock.
Clock& systemClock();

} // namespace platform
