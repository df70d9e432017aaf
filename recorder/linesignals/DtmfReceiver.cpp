#include "recorder/linesignals/DtmfReceiver.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace linesignals {

namespace {

constexpr std::array<double, 8> kToneHz { 697, 770, 852, 941, 1209, 1336, 1477, 1633 };
constexpr char kDigits[4][4] = {
    { '1', '2', '3', 'A' },
    { '4', '5', '6', 'B' },
    { '7', '8', '9', 'C' },
    { '*', '0', '#', 'D' },
};

// A tone is read within 1.75 % of its frequency, on the mean of its blocks' estimates weighed
// by their strength: the 1.5 % a receiver must take, and the little its estimate strays by in
// noise (at 10 dB of signal to noise, up to 0.23 %); well below the 3.5 % it must refuse. Music
// holds many pairs of notes 2 % from a pair of DTMF tones (a G next to 770 Hz is 1.8 % off).
// One block may stray further: a strong neighbour leaking into the transform moves its estimate.
constexpr double kMaxDeviation = 0.0175;
constexpr double kMaxBlockDeviation = 0.03;
// How far a tone's blocks may scatter about that mean (their standard deviation, weighed the
// same way): a key's tone does not wander, even at 4 dB of signal to noise (0.7 %), while a
// warbling note, or two notes beating near a tone, move its estimate by percents from block to block.
constexpr double kMaxWander = 0.01;
// The second tone of a group at least this far below the first (power ratio): 10 dB. Measured
// with the block's first and last hop weighed kTaper: the tone's own leakage into a neighbour's
// bin falls from 13 dB below it (all hops alike) to 19 dB, so noise no longer lifts it over the
// margin, at the cost of 0.8 dB of the signal to noise of that one test.
constexpr float kGroupMargin = 0.1f;
constexpr float kTaper = 0.6f;
// The pair's share of the block's energy: 6 dB of signal to noise leaves it 0.8.
constexpr float kPairShare = 0.7f;
// A digit takes this many blocks of the pair out of kRunWindow in a row (one block in noise may
// miss a test)
constexpr int kRun = 4;
constexpr int kRunWindow = 5;
// and a tone this long, as measured: the pair's amplitude summed over the blocks it touches is
// its length in hops times its full amplitude, wherever the blocks fall against it. Tones under
// 23 ms measure at most 25.5 ms, tones of 30 ms at least 28 (at 20 dB of signal to noise).
constexpr int kMinLength = 26 * DtmfReceiver::kRate / 1000;
// Blocks the pair touches by less than this share of its strongest count for nothing (noise).
constexpr float kEdgeFloor = 0.1f;
// A tone may miss this many blocks in a row and still go on: the blocks a 10 ms break touches.
constexpr int kMaxMissed = (DtmfReceiver::kBlock + 80) / DtmfReceiver::kHop;
// A block of the tone counts as one at full strength from this share of its strongest (where
// the tone is said to begin and end).
constexpr float kStrong = 0.7f;
// A tone has ended when its pair keeps no more than this of its strongest
constexpr float kGone = 0.1f;
// or no longer holds this share of the block's energy (speech took over).
constexpr float kHeld = 0.25f;
// A block at full strength begins or ends this many samples from where the tone does, on
// the mean: it holds most of the tone but need not hold all of it.
constexpr int kEdge = 6;

// The power of a sine at this level in dBm0 (full scale is +3.14 dBm0), in sample units squared.
float sinePower(double dbm0)
{
    const double amplitude = 32768.0 * std::pow(10.0, (dbm0 - 3.14) / 20.0);
    return float(amplitude * amplitude / 2);
}

// How much of a tone deviationHz off a bin's frequency a rectangular block of n samples keeps
// (power ratio).
float kept(double deviationHz, int n)
{
    const double x = std::numbers::pi * deviationHz / DtmfReceiver::kRate;
    if (std::abs(x) < 1e-9)
        return 1;
    const double amplitude = std::sin(n * x) / (n * std::sin(x));
    return float(std::max(amplitude * amplitude, 0.05));
}

double turnOf(std::complex<float> later, std::complex<float> earlier)
{
    return std::arg(later * std::conj(earlier));
}

} // namespace

