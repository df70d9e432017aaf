#include "platform/Clock.h"

#include <ctime>

namespace platform {

namespace {
class SystemClock final : public Clock {
public:
    std::int64_t now() const override { return static_cast<std::int64_t>(std::time(nullptr)); }
};
} // namespace

Clock& systemClock()
{
    static SystemClock clock;
    return clock;
}

} // namespace platform
