#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace linesignals {

// Halves the sample rate (16 kHz capture to the 8 kHz the telephony receivers work at) with a
// half-band low-pass: flat to 2.3 kHz within 0.01 dB, at least 65 dB down from 5.7 kHz, so
// nothing above the telephone band folds onto the tones and FSK carriers. It keeps its delay
// line across calls, so buffers of any length, odd ones included, join without a seam.
// Not thread-safe: one thread feeds it. No allocation after construction.
class HalfBandDecimator {
public:
    static constexpr int kTaps = 23;

    HalfBandDecimator();

    // Writes one output sample for every second input sample and returns how many it wrote:
    // at most (count + 1) / 2, which out must have room for. With other, also writes the
    // samples in between: the same low-pass taken at the other phase, half an output sample
    // earlier. other[i] goes with out[i]; when count ends between the two samples of a pair,
    // other holds one sample more than the count returned, and out's follows on the next call.
    std::size_t process(const std::int16_t* in, std::size_t count, std::int16_t* out, std::int16_t* other = nullptr);
    // Takes samples into the delay line without writing anything: after a stretch the caller
    // skipped as silent, the last kTaps of it let the next call join without a seam.
    void prime(const std::int16_t* in, std::size_t count);
    // True between the two input samples that make one output.
    bool midPair() const { return m_odd; }
    void reset();

private:
    static constexpr int kLine = 32; // a power of two above kTaps
    static constexpr std::size_t kMaxBlock = 512; // the most taken at once the fast way
    static constexpr int kSides = (kTaps + 1) / 4; // the non-zero taps on each side of the centre

    float m_centre = 0.5f;
    std::array<float, kSides> m_side {}; // taps at 1, 3, 5, ... samples from the centre
    std::array<float, std::size_t { 2 } * kLine> m_line {}; // each sample twice, so a window is one straight run
    int m_pos = 0;
    bool m_odd = false;
};

} // namespace linesignals
