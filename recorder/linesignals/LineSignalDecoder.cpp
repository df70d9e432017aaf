#include "recorder/linesignals/LineSignalDecoder.h"

// spandsp's ADSI receiver sets its modem's cutoff itself and offers no call to change it; the
// modem is reached through the structures spandsp exposes for embedding.
#define SPANDSP_EXPOSE_INTERNAL_STRUCTURES
#include <spandsp.h>
#include <spandsp/expose.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace linesignals {

namespace {

// A chunk whose samples all lie within this span (peak to peak, so a converter's DC does not
// count) holds nothing any receiver reads: the weakest FSK spans 250, the weakest DTMF pair 180.
constexpr int kQuietSpan = 64;

// Highest minus lowest of count samples: every chunk of every box passes here, most of them
// silence, so eight samples a step where the compiler does not make vector code of it itself.
template <std::size_t count> int peakToPeak(const std::int16_t* samples)
{
#if defined(__SSE2__)
    static_assert(count % 8 == 0 && count >= 8);
    __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples));
    __m128i high = low;
    for (std::size_t i = 8; i < count; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + i));
        low = _mm_min_epi16(low, v);
        high = _mm_max_epi16(high, v);
    }
    // The eight lanes folded onto the first: halves, then quarters, then eighths.
    low = _mm_min_epi16(low, _mm_srli_si128(low, 8));
    high = _mm_max_epi16(high, _mm_srli_si128(high, 8));
    low = _mm_min_epi16(low, _mm_srli_si128(low, 4));
    high = _mm_max_epi16(high, _mm_srli_si128(high, 4));
    low = _mm_min_epi16(low, _mm_srli_si128(low, 2));
    high = _mm_max_epi16(high, _mm_srli_si128(high, 2));
    const auto lowest = std::int16_t(_mm_cvtsi128_si32(low));
    const auto highest = std::int16_t(_mm_cvtsi128_si32(high));
#else
    std::int16_t lowest = samples[0];
    std::int16_t highest = samples[0];
    for (std::size_t i = 1; i < count; ++i) {
        lowest = std::min(lowest, samples[i]);
        highest = std::max(highest, samples[i]);
    }
#endif
    return int(highest) - int(lowest);
}
// The input samples the half-band filter needs before a chunk: its whole delay line, kept
// from the last chunk skipped as silent (a whole number of pairs, so the phase holds).
constexpr std::size_t kPrimeSamples = std::size_t(2) * ((HalfBandDecimator::kTaps + 1) / 2);
// The half-band filter's delay, in input samples: where an 8 kHz sample lies in the input.
constexpr std::int64_t kDecimatorDelay = (HalfBandDecimator::kTaps - 1) / 2;
// The FSK receivers hear this much of the line from before their band showed energy
constexpr int kFskHistoryChunks = 20; // 200 ms
// and go on this long after it went (a burst's last bytes, a late receiver's vote).
constexpr int kFskHangoverChunks = 30;
// The FSK band's share of the energy that wakes them: white noise puts under 0.4 there, a
// burst 0.7, and still 0.6 with noise 9 dB below it.
constexpr float kFskBandShare = 0.55f;
// A DTMF pair puts as much there (its high tone lies in the band, its low one near it), so the
// band must hold energy this many chunks in a row, none of them with a pair the DTMF receiver
// hears, before they wake: it hears one within 25 ms of its start, and the history replayed
// covers the wait many times over. Once awake, any such chunk keeps them awake.
constexpr int kFskWakeChunks = 4;
// Every FSK receiver that reads a burst reports it within this time of the first one
constexpr std::int64_t kVoteMs = 200;
// and none reports another burst this soon after (Bell 202 and V.23 are close enough for
// either receiver to read both; a late or garbled copy must not count twice).
constexpr std::int64_t kSameBurstMs = 1500;

// The FSK band: mark and space of Bell 202 (1200, 2200 Hz) and V.23 (1300, 2100 Hz) with
// their first sidebands. Two shapes, so the receivers behind them err on different bursts.
struct BandPass {
    int taps;
    double lowHz;
    double highHz;
    double beta; // Kaiser window
};
constexpr std::array<BandPass, 2> kBandPasses { BandPass { 15, 1000, 2400, 4 }, BandPass { 11, 900, 2500, 3 } };
constexpr int kMaxTaps = 16;
constexpr int kPhases = 2;
// The band-passes' gain: their taps then add up to less than one, so no input, however
// clipped, overflows spandsp's 16-bit FIR output. The receivers' cutoff moves with it.
constexpr double kBandGain = 0.75;

