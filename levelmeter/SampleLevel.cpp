/*
 * Averages the magnitudes of 16-bit samples put together byte by byte, so neither the buffer's
 * alignment nor the host's byte order matters.
 */
#include "levelmeter/SampleLevel.h"

#include <cstdint>

int meanAbsoluteLevel(const char* data, std::size_t byteCount)
{
    const std::size_t samples = byteCount / 2;
    if (samples == 0)
        return 0;
    std::uint64_t sum = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < samples; ++i) {
        const auto sample = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        // Widened first, so -32768 becomes 32768 instead of overflowing.
        const std::int32_t wide = sample;
        sum += static_cast<std::uint64_t>(wide < 0 ? -wide : wide);
    }
    // The division truncates: samples 3 and -4 sum to 7 and give 3.
    return static_cast<int>(sum / samples);
}
