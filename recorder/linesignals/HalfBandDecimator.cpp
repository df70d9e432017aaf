#include "recorder/linesignals/HalfBandDecimator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace linesignals {

namespace {

// Kaiser window shape: beta 6 trades the last tenth of a dB of passband for 65 dB of stopband.
constexpr double kBeta = 6.0;

} // namespace

HalfBandDecimator::HalfBandDecimator()
{
    // A windowed sinc at a quarter of the input rate: every even tap but the centre is zero,
    // so only kSides multiplications per side remain.
    constexpr int centre = (kTaps - 1) / 2;
    std::array<double, kSides> taps {};
    double sum = 0.5;
    for (int k = 0; k < kSides; ++k) {
        const int offset = 2 * k + 1;
        const double sinc = std::sin(std::numbers::pi * offset / 2) / (std::numbers::pi * offset);
        const double r = double(offset) / centre;
        const double window = std::cyl_bessel_i(0.0, kBeta * std::sqrt(1 - r * r)) / std::cyl_bessel_i(0.0, kBeta);
        taps[k] = sinc * window;
        sum += 2 * taps[k];
    }
    // Unity gain at DC, so levels in dBm0 mean the same after the decimator.
    m_centre = float(0.5 / sum);
    for (int k = 0; k < kSides; ++k)
        m_side[k] = float(taps[k] / sum);
}

void HalfBandDecimator::reset()
{
    m_line.fill(0);
    m_pos = 0;
    m_odd = false;
}

void HalfBandDecimator::prime(const std::int16_t* in, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        m_line[m_pos] = in[i];
        m_line[m_pos + kLine] = in[i];
        m_pos = (m_pos + 1) & (kLine - 1);
        m_odd = !m_odd;
    }
}

std::size_t HalfBandDecimator::process(
    const std::int16_t* in, std::size_t count, std::int16_t* out, std::int16_t* other)
{
    constexpr int centre = (kTaps - 1) / 2;
    if (other && !m_odd && count % 2 == 0 && count <= kMaxBlock) {
        // Both phases of whole pairs: the filter at every input sample, one tap at a time over
        // the block, which the compiler turns into vector code. The same sums in the same
        // order as below, so the output does not depend on how the input was cut.
        // Whole tiles of a fixed length, so each inner loop is one run of vector instructions.
        constexpr std::size_t kTile = 16;
        const std::size_t tiles = (count + kTile - 1) / kTile;
        std::array<float, std::size_t(2) * centre + kMaxBlock + kTile> x {};
        std::copy_n(&m_line[std::size_t(m_pos + kLine - 2 * centre)], 2 * centre, x.begin());
        std::copy_n(in, count, x.begin() + std::ptrdiff_t(2) * centre);
        std::array<float, kMaxBlock + kTile> y;
        for (std::size_t t = 0; t < tiles; ++t) {
            float* to = &y[t * kTile];
            const float* mid = &x[t * kTile + centre];
            for (std::size_t i = 0; i < kTile; ++i)
                to[i] = m_centre * mid[i];
            for (int k = 0; k < kSides; ++k) {
                const float tap = m_side[k];
                const float* before = mid - (2 * k + 1);
                const float* after = mid + (2 * k + 1);
                for (std::size_t i = 0; i < kTile; ++i)
                    to[i] += tap * (before[i] + after[i]);
            }
        }
        for (std::size_t w = 0; w < count / 2; ++w) {
            other[w] = static_cast<std::int16_t>(std::clamp(std::lrint(y[2 * w]), -32768L, 32767L));
            out[w] = static_cast<std::int16_t>(std::clamp(std::lrint(y[2 * w + 1]), -32768L, 32767L));
        }
        const std::size_t keep = std::min<std::size_t>(count, 2 * centre + 2);
        prime(in + count - keep, keep);
        return count / 2;
    }
    std::size_t written = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const float x = in[i];
        m_line[m_pos] = x;
        m_line[m_pos + kLine] = x;
        // The newest sample sits at m_pos + kLine; the window runs kTaps - 1 samples back.
        const float* mid = &m_line[m_pos + kLine - centre];
        m_pos = (m_pos + 1) & (kLine - 1);
        m_odd = !m_odd;
        if (m_odd && !other)
            continue;
        float y = m_centre * mid[0];
        for (int k = 0; k < kSides; ++k)
            y += m_side[k] * (mid[-(2 * k + 1)] + mid[2 * k + 1]);
        const auto sample = static_cast<std::int16_t>(std::clamp(std::lrint(y), -32768L, 32767L));
        if (m_odd)
            other[written] = sample;
        else
            out[written++] = sample;
    }
    return written;
}

} // namespace linesignals