// Which receivers read which copy of the audio.
struct FskPathSpec {
    LineReceiver receiver;
    int standard;
    int phase;
    int band;
};
constexpr std::array<FskPathSpec, 6> kFskPaths {
    FskPathSpec { LineReceiver::Bell202, ADSI_STANDARD_CLASS, 0, 0 },
    FskPathSpec { LineReceiver::Bell202, ADSI_STANDARD_CLASS, 1, 0 },
    FskPathSpec { LineReceiver::Bell202, ADSI_STANDARD_CLASS, 0, 1 },
    FskPathSpec { LineReceiver::Bell202, ADSI_STANDARD_CLASS, 1, 1 },
    FskPathSpec { LineReceiver::V23, ADSI_STANDARD_CLIP, 0, 0 },
    FskPathSpec { LineReceiver::V23, ADSI_STANDARD_CLIP, 1, 0 },
};

// A band-pass as Q15 taps for spandsp's FIR, with kBandGain in the middle of the band.
std::array<std::int16_t, kMaxTaps> bandPassTaps(const BandPass& band)
{
    std::array<double, kMaxTaps> h {};
    const int centre = (band.taps - 1) / 2;
    for (int n = 0; n < band.taps; ++n) {
        const int m = n - centre;
        auto lowPass = [&](double hz) {
            const double f = hz / LineSignalDecoder::kRate;
            return m == 0 ? 2 * f : std::sin(2 * std::numbers::pi * f * m) / (std::numbers::pi * m);
        };
        const double r = double(m) / centre;
        const double window
            = std::cyl_bessel_i(0.0, band.beta * std::sqrt(1 - r * r)) / std::cyl_bessel_i(0.0, band.beta);
        h[n] = (lowPass(band.highHz) - lowPass(band.lowHz)) * window;
    }
    const double middle = 2 * std::numbers::pi * (band.lowHz + band.highHz) / 2 / LineSignalDecoder::kRate;
    double re = 0;
    double im = 0;
    for (int n = 0; n < band.taps; ++n) {
        re += h[n] * std::cos(middle * n);
        im += h[n] * std::sin(middle * n);
    }
    const double gain = std::hypot(re, im);
    std::array<std::int16_t, kMaxTaps> taps {};
    for (int n = 0; n < band.taps; ++n)
        taps[n] = static_cast<std::int16_t>(std::lround(h[n] / gain * kBandGain * 32767));
    return taps;
}

// Goertzel blocks that tell Bell 202 from V.23: 20 ms puts 1200 and 1300 Hz (and 2100 and
// 2200 Hz) two bins apart, each on the other's null.
constexpr int kToneBlock = 160;
constexpr int kToneBlocks = 128; // 2.56 s: longer than the longest caller ID burst
constexpr std::array<float, 4> kToneHz { 1200, 2200, 1300, 2100 }; // Bell 202, then V.23

QString receiverName(LineReceiver receiver)
{
    switch (receiver) {
    case LineReceiver::Bell202:
        return QStringLiteral("Bell 202 caller ID receiver");
    case LineReceiver::V23:
        return QStringLiteral("V.23 caller ID receiver");
    case LineReceiver::Dtmf:
        return QStringLiteral("DTMF receiver");
    case LineReceiver::DtmfCallerId:
        return QStringLiteral("DTMF caller ID reader");
    }
    return {};
}

std::string_view bodyOf(const std::uint8_t* body, int length)
{
    return { reinterpret_cast<const char*>(body), std::size_t(std::max(length, 0)) };
}

// Control characters out, everything else as sent (names may use an 8-bit set).
template <std::size_t N> void assignText(FixedText<N>& text, std::string_view body)
{
    text = {};
    for (const char c : body)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f)
            text.append(c);
}

Withheld withheldOf(std::string_view reason)
{
    if (reason == "P")
        return Withheld::Private;
    if (reason == "O")
        return Withheld::OutOfArea;
    return Withheld::No;
}

