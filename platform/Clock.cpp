/*
 * Backs both clock interfaces with the system's clocks. Each accessor returns a function-local
 * static, which C++ builds once, at the first call, even when several threads arrive together.
 */
#include "platform/Clock.h"

#include <ctime>

namespace platform {

namespace {
class SystemClock final : public Clock {
public:
    std::int64_t now() const override { return static_cast<std::int64_t>(std::time(nullptr)); }
};

class SystemSteadyClock final : public SteadyClock {
public:
    std::chrono::nanoseconds now() const override
    {
        // The library chooses the steady clock's tick, so the cast fixes the unit.
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    }
};
} // namespace

Clock& systemClock()
{
    static SystemClock clock;
    return clock;
}

SteadyClock& systemSteadyClock()
{
    static SystemSteadyClock clock;
    return clock;
}

} // namespace platform
