/*
 * Makes repeatable noise and cuts pieces out of it by time.
 */
#include "support/TestSounds.h"

#include <algorithm>

namespace testsupport {

std::vector<std::int16_t> bandLimitedNoise(std::size_t n, std::uint32_t seed)
{
    std::vector<std::int16_t> out(n);
    std::uint32_t x = seed;
    int a = 0;
    int b = 0;
    for (auto& s : out) {
        x = x * 1664525u + 1013904223u;
        // The high half is used because the low bits of such a generator repeat quickly. A third
        // of it stays within 10922 either way.
        const int next = int(std::int16_t(x >> 16)) / 3;
        s = std::int16_t((a + b + next) / 3);
        a = b;
        b = next;
    }
    return out;
}

std::vector<std::int16_t> slice(const std::vector<std::int16_t>& sound, double fromSeconds, double seconds, int rate)
{
    // With 10000 samples at 16000 Hz, one second from 0.5 s covers 8000 to 24000, clipped to
    // 10000.
    const std::size_t from = std::min(sound.size(), std::size_t(fromSeconds * rate));
    const std::size_t to = std::min(sound.size(), std::size_t(double(from) + seconds * rate));
    return std::vector<std::int16_t>(sound.begin() + std::ptrdiff_t(from), sound.begin() + std::ptrdiff_t(to));
}

} // namespace testsupport
