/*
 * Sends sine tones at 16 kHz through HalfBandDecimator and checks the 8 kHz result. One test
 * measures the level that remains of each tone, the other compares cutting the input into pieces
 * with giving it whole. Both do so for the normal output and for the samples in between.
 */
#include "recorder/linesignals/HalfBandDecimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

using linesignals::HalfBandDecimator;

namespace {

std::vector<std::int16_t> tone(double hz, double amplitude, std::size_t count)
{
    std::vector<std::int16_t> out(count);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = std::int16_t(std::lround(amplitude * std::sin(2 * std::numbers::pi * hz * double(i) / 16000)));
    return out;
}

// Leaves out the first skip samples, where the filter is still filling; there must be more samples
// than that.
double rms(const std::vector<std::int16_t>& samples, std::size_t skip)
{
    double sum = 0;
    for (std::size_t i = skip; i < samples.size(); ++i)
        sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / double(samples.size() - skip));
}

// The output, or with otherPhase the samples in between.
std::vector<std::int16_t> decimate(const std::vector<std::int16_t>& in, std::size_t piece, bool otherPhase = false)
{
    // One decimator takes all the pieces, since its state has to carry over from each to the next.
    // made counts the output so far and is the write position in both buffers.
    HalfBandDecimator decimator;
    std::vector<std::int16_t> out(in.size() / 2 + 1);
    std::vector<std::int16_t> other(in.size() / 2 + 1);
    std::size_t made = 0;
    for (std::size_t at = 0; at < in.size(); at += piece)
        made += decimator.process(in.data() + at, std::min(piece, in.size() - at), out.data() + made,
            otherPhase ? other.data() + made : nullptr);
    if (otherPhase)
        out = other;
    out.resize(made);
    return out;
}

} // namespace

TEST(HalfBandDecimator, KeepsTheTelephoneBandAndRemovesWhatWouldFoldOntoIt)
{
    struct Case {
        double hz;
        double minDb;
        double maxDb;
    };
    // Tones and FSK carriers pass unchanged; 5.7 kHz and up would land on 2.3 kHz and below.
    const Case cases[] = { { 400, -0.05, 0.05 }, { 1633, -0.05, 0.05 }, { 2200, -0.05, 0.05 }, { 5700, -200, -60 },
        { 6800, -200, -60 }, { 7600, -200, -60 } };
    for (const Case& c : cases) {
        for (const bool otherPhase : { false, true }) {
            SCOPED_TRACE(c.hz);
            SCOPED_TRACE(otherPhase);
            const double amplitude = 20000;
            const std::vector<std::int16_t> out = decimate(tone(c.hz, amplitude, 16000), 1600, otherPhase);
            ASSERT_EQ(out.size(), 8000u);
            // Level against the input sine's RMS, 20000 / sqrt(2) or about 14142. The floor of
            // 1e-3 keeps a silent output from reaching log10(0): it reads about -143 dB, still
            // within the -200 to -60 allowed.
            const double db = 20 * std::log10(std::max(rms(out, 100), 1e-3) / (amplitude / std::numbers::sqrt2));
            EXPECT_GE(db, c.minDb);
            EXPECT_LE(db, c.maxDb);
        }
    }
}

TEST(HalfBandDecimator, BuffersOfAnyLengthJoinWithoutASeam)
{
    // An odd length: 4001 samples make 2000 outputs, the last one having no partner. Pieces of 1,
    // 3 and 1599 split pairs between calls.
    const std::vector<std::int16_t> in = tone(1000, 30000, 4001);
    for (const bool otherPhase : { false, true }) {
        SCOPED_TRACE(otherPhase);
        const std::vector<std::int16_t> whole = decimate(in, in.size(), otherPhase);
        EXPECT_EQ(whole.size(), 2000u);
        for (const std::size_t piece : { 1, 3, 160, 1599 }) {
            SCOPED_TRACE(piece);
            EXPECT_EQ(decimate(in, piece, otherPhase), whole);
        }
    }
}
