#include "recorder/linesignals/LineSignalDecoder.h"

// spandsp's ADSI receiver sets its modem's cutoff itself and offers no call to change it; the
// modem is reached through the structures spandsp exposes for embedding.
#define SPANDSP_EXPOSE_INTERNAL_STRUCTURES
#include <spandsp.h>
#include <spandsp/expose.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <string_view>

namespace linesignals {

namespace {

// The DTMF receiver confirms the start and the end of a tone about two of its 102-sample
// blocks late; positions are moved back by that much.
constexpr std::int64_t kDtmfLagMs = 20;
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

struct LineSignalDecoder::Receivers {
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

    ~Receivers()
    {
        for (FskPath& path : paths)
            if (path.rx)
                adsi_rx_free(path.rx);
        for (auto& phase : filters)
            for (fir16_state_t& filter : phase)
                if (filter.history)
                    fir16_free(&filter);
        if (dtmfParser)
            adsi_rx_free(dtmfParser);
        if (dtmf)
            dtmf_rx_free(dtmf);
    }

    static void onFsk(void* user, const std::uint8_t* msg, int length)
    {
        const auto* path = static_cast<const FskPath*>(user);
        path->owner->vote(path->rx, msg, length);
    }
    static void onTone(void* user, int code, int, int)
    {
        auto* self = static_cast<Receivers*>(user);
        if (self->toneChangeCount < int(self->toneChanges.size()))
            self->toneChanges[self->toneChangeCount++] = static_cast<char>(code);
    }
    static void onDigits(void*, const char*, int)
    {
        // Digits come through onTone, with their timing.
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
            std::array<float, 4>& energy = toneRing[toneNext];
            for (std::size_t i = 0; i < tones.size(); ++i)
                energy[i] = goertzel_result(&tones[i]);
            toneNext = (toneNext + 1) % kToneBlocks;
        }
    }

    // Which FSK the burstMs of audio before endMs carried.
    CallerIdStandard fskStandard(std::int64_t burstMs, std::int64_t endMs) const
    {
        const std::int64_t lateBlocks = (nowMs - endMs) * kRate / 1000 / kToneBlock;
        const int blocks = int(std::clamp<std::int64_t>(burstMs * kRate / 1000 / kToneBlock + 1, 1, kToneBlocks));
        float bell202 = 0;
        float v23tones = 0;
        for (int i = 1; i <= blocks; ++i) {
            const int at = int(((toneNext - i - lateBlocks) % kToneBlocks + kToneBlocks) % kToneBlocks);
            const std::array<float, 4>& e = toneRing[at];
            bell202 += e[0] + e[1];
            v23tones += e[2] + e[3];
        }
        return bell202 >= v23tones ? CallerIdStandard::Bell202 : CallerIdStandard::V23;
    }

    std::array<FskPath, kFskPaths.size()> paths {};
    std::array<std::array<std::int16_t, kMaxTaps>, kBandPasses.size()> taps {};
    std::array<std::array<fir16_state_t, kBandPasses.size()>, kPhases> filters {};
    std::array<dc_restore_state_t, kPhases> dc {};
    adsi_rx_state_t* dtmfParser = nullptr; // never fed: reads the bursts the framer hands over
    dtmf_rx_state_t* dtmf = nullptr;

    std::array<goertzel_state_t, 4> tones {};
    std::array<std::array<float, 4>, kToneBlocks> toneRing {};
    int toneNext = 0;
    int blockFill = 0;

    std::int64_t nowMs = 0; // the end of the chunk being read
    std::array<FskMessage, kFskPaths.size()> candidates {};
    int candidateCount = 0;
    std::int64_t voteStartMs = 0;
    std::int64_t quietUntilMs = std::numeric_limits<std::int64_t>::min();