DtmfReceiver::DtmfReceiver(Listener& listener, const DtmfReceiverSettings& settings)
    : m_listener(listener)
    , m_twist(std::pow(10.0f, settings.maxTwistDb / 10))
    , m_reverseTwist(std::pow(10.0f, settings.maxReverseTwistDb / 10))
    , m_toneFloor(sinePower(settings.minToneDbm0))
    , m_hopFloor(m_toneFloor * kHop / 2) // a pair at the weakest level over a quarter of the hop
{
    for (int t = 0; t < kTones; ++t) {
        const double w = 2 * std::numbers::pi * kToneHz[t] / kRate;
        for (int m = 0; m < kHop; ++m) {
            m_cos[t][m] = float(std::cos(w * m));
            m_sin[t][m] = float(std::sin(w * m));
        }
        m_turn[t] = std::polar(1.0, -w * kHop);
        m_phase[t] = 1;
    }
}

void DtmfReceiver::process(const std::int16_t* samples, std::size_t count)
{
    while (count > 0) {
        const std::size_t take = std::min<std::size_t>(count, std::size_t(kHop - m_fill));
        std::copy_n(samples, take, m_hop.begin() + m_fill);
        m_fill += int(take);
        samples += take;
        count -= take;
        m_position += std::int64_t(take);
        if (m_fill == kHop)
            endHop();
    }
}

void DtmfReceiver::processSilence(std::size_t count)
{
    while (count > 0) {
        if (m_fill == 0 && m_quietHops >= kHops && m_digit == 0 && count >= std::size_t(kHop)) {
            // Nothing heard and nothing to end: whole hops of silence are only counted.
            const std::size_t hops = count / kHop;
            m_hopEnergy.fill(0);
            m_hopsDone += std::int64_t(hops);
            m_position += std::int64_t(hops * kHop);
            count -= hops * kHop;
            continue;
        }
        const std::size_t take = std::min<std::size_t>(count, std::size_t(kHop - m_fill));
        std::fill_n(m_hop.begin() + m_fill, take, std::int16_t { 0 });
        m_fill += int(take);
        count -= take;
        m_position += std::int64_t(take);
        if (m_fill == kHop)
            endHop();
    }
}

void DtmfReceiver::finish()
{
    if (m_digit) {
        decide();
        endTone(m_lastStrongEnd);
    }
}

void DtmfReceiver::endHop()
{
    m_fill = 0;
    const int slot = int(m_hopsDone % kHops);
    const std::int64_t hopStart = m_hopsDone * kHop;
    ++m_hopsDone;

    float energy = 0;
    for (const std::int16_t s : m_hop)
        energy += float(s) * float(s);
    m_hopEnergy[slot] = energy;
    if (energy < m_hopFloor) {
        m_hopX[slot].fill({});
        m_quietHops = std::min(m_quietHops + 1, kHops);
    } else {
        if (m_quietHops > 0) {
            // The phases were not turned through the quiet hops: set them from the position.
            for (int t = 0; t < kTones; ++t) {
                const double w = 2 * std::numbers::pi * kToneHz[t] / kRate;
                m_phase[t] = std::polar(1.0, -std::remainder(w * double(hopStart), 2 * std::numbers::pi));
            }
        }
        m_quietHops = 0;
        std::array<float, kHop> x;
        std::copy(m_hop.begin(), m_hop.end(), x.begin());
        for (int t = 0; t < kTones; ++t) {
            float re = 0;
            float im = 0;
            for (int m = 0; m < kHop; ++m) {
                re += x[m] * m_cos[t][m];
                im -= x[m] * m_sin[t][m];
            }
            const Phasor value = m_phase[t] * Phasor(re, im);
            m_hopX[slot][t] = { float(value.real()), float(value.imag()) };
            m_phase[t] *= m_turn[t];
            m_phase[t] /= std::abs(m_phase[t]);
        }
    }
    if (m_hopsDone < kHops)
        return;

    BlockNorms norms {};
    if (m_quietHops >= kHops) {
        // A block of silence: a tone heard has gone.
        if (m_digit) {
            decide();
            endTone(m_lastStrongEnd);
        }
    } else {
        onBlock(examine(norms), norms);
    }
    m_earlier[std::size_t(m_earlierNext)] = norms;
    m_earlierNext = (m_earlierNext + 1) % int(m_earlier.size());
}

