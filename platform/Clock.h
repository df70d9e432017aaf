#pragma once

#include <chrono>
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

// Monotonic seam for periods and ages, which a clock set back or forward must not change;
// tests drive it instead of waiting.
// Thread rules: now() may be called from any thread.
class SteadyClock {
public:
    virtual ~SteadyClock() = default;
    virtual std::chrono::nanoseconds now() const = 0; // since an arbitrary start
};

// std::chrono::steady_clock.
SteadyClock& systemSteadyClock();

} // namespace platform