bool allDigits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A CLASS or CLIP message: SDMF (date and number in one field) or MDMF (typed fields).
// Message waiting and the like are not caller IDs.
std::optional<CallerId> parseFskMessage(adsi_rx_state_t* parser, const std::uint8_t* msg, int length)
{
    std::uint8_t type = 0;
    const std::uint8_t* body = nullptr;
    int bodyLength = 0;
    int pos = adsi_next_field(parser, msg, length, -1, &type, &body, &bodyLength);
    if (pos < 0 || (type != CLASS_SDMF_CALLERID && type != CLASS_MDMF_CALLERID))
        return std::nullopt;
    const bool single = type == CLASS_SDMF_CALLERID;
    CallerId id;
    bool any = false;
    int end = pos;
    for (int fields = 0; fields < length && pos >= 0; ++fields) {
        pos = adsi_next_field(parser, msg, length, pos, &type, &body, &bodyLength);
        if (pos < 0)
            break;
        if (bodyLength < 0 || pos > length)
            return std::nullopt;
        end = pos;
        const std::string_view text = bodyOf(body, bodyLength);
        if (single) {
            if (text.size() < 8)
                return std::nullopt;
            assignText(id.dateTime, text.substr(0, 8));
            const std::string_view number = text.substr(8);
            id.numberWithheld = withheldOf(number);
            if (id.numberWithheld == Withheld::No)
                assignText(id.number, number);
            any = true;
            continue;
        }
        switch (type) {
        case MCLASS_DATETIME:
            assignText(id.dateTime, text);
            break;
        case MCLASS_CALLER_NUMBER:
            assignText(id.number, text);
            any = true;
            break;
        case MCLASS_ABSENCE1:
            id.numberWithheld = withheldOf(text);
            any = true;
            break;
        case MCLASS_CALLER_NAME:
            assignText(id.name, text);
            any = true;
            break;
        case MCLASS_ABSENCE2:
            id.nameWithheld = withheldOf(text);
            any = true;
            break;
        default:
            break; // dialled number, redirection, call type: not stored
        }
    }
    // A field that claims more than the message holds ends the reading early.
    if (!any || end != length)
        return std::nullopt;
    return id;
}

// A DTMF burst ending in '#' or 'C': A<number>#, D1# (private), D2# or D3# (out of area),
// <number>#, A<number>[D<redirection>][B<reason>]C, D<number>C. Anything else is not a
// caller ID, so its digits count as dialled.
std::optional<CallerId> parseDtmfBurst(adsi_rx_state_t* parser, const std::uint8_t* msg, int length)
{
    std::uint8_t type = 0;
    const std::uint8_t* body = nullptr;
    int bodyLength = 0;
    int pos = adsi_next_field(parser, msg, length, -1, &type, &body, &bodyLength);
    if (pos < 0 || (type != CLIP_DTMF_HASH_TERMINATED && type != CLIP_DTMF_C_TERMINATED))
        return std::nullopt;
    const bool hashForm = type == CLIP_DTMF_HASH_TERMINATED;
    CallerId id;
    id.standard = CallerIdStandard::Dtmf;
    std::string_view dNumber;
    for (int fields = 0; fields < length && pos >= 0; ++fields) {
        pos = adsi_next_field(parser, msg, length, pos, &type, &body, &bodyLength);
        if (pos < 0)
            break;
        if (bodyLength < 0)
            return std::nullopt;
        const std::string_view text = bodyOf(body, bodyLength);
        if ((type == 'A' && allDigits(text))
            || (type == CLIP_DTMF_HASH_UNSPECIFIED && hashForm && text.size() >= 3 && allDigits(text))) {
            assignText(id.number, text);
        } else if (type == 'D' && hashForm && text.size() == 1) {
            if (text == "1")
                id.numberWithheld = Withheld::Private;
            else if (text == "2" || text == "3")
                id.numberWithheld = Withheld::OutOfArea;
            else
                return std::nullopt;
        } else if (type == 'D' && !hashForm && allDigits(text)) {
            dNumber = text; // the caller's number in D<number>C, a redirection after A<number>
        } else if (type == 'B' && !hashForm && (text == "00" || text == "10")) {
            id.numberWithheld = text == "10" ? Withheld::Private : Withheld::OutOfArea;
        } else {
            return std::nullopt;
        }
    }
    if (id.number.empty() && !dNumber.empty() && id.numberWithheld == Withheld::No)
        assignText(id.number, dNumber);
    if (id.number.empty() && id.numberWithheld == Withheld::No)
        return std::nullopt;
    return id;
}

} // namespace