DtmfReceiver::Block DtmfReceiver::examine(BlockNorms& norms) const
{
    // Hops oldest first.
    std::array<const std::array<std::complex<float>, kTones>*, kHops> hop;
    float total = 0;
    for (int i = 0; i < kHops; ++i) {
        const int slot = int((m_hopsDone + i) % kHops);
        hop[i] = &m_hopX[slot];
        total += m_hopEnergy[slot];
    }
    if (total < 2 * m_toneFloor * kBlock / 2)
        return {};
    const float meanPower = total / kBlock;

    // Which tone of each group, from one 20 ms transform: fine enough to part tones 73 Hz apart
    // and to keep a strong low tone out of the high group's bins.
    std::array<float, kTones> power {};
    std::array<float, kTones> tapered {};
    for (int t = 0; t < kTones; ++t) {
        const std::complex<float> inner = (*hop[1])[t] + (*hop[2])[t];
        const std::complex<float> outer = (*hop[0])[t] + (*hop[3])[t];
        norms[t] = std::norm(inner + outer);
        power[t] = 2 * norms[t] / float(kBlock * kBlock);
        tapered[t] = std::norm(inner + kTaper * outer);
    }
    auto best = [&](int from) {
        int top = from;
        for (int t = from + 1; t < from + 4; ++t)
            if (tapered[t] > tapered[top])
                top = t;
        float second = 0;
        for (int t = from; t < from + 4; ++t)
            if (t != top)
                second = std::max(second, tapered[t]);
        return std::pair { top, second };
    };
    const auto [low, lowSecond] = best(0);
    const auto [high, highSecond] = best(4);
    if (lowSecond > tapered[low] * kGroupMargin || highSecond > tapered[high] * kGroupMargin)
        return {};
    // The high tone's power from the two 10 ms halves, so that one 1.5 % off (25 Hz at
    // 1633 Hz) loses little.
    {
        const std::complex<float> first = (*hop[0])[high] + (*hop[1])[high];
        const std::complex<float> second = (*hop[2])[high] + (*hop[3])[high];
        power[high] = (std::norm(first) + std::norm(second)) / (float(kBlock) * float(kBlock) / 4.0F);
    }
    // Cheap first: the bins as they are already need most of the block's energy.
    if ((power[low] + power[high]) < kPairShare * 0.3f * meanPower)
        return {};

    // Where each tone really lies: how its phase turns over one hop, from two transforms of the
    // block a hop apart.
    auto sum = [&](int t, int from, int to) {
        std::complex<float> x {};
        for (int i = from; i < to; ++i)
            x += (*hop[i])[t];
        return x;
    };
    const double hzPerTurn = kRate / (2 * std::numbers::pi * kHop);
    const double lowOff = turnOf(sum(low, 1, 4), sum(low, 0, 3)) * hzPerTurn;
    const double highOff = turnOf(sum(high, 1, 4), sum(high, 0, 3)) * hzPerTurn;
    if (std::abs(lowOff) > kMaxBlockDeviation * kToneHz[low] || std::abs(highOff) > kMaxBlockDeviation * kToneHz[high])
        return {};
    // The tones' own power, whatever their offset from the bins.
    const float lowPower = power[low] / kept(lowOff, kBlock);
    const float highPower = power[high] / kept(highOff, kBlock / 2);
    if (lowPower < m_toneFloor || highPower < m_toneFloor)
        return {};
    if (lowPower > highPower * m_twist || highPower > lowPower * m_reverseTwist)
        return {};
    if (lowPower + highPower < kPairShare * meanPower)
        return {};
    return Block { kDigits[low][high - 4], low, high, power[low] + power[high], lowOff / kToneHz[low],
        highOff / kToneHz[high] };
}