    std::array<char, 8> toneChanges {};
    int toneChangeCount = 0;
    char toneDigit = 0;
    std::int64_t toneStartMs = 0;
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
    , m_rx(std::make_unique<Receivers>())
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
            fir16_state_t& filter = rx.filters[fsk.phase][fsk.band];
            if (path.rx && !filter.history) {
                rx.taps[fsk.band] = bandPassTaps(kBandPasses[fsk.band]);
                fir16_create(&filter, rx.taps[fsk.band].data(), kBandPasses[fsk.band].taps);
            }
            if (!path.rx || !filter.history) {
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
        rx.dtmf = dtmf_rx_init(nullptr, Receivers::onDigits, &rx);
        if (!rx.dtmf)
            return false;
        dtmf_rx_set_realtime_callback(rx.dtmf, Receivers::onTone, &rx);
        dtmf_rx_parms(rx.dtmf, settings.dtmfFilterDialTone ? 1 : 0, settings.dtmfTwistDb, settings.dtmfReverseTwistDb,
            settings.dtmfThresholdDbm0);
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
        return m_rx->dtmf != nullptr;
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

void LineSignalDecoder::feed(std::span<const std::int16_t> samples)
{
    while (!samples.empty()) {
        // Up to the input sample that completes the chunk, and not one beyond: the other
        // phase's output for a pair comes with the pair's first sample.
        const std::size_t needed = 2 * (kChunk - m_chunkFill) - (m_decimator.midPair() ? 1 : 0);
        const std::size_t count = std::min(samples.size(), needed);
        m_chunkFill += m_decimator.process(
            samples.data(), count, m_chunk.data() + m_chunkFill, m_chunkOther.data() + m_chunkFill);
        m_inputSamples += std::int64_t(count);
        samples = samples.subspan(count);
        if (m_chunkFill == kChunk) {
            processChunk();
            m_chunkFill = 0;
        }
    }
}

void LineSignalDecoder::finish()
{
    Receivers& rx = *m_rx;
    if (rx.toneDigit) {
        m_framer->add(DigitTone { rx.toneDigit, rx.toneStartMs, m_chunkSamples * 1000 / kRate });
        rx.toneDigit = 0;
    }
    m_framer->flush();
}

void LineSignalDecoder::processChunk()
{
    Receivers& rx = *m_rx;
    constexpr int n = int(kChunk);
    m_chunkSamples += n;
    rx.nowMs = m_chunkSamples * 1000 / kRate;
    const std::int64_t nowMs = rx.nowMs;

    // The receivers assume no DC; the box's converter may have some.
    std::array<std::array<std::int16_t, kChunk>, kPhases> clean;
    const std::array<const std::int16_t*, kPhases> phases { m_chunk.data(), m_chunkOther.data() };
    for (int p = 0; p < kPhases; ++p)
        for (int i = 0; i < n; ++i)
            clean[p][i] = dc_restore(&rx.dc[p], phases[p][i]);

    if (rx.anyFsk()) {
        rx.measureTones(clean[0].data(), n);
        std::array<std::array<std::array<std::int16_t, kChunk>, kBandPasses.size()>, kPhases> band;
        for (int p = 0; p < kPhases; ++p)
            for (std::size_t b = 0; b < kBandPasses.size(); ++b)
                if (fir16_state_t& filter = rx.filters[p][b]; filter.history)
                    for (int i = 0; i < n; ++i)
                        band[p][b][i] = fir16(&filter, clean[p][i]);
        for (Receivers::FskPath& path : rx.paths)
            if (path.rx)
                adsi_rx(path.rx, band[path.phase][path.band].data(), n);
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

    if (rx.dtmf) {
        rx.toneChangeCount = 0;
        dtmf_rx(rx.dtmf, clean[0].data(), n);
        const std::int64_t atMs = std::max<std::int64_t>(0, nowMs - kDtmfLagMs);
        for (int i = 0; i < rx.toneChangeCount; ++i) {
            const char code = rx.toneChanges[i];
            if (rx.toneDigit)
                m_framer->add(DigitTone { rx.toneDigit, rx.toneStartMs, atMs });
            rx.toneDigit = code;
            rx.toneStartMs = atMs;
        }
        if (!rx.toneDigit)
            m_framer->advance(nowMs);
    }
}

} // namespace linesignals