struct LineSignalDecoder::Receivers final : DtmfReceiver::Listener {
    struct FskMessage {
        std::array<std::uint8_t, 256> bytes {};
        int length = 0;
        adsi_rx_state_t* parser = nullptr;
        int votes = 0;
    };
    struct FskPath {
        Receivers* owner = nullptr;
        adsi_rx_state_t* rx = nullptr;
        int phase = 0;
        int band = 0;
    };
    // One of the FSK band-passes, a chunk at a time: spandsp's FIR arithmetic (Q15 taps, each
    // output the sum of the products shifted down 15 bits) in a form the compiler vectorises.
    struct BandPassFilter {
        std::array<std::int16_t, kMaxTaps> taps {};
        int count = 0; // 0 while unused
        std::array<std::int16_t, kMaxTaps - 1 + kChunk> line {}; // the last count - 1 inputs, then the chunk

        void run(const std::int16_t* in, std::int16_t* out)
        {
            const int kept = count - 1;
            std::copy_n(in, kChunk, line.begin() + kept);
            std::array<std::int32_t, kChunk> sum {};
            for (int k = 0; k < count; ++k) {
                const std::int32_t tap = taps[std::size_t(k)];
                const std::int16_t* x = &line[std::size_t(kept - k)];
                for (std::size_t i = 0; i < kChunk; ++i)
                    sum[i] += tap * x[i];
            }
            for (std::size_t i = 0; i < kChunk; ++i)
                out[i] = static_cast<std::int16_t>(sum[i] >> 15);
            std::copy_n(line.begin() + kChunk, kept, line.begin());
        }
    };
    // A second-order section of the FSK band's gate.
    struct Biquad {
        float b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
        float z1 = 0, z2 = 0;
        float step(float x)
        {
            const float y = b0 * x + z1;
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            return y;
        }
    };

    explicit Receivers(LineSignalDecoder& owner)
        : decoder(owner)
    {
    }

    ~Receivers()
    {
        for (FskPath& path : paths)
            if (path.rx)
                adsi_rx_free(path.rx);
        if (dtmfParser)
            adsi_rx_free(dtmfParser);
    }

    static void onFsk(void* user, const std::uint8_t* msg, int length)
    {
        const auto* path = static_cast<const FskPath*>(user);
        path->owner->vote(path->rx, msg, length);
    }

    // The DTMF receiver's positions are 8 kHz samples; the decoder's input runs at twice that.
    static std::int64_t inputSample(std::int64_t at8k) { return std::max<std::int64_t>(0, 2 * at8k - kDecimatorDelay); }

    void toneHeard(std::int64_t startSample) override
    {
        decoder.tone({ ToneActivity::Kind::Heard, 0, inputSample(startSample), inputSample(startSample) });
    }
    void digitRecognised(char digit, std::int64_t startSample) override
    {
        decoder.tone({ ToneActivity::Kind::Recognised, digit, inputSample(startSample), inputSample(startSample) });
    }
    void toneEnded(char digit, std::int64_t startSample, std::int64_t endSample) override
    {
        decoder.tone({ ToneActivity::Kind::Ended, digit, inputSample(startSample), inputSample(endSample) });
        if (digit)
            decoder.m_framer->add(DigitTone { digit, startSample * 1000 / kRate, endSample * 1000 / kRate });
    }

    bool anyFsk() const
    {
        return std::any_of(paths.begin(), paths.end(), [](const FskPath& p) { return p.rx != nullptr; });
    }

    // A receiver read a whole message (spandsp checked its sum).
    void vote(adsi_rx_state_t* from, const std::uint8_t* msg, int length)
    {
        // Negative lengths report the modem's state, not a message.
        if (length <= 0 || nowMs < quietUntilMs)
            return;
        if (candidateCount == 0)
            voteStartMs = nowMs;
        length = std::min<int>(length, 256);
        for (int i = 0; i < candidateCount; ++i) {
            FskMessage& c = candidates[i];
            if (c.length == length && std::equal(msg, msg + length, c.bytes.begin())) {
                ++c.votes;
                return;
            }
        }
        if (candidateCount == int(candidates.size()))
            return;
        FskMessage& c = candidates[candidateCount++];
        std::copy_n(msg, length, c.bytes.begin());
        c.length = length;
        c.parser = from;
        c.votes = 1;
    }

