#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testsupport {

// Band-limited noise, distinctive at every offset, so a slice found in what a sink heard
// tells where in the sound the play stood. The server's rate conversions leave it
// correlated, not identical. The same seed gives the same samples.
std::vector<std::int16_t> bandLimitedNoise(std::size_t n, std::uint32_t seed);

// The samples of a mono sound from fromSeconds on, seconds long, cut short at its end.
std::vector<std::int16_t> slice(const std::vector<std::int16_t>& sound, double fromSeconds, double seconds, int rate);

} // namespace testsupport