void DtmfReceiver::onBlock(const Block& block, const BlockNorms& norms)
{
    const std::int64_t blockEnd = m_hopsDone * kHop;
    const std::int64_t blockStart = blockEnd - kBlock;
    if (m_digit) {
        m_passes = ((m_passes << 1) | (block.digit == m_digit ? 1U : 0U)) & ((1U << kRunWindow) - 1);
        m_held = m_held || std::popcount(m_passes) >= kRun;
        measure(norms);
    }
    if (m_digit && block.digit != m_digit) {
        // Has the pair heard gone? Its bins as they are now, against its strongest.
        float pair = 0;
        float total = 0;
        for (int i = 0; i < kHops; ++i)
            total += m_hopEnergy[i];
        std::complex<float> low {};
        for (int i = 0; i < kHops; ++i)
            low += m_hopX[i][m_low];
        // The halves of the high tone, in time order.
        std::complex<float> first {};
        std::complex<float> second {};
        for (int i = 0; i < kHops; ++i) {
            const int slot = int((m_hopsDone + i) % kHops);
            (i < 2 ? first : second) += m_hopX[slot][m_high];
        }
        pair = 2 * std::norm(low) / float(kBlock * kBlock)
            + (std::norm(first) + std::norm(second)) / (float(kBlock) * float(kBlock) / 4.0F);
        const bool gone
            = pair < kGone * m_peak || pair < kHeld * total / kBlock || block.digit != 0 || ++m_missed > kMaxMissed;
        // A short tone is long enough only once the blocks after it have been summed.
        decide();
        if (!gone)
            return; // a dip: the tone goes on
        endTone(m_lastStrongEnd);
    }
    if (!block.digit)
        return;
    if (!m_digit) {
        m_digit = block.digit;
        m_low = block.low;
        m_high = block.high;
        m_recognised = false;
        m_peak = 0;
        m_passes = 1;
        m_held = false;
        m_heardAt = blockStart;
        m_firstStrongStart = -1;
        m_offsets = {};
        m_amplitudeSum = 0;
        m_amplitudePeak = 0;
        measure(norms);
        // The blocks before this one that the tone already touched.
        const float heard = m_amplitudePeak;
        for (const BlockNorms& earlier : m_earlier) {
            const float amplitude = std::sqrt(earlier[m_low]) + std::sqrt(earlier[m_high]);
            if (amplitude >= kEdgeFloor * heard)
                m_amplitudeSum += amplitude;
            m_amplitudePeak = std::max(m_amplitudePeak, amplitude);
        }
        m_listener.toneHeard(blockStart);
    }
    m_missed = 0;
    m_offsets.add(block.power, block.lowOff, block.highOff);
    if (block.power > m_peak) {
        // A new strongest: where the tone reached full strength may lie later than thought.
        if (block.power * kStrong > m_peak)
            m_firstStrongStart = -1;
        m_peak = block.power;
    }
    if (block.power >= kStrong * m_peak) {
        if (m_firstStrongStart < 0)
            m_firstStrongStart = blockStart;
        m_lastStrongEnd = blockEnd;
    }
    decide();
}

void DtmfReceiver::measure(const BlockNorms& norms)
{
    const float amplitude = std::sqrt(norms[m_low]) + std::sqrt(norms[m_high]);
    m_amplitudePeak = std::max(m_amplitudePeak, amplitude);
    if (amplitude >= kEdgeFloor * m_amplitudePeak)
        m_amplitudeSum += amplitude;
}

void DtmfReceiver::decide()
{
    // Off the nominal frequencies, a pair is no key (a note of music) unless the mean of more of
    // its blocks brings it within them: judged again on every block, never afresh.
    if (m_recognised || !m_held || kHop * m_amplitudeSum < kMinLength * m_amplitudePeak || offFrequency())
        return;
    m_recognised = true;
    m_listener.digitRecognised(m_digit, m_firstStrongStart + kEdge);
}

bool DtmfReceiver::offFrequency() const
{
    return std::abs(m_offsets.lowMean()) > kMaxDeviation || std::abs(m_offsets.highMean()) > kMaxDeviation
        || m_offsets.lowSpread() > kMaxWander || m_offsets.highSpread() > kMaxWander;
}

void DtmfReceiver::Offsets::add(double w, double lowOff, double highOff)
{
    weight += w;
    low += w * lowOff;
    high += w * highOff;
    lowSquares += w * lowOff * lowOff;
    highSquares += w * highOff * highOff;
}

double DtmfReceiver::Offsets::lowSpread() const
{
    return std::sqrt(std::max(0.0, lowSquares / weight - lowMean() * lowMean()));
}

double DtmfReceiver::Offsets::highSpread() const
{
    return std::sqrt(std::max(0.0, highSquares / weight - highMean() * highMean()));
}

void DtmfReceiver::endTone(std::int64_t endSample)
{
    const char digit = m_recognised ? m_digit : 0;
    const std::int64_t start = m_recognised ? m_firstStrongStart + kEdge : m_heardAt;
    const std::int64_t end = std::max(start, endSample - kEdge);
    m_digit = 0;
    m_recognised = false;
    m_listener.toneEnded(digit, start, end);
}

} // namespace linesignals