    // The message most receivers read, once the vote is over.
    const FskMessage* elected()
    {
        if (candidateCount == 0 || nowMs - voteStartMs < kVoteMs)
            return nullptr;
        const FskMessage* best = &candidates[0];
        for (int i = 1; i < candidateCount; ++i)
            if (candidates[i].votes > best->votes)
                best = &candidates[i];
        candidateCount = 0;
        quietUntilMs = voteStartMs + kSameBurstMs;
        return best;
    }

    void measureTones(const std::int16_t* samples, int count)
    {
        int done = 0;
        while (done < count) {
            const int take = std::min(count - done, kToneBlock - blockFill);
            for (goertzel_state_t& g : tones)
                goertzel_update(&g, samples + done, take);
            done += take;
            blockFill += take;
            if (blockFill < kToneBlock)
                continue;
            blockFill = 0;
            ToneBlock& block = toneRing[toneNext];
            for (std::size_t i = 0; i < tones.size(); ++i)
                block.energy[i] = goertzel_result(&tones[i]);
            block.endMs = nowMs;
            toneNext = (toneNext + 1) % kToneBlocks;
        }
    }

    // Which FSK the burstMs of audio before endMs carried.
    CallerIdStandard fskStandard(std::int64_t burstMs, std::int64_t endMs) const
    {
        float bell202 = 0;
        float v23tones = 0;
        for (const ToneBlock& block : toneRing) {
            if (block.endMs <= endMs - burstMs - 20 || block.endMs > endMs + 20)
                continue;
            bell202 += block.energy[0] + block.energy[1];
            v23tones += block.energy[2] + block.energy[3];
        }
        return bell202 >= v23tones ? CallerIdStandard::Bell202 : CallerIdStandard::V23;
    }

    // Whether the FSK band holds energy: the last few chunks (8 kHz, DC removed) through the
    // gate's filter.
    bool fskBandActive(const std::int16_t* samples, int count)
    {
        float band = 0;
        float total = 0;
        for (int i = 0; i < count; ++i) {
            const float x = samples[i];
            const float y = gate[1].step(gate[0].step(x));
            band += y * y;
            total += x * x;
        }
        gateSums[gateNext] = { band, total };
        gateNext = (gateNext + 1) % gateSums.size();
        float bands = 0;
        float totals = 0;
        for (const auto& [b, t] : gateSums) {
            bands += b;
            totals += t;
        }
        return bands >= fskGateFloor * float(gateSums.size()) && bands >= kFskBandShare * totals;
    }

    // One chunk of both phases through the band-passes and every FSK receiver.
    void runFsk(const std::int16_t* phase0, const std::int16_t* phase1, std::int64_t chunkEndMs)
    {
        nowMs = chunkEndMs;
        measureTones(phase0, int(kChunk));
        const std::array<const std::int16_t*, kPhases> phase { phase0, phase1 };
        std::array<std::array<std::array<std::int16_t, kChunk>, kBandPasses.size()>, kPhases> band;
        for (int p = 0; p < kPhases; ++p)
            for (std::size_t b = 0; b < kBandPasses.size(); ++b)
                if (BandPassFilter& filter = filters[p][b]; filter.count > 0)
                    filter.run(phase[p], band[p][b].data());
        for (FskPath& path : paths)
            if (path.rx)
                adsi_rx(path.rx, band[path.phase][path.band].data(), int(kChunk));
    }

    LineSignalDecoder& decoder;
    std::array<FskPath, kFskPaths.size()> paths {};
    std::array<std::array<BandPassFilter, kBandPasses.size()>, kPhases> filters {};
    std::array<dc_restore_state_t, kPhases> dc {};
    adsi_rx_state_t* dtmfParser = nullptr; // never fed: reads the bursts the framer hands over
    std::optional<DtmfReceiver> dtmf;

    struct ToneBlock {
        std::array<float, 4> energy {};
        std::int64_t endMs = std::numeric_limits<std::int64_t>::min() / 2;
    };
    std::array<goertzel_state_t, 4> tones {};
    std::array<ToneBlock, kToneBlocks> toneRing {};
    int toneNext = 0;
    int blockFill = 0;

