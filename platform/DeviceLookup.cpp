#include "platform/DeviceLookup.h"

#include "platform/WaveInput.h"

namespace platform {

std::optional<int> findRecorderBox(WaveInput& input)
{
    const int count = input.deviceCount();
    for (int i = 0; i < count; ++i) {
        const auto caps = input.deviceCaps(i);
        if (caps && caps->productName.contains(QLatin1String(kRecorderBoxName), Qt::CaseSensitive))
            return i;
    }
    return std::nullopt;
}

} // namespace platform