    // The FSK receivers' gate, and the history replayed when it opens: both phases, DC removed.
    std::array<Biquad, 2> gate {};
    std::array<std::pair<float, float>, 3> gateSums {}; // band and total energy of recent chunks
    std::size_t gateNext = 0;
    float fskGateFloor = 0;
    std::array<std::array<std::array<std::int16_t, kChunk>, kPhases>, kFskHistoryChunks> history {};
    std::int64_t chunksSeen = 0; // chunks through the decoder
    std::int64_t fskFedUpTo = 0; // chunks the FSK receivers have had
    int fskHangover = 0; // chunks the gate stays open for
    int fskBandChunks = 0; // chunks in a row with energy in the band and no DTMF pair heard

    std::int64_t nowMs = 0; // the end of the chunk being read
    std::array<FskMessage, kFskPaths.size()> candidates {};
    int candidateCount = 0;
    std::int64_t voteStartMs = 0;
    std::int64_t quietUntilMs = std::numeric_limits<std::int64_t>::min();
};

// Takes the framer's digits and bursts: dialled digits go out as such, bursts are read as
// caller IDs.
class LineSignalDecoder::Output final : public DigitFramer::Output {
public:
    explicit Output(LineSignalDecoder& decoder)
        : m_decoder(decoder)
    {
    }

    void dialled(const DigitTone& tone) override
    {
        LineEvent event;
        event.kind = LineEvent::Kind::Digit;
        event.digit = tone.digit;
        event.startMs = tone.startMs;
        event.endMs = tone.endMs;
        m_decoder.deliver(event);
    }

    bool callerIdBurst(std::span<const DigitTone> burst) override
    {
        adsi_rx_state_t* parser = m_decoder.m_rx->dtmfParser;
        if (!parser || burst.empty())
            return false;
        std::array<std::uint8_t, DigitFramer::kMaxHeld> text {};
        for (std::size_t i = 0; i < burst.size(); ++i)
            text[i] = static_cast<std::uint8_t>(burst[i].digit);
        std::optional<CallerId> id = parseDtmfBurst(parser, text.data(), int(burst.size()));
        if (!id)
            return false;
        id->dtmfDigits.assign({ reinterpret_cast<const char*>(text.data()), burst.size() });
        LineEvent event;
        event.kind = LineEvent::Kind::CallerId;
        event.startMs = burst.front().startMs;
        event.endMs = burst.back().endMs;
        event.callerId = *id;
        m_decoder.deliver(event);
        return true;
    }

private:
    LineSignalDecoder& m_decoder;
};

LineSignalDecoder::LineSignalDecoder(Sink sink, const LineSignalSettings& settings, const StartCheck& mayStart)
    : m_sink(std::move(sink))
    , m_rx(std::make_unique<Receivers>(*this))
    , m_output(std::make_unique<Output>(*this))
    , m_framer(std::make_unique<DigitFramer>(*m_output, settings.dtmfCallerIdTiming))
{
    Receivers& rx = *m_rx;
    auto start = [&](bool wanted, LineReceiver receiver, auto make) {
        if (!wanted)
            return;
        if ((!mayStart || mayStart(receiver)) && make())
            return;
        m_startProblems.append(QStringLiteral("Line signals: the %1 could not be started; the other receivers go on")
                                   .arg(receiverName(receiver)));
    };
    // One receiver in the station's terms is a set of spandsp's: all of them, or none.
    auto startFsk = [&](LineReceiver receiver) {
        bool made = true;
        for (std::size_t i = 0; i < kFskPaths.size(); ++i) {
            const FskPathSpec& fsk = kFskPaths[i];
            if (fsk.receiver != receiver)
                continue;
            Receivers::FskPath& path = rx.paths[i];
            path.owner = &rx;
            path.phase = fsk.phase;
            path.band = fsk.band;
            path.rx = adsi_rx_init(nullptr, fsk.standard, Receivers::onFsk, &path);
            Receivers::BandPassFilter& filter = rx.filters[std::size_t(fsk.phase)][std::size_t(fsk.band)];
            if (filter.count == 0) {
                filter.taps = bandPassTaps(kBandPasses[std::size_t(fsk.band)]);
                filter.count = kBandPasses[std::size_t(fsk.band)].taps;
            }
            if (!path.rx) {
                made = false;
                break;
            }
            fsk_rx_signal_cutoff(&path.rx->fskrx, settings.fskCutoffDbm0 + float(20 * std::log10(kBandGain)));
        }
        if (made)
            return true;
        for (std::size_t i = 0; i < kFskPaths.size(); ++i)
            if (kFskPaths[i].receiver == receiver && rx.paths[i].rx) {
                adsi_rx_free(rx.paths[i].rx);
                rx.paths[i].rx = nullptr;
            }
        return false;
    };
    start(settings.bell202, LineReceiver::Bell202, [&] { return startFsk(LineReceiver::Bell202); });
    start(settings.v23, LineReceiver::V23, [&] { return startFsk(LineReceiver::V23); });
    start(settings.dtmf, LineReceiver::Dtmf, [&] {
        rx.dtmf.emplace(rx, settings.dtmfReceiver);
        return true;
    });
    // Without the DTMF receiver there are no digits to read caller IDs from.
    start(settings.dtmfCallerId && rx.dtmf, LineReceiver::DtmfCallerId,
        [&] { return (rx.dtmfParser = adsi_rx_init(nullptr, ADSI_STANDARD_CLIP_DTMF, nullptr, nullptr)) != nullptr; });
    if (rx.anyFsk()) {
        for (std::size_t i = 0; i < rx.tones.size(); ++i) {
            goertzel_descriptor_t descriptor;
            make_goertzel_descriptor(&descriptor, kToneHz[i], kToneBlock);
            goertzel_init(&rx.tones[i], &descriptor);
        }
        // The gate: a high-pass at 1000 Hz and a low-pass at 2400 Hz (Butterworth sections).
        for (int k = 0; k < 2; ++k) {
            Receivers::Biquad& section = rx.gate[std::size_t(k)];
            const bool high = k == 0;
            const double w = 2 * std::numbers::pi * (high ? 1000.0 : 2400.0) / kRate;
            const double alpha = std::sin(w) / (2 * std::numbers::sqrt2 / 2);
            const double c = std::cos(w);
            const double a0 = 1 + alpha;
            const double b = high ? (1 + c) / 2 : (1 - c) / 2;
            section.b0 = float(b / a0);
            section.b1 = float((high ? -2 * b : 2 * b) / a0);
            section.b2 = float(b / a0);
            section.a1 = float(-2 * c / a0);
            section.a2 = float((1 - alpha) / a0);
        }
        // A chunk of FSK at 3 dB under the receivers' cutoff, as the gate's filter passes it
        // (its mark and space sit near the filter's edges: about half their power goes through).
        const double amplitude = 32768.0 * std::pow(10.0, (settings.fskCutoffDbm0 - 3 - 3.14) / 20.0);
        rx.fskGateFloor = float(amplitude * amplitude / 2 * 0.5 * kChunk);
    }
    for (dc_restore_state_t& dc : rx.dc)
        dc_restore_init(&dc);
}

LineSignalDecoder::~LineSignalDecoder() = default;

bool LineSignalDecoder::isRunning(LineReceiver receiver) const
{
    switch (receiver) {
    case LineReceiver::Bell202:
    case LineReceiver::V23:
        for (std::size_t i = 0; i < kFskPaths.size(); ++i)
            if (kFskPaths[i].receiver == receiver && m_rx->paths[i].rx)
                return true;
        return false;
    case LineReceiver::Dtmf:
        return m_rx->dtmf.has_value();
    case LineReceiver::DtmfCallerId:
        return m_rx->dtmfParser != nullptr;
    }
    return false;
}

void LineSignalDecoder::deliver(const LineEvent& event)
{
    if (m_sink)
        m_sink(event);
}

void LineSignalDecoder::tone(const ToneActivity& activity)
{
    if (m_toneSink)
        m_toneSink(activity);
}

void LineSignalDecoder::feed(std::span<const std::int16_t> samples)
{
    while (!samples.empty()) {
        if (m_inputFill == 0 && samples.size() >= kInputChunk) {
            // Whole chunks straight from the caller's buffer.
            m_inputSamples += std::int64_t(kInputChunk);
            processChunk(samples.data());
            samples = samples.subspan(kInputChunk);
            continue;
        }
        const std::size_t count = std::min(samples.size(), kInputChunk - m_inputFill);
        std::copy_n(samples.begin(), count, m_input.begin() + std::ptrdiff_t(m_inputFill));
        m_inputFill += count;
        m_inputSamples += std::int64_t(count);
        samples = samples.subspan(count);
        if (m_inputFill == kInputChunk) {
            processChunk(m_input.data());
            m_inputFill = 0;
        }
    }
}

void LineSignalDecoder::finish()
{
    if (m_rx->dtmf)
        m_rx->dtmf->finish();
    m_framer->flush();
}

void LineSignalDecoder::processChunk(const std::int16_t* input)
{
    Receivers& rx = *m_rx;
    constexpr int n = int(kChunk);
    m_chunkSamples += n;
    const std::int64_t nowMs = m_chunkSamples * 1000 / kRate;
    const bool quiet = peakToPeak<kInputChunk>(input) <= kQuietSpan;
    const std::int64_t chunk = rx.chunksSeen++;
    auto& kept = rx.history[std::size_t(chunk % kFskHistoryChunks)];

    if (quiet) {
        // Nothing here for any receiver. The half-band filter's delay line is filled from the
        // last of the silence only once a chunk needs it.
        rx.nowMs = nowMs;
        std::copy_n(input + kInputChunk - kPrimeSamples, kPrimeSamples, m_quietTail.begin());
        m_lastQuiet = true;
        for (auto& phase : kept)
            phase.fill(0);
    } else {
        std::array<std::int16_t, kChunk> even;
        std::array<std::int16_t, kChunk> odd;
        if (m_lastQuiet)
            m_decimator.prime(m_quietTail.data(), kPrimeSamples);
        m_decimator.process(input, kInputChunk, even.data(), odd.data());
        m_lastQuiet = false;
        // The receivers assume no DC; the box's converter may have some.
        for (int i = 0; i < n; ++i) {
            kept[0][i] = dc_restore(&rx.dc[0], even[i]);
            kept[1][i] = dc_restore(&rx.dc[1], odd[i]);
        }
    }

    // The DTMF receiver first: the FSK receivers' gate asks whether it hears a pair here.
    if (rx.dtmf) {
        if (quiet)
            rx.dtmf->processSilence(kChunk);
        else
            rx.dtmf->process(kept[0].data(), kChunk);
    }

    if (rx.anyFsk()) {
        const bool band = !quiet && rx.fskBandActive(kept[0].data(), n) && !(rx.dtmf && rx.dtmf->hearing());
        rx.fskBandChunks = band ? rx.fskBandChunks + 1 : 0;
        if (band && (rx.fskHangover > 0 || rx.fskBandChunks >= kFskWakeChunks)) {
            if (rx.fskHangover == 0) {
                // The band woke: the receivers hear what came before it, as far as they missed it.
                const std::int64_t from = std::max(rx.fskFedUpTo, chunk - (kFskHistoryChunks - 1));
                if (from > rx.fskFedUpTo) {
                    rx.blockFill = 0;
                    for (goertzel_state_t& g : rx.tones)
                        goertzel_reset(&g);
                }
                for (std::int64_t c = from; c < chunk; ++c) {
                    const auto& old = rx.history[std::size_t(c % kFskHistoryChunks)];
                    rx.runFsk(old[0].data(), old[1].data(), (c + 1) * n * 1000 / kRate);
                }
            }
            rx.fskHangover = kFskHangoverChunks;
        }
        rx.nowMs = nowMs;
        if (rx.fskHangover > 0) {
            rx.runFsk(kept[0].data(), kept[1].data(), nowMs);
            rx.fskFedUpTo = chunk + 1;
            --rx.fskHangover;
        }
        if (const Receivers::FskMessage* m = rx.elected()) {
            if (std::optional<CallerId> id = parseFskMessage(m->parser, m->bytes.data(), m->length)) {
                // Seizure (300 bits), marks (180 bits), then ten bits a byte at 1200 baud.
                const std::int64_t burstMs = (300 + 180 + 10 * std::int64_t(m->length + 3)) * 1000 / 1200;
                id->standard = rx.fskStandard(burstMs, rx.voteStartMs);
                LineEvent event;
                event.kind = LineEvent::Kind::CallerId;
                event.startMs = std::max<std::int64_t>(0, rx.voteStartMs - burstMs);
                event.endMs = rx.voteStartMs;
                event.callerId = *id;
                deliver(event);
            }
        }
    }

    if (rx.dtmf && !rx.dtmf->hearing())
        m_framer->advance(nowMs);
}

} // namespace linesignals
