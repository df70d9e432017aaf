#include "recorder/linesignals/LineSignalDecoder.h"

// spandsp's ADSI receiver sets its modem's cutoff itself and offers no call to change it; the
// modem is reached through the structures spandsp exposes for embedding.
#define SPANDSP_EXPOSE_INTERNAL_STRUCTURES
#include <spandsp.h>
#include <spandsp/expose.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string_view>

namespace linesignals {

namespace {

// The DTMF receiver confirms the start and the end of a tone about two of its 102-sample
// blocks late; positions are moved back by that much.
constexpr std::int64_t kDtmfLagMs = 20;
// The other FSK receiver reads the same burst (Bell 202 and V.23 are close enough for
// either to decode both): the same message again within this time is that burst.
constexpr std::int64_t kSameBurstMs = 1500;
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
    for (int fields = 0; fields < length && pos >= 0; ++fields) {
        pos = adsi_next_field(parser, msg, length, pos, &type, &body, &bodyLength);
        if (pos < 0)
            break;
        if (bodyLength < 0)
            return std::nullopt;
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
    if (!any)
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
        if (type == 'A' && allDigits(text)) {
            assignText(id.number, text);
        } else if (type == CLIP_DTMF_HASH_UNSPECIFIED && hashForm && text.size() >= 3 && allDigits(text)) {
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
    };

    ~Receivers()
    {
        if (bell)
            adsi_rx_free(bell);
        if (v23)
            adsi_rx_free(v23);
        if (dtmfParser)
            adsi_rx_free(dtmfParser);
        if (dtmf)
            dtmf_rx_free(dtmf);
    }

    static void onFsk(adsi_rx_state_t* from, void* user, const std::uint8_t* msg, int length)
    {
        auto* self = static_cast<Receivers*>(user);
        // Negative lengths report the modem's state, not a message.
        if (length <= 0 || self->messageCount == int(self->messages.size()))
            return;
        FskMessage& m = self->messages[self->messageCount++];
        m.length = std::min<int>(length, int(m.bytes.size()));
        std::copy_n(msg, m.length, m.bytes.begin());
        m.parser = from;
    }
    static void onBell(void* user, const std::uint8_t* msg, int length)
    {
        onFsk(static_cast<Receivers*>(user)->bell, user, msg, length);
    }
    static void onV23(void* user, const std::uint8_t* msg, int length)
    {
        onFsk(static_cast<Receivers*>(user)->v23, user, msg, length);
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

    // Which FSK the last burstMs of audio carried.
    CallerIdStandard fskStandard(std::int64_t burstMs) const
    {
        const int blocks = int(std::clamp<std::int64_t>(burstMs * kRate / 1000 / kToneBlock + 1, 1, kToneBlocks));
        float bell202 = 0;
        float v23tones = 0;
        for (int i = 1; i <= blocks; ++i) {
            const std::array<float, 4>& e = toneRing[(toneNext - i + kToneBlocks) % kToneBlocks];
            bell202 += e[0] + e[1];
            v23tones += e[2] + e[3];
        }
        return bell202 >= v23tones ? CallerIdStandard::Bell202 : CallerIdStandard::V23;
    }

    adsi_rx_state_t* bell = nullptr;
    adsi_rx_state_t* v23 = nullptr;
    adsi_rx_state_t* dtmfParser = nullptr; // never fed: reads the bursts the framer hands over
    dtmf_rx_state_t* dtmf = nullptr;
    dc_restore_state_t dc {};

    std::array<goertzel_state_t, 4> tones {};
    std::array<std::array<float, 4>, kToneBlocks> toneRing {};
    int toneNext = 0;
    int blockFill = 0;

    // What the receivers reported during the chunk being read.
    std::array<FskMessage, 4> messages {};
    int messageCount = 0;
    std::array<char, 8> toneChanges {};
    int toneChangeCount = 0;

    char toneDigit = 0;
    std::int64_t toneStartMs = 0;

    FskMessage lastFsk;
    std::int64_t lastFskMs = std::numeric_limits<std::int64_t>::min() / 2;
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
    , m_settings(settings)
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
    auto startFsk = [&](adsi_rx_state_t*& state, int standard, put_msg_func_t onMessage) {
        state = adsi_rx_init(nullptr, standard, onMessage, &rx);
        if (state)
            fsk_rx_signal_cutoff(&state->fskrx, settings.fskCutoffDbm0);
        return state != nullptr;
    };
    start(settings.bell202, LineReceiver::Bell202,
        [&] { return startFsk(rx.bell, ADSI_STANDARD_CLASS, Receivers::onBell); });
    start(settings.v23, LineReceiver::V23, [&] { return startFsk(rx.v23, ADSI_STANDARD_CLIP, Receivers::onV23); });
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
    if (rx.bell || rx.v23) {
        for (std::size_t i = 0; i < rx.tones.size(); ++i) {
            goertzel_descriptor_t descriptor;
            make_goertzel_descriptor(&descriptor, kToneHz[i], kToneBlock);
            goertzel_init(&rx.tones[i], &descriptor);
        }
    }
    dc_restore_init(&rx.dc);
}

LineSignalDecoder::~LineSignalDecoder() = default;

bool LineSignalDecoder::isRunning(LineReceiver receiver) const
{
    switch (receiver) {
    case LineReceiver::Bell202:
        return m_rx->bell != nullptr;
    case LineReceiver::V23:
        return m_rx->v23 != nullptr;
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
        // Two inputs make one output whatever the decimator's phase, so this never overfills.
        const std::size_t count = std::min(samples.size(), 2 * (kChunk - m_chunkFill));
        m_chunkFill += m_decimator.process(samples.data(), count, m_chunk.data() + m_chunkFill);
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
    // The receivers assume no DC; the box's converter may have some.
    std::array<std::int16_t, kChunk> clean;
    for (int i = 0; i < n; ++i)
        clean[i] = dc_restore(&rx.dc, m_chunk[i]);
    m_chunkSamples += n;
    const std::int64_t nowMs = m_chunkSamples * 1000 / kRate;

    rx.messageCount = 0;
    if (rx.bell || rx.v23)
        rx.measureTones(clean.data(), n);
    if (rx.bell)
        adsi_rx(rx.bell, clean.data(), n);
    if (rx.v23)
        adsi_rx(rx.v23, clean.data(), n);
    for (int i = 0; i < rx.messageCount; ++i) {
        const Receivers::FskMessage& m = rx.messages[i];
        const bool sameBurst = nowMs - rx.lastFskMs <= kSameBurstMs && m.length == rx.lastFsk.length
            && std::equal(m.bytes.begin(), m.bytes.begin() + m.length, rx.lastFsk.bytes.begin());
        if (sameBurst)
            continue;
        rx.lastFsk = m;
        rx.lastFskMs = nowMs;
        std::optional<CallerId> id = parseFskMessage(m.parser, m.bytes.data(), m.length);
        if (!id)
            continue;
        // Seizure (300 bits), marks (180 bits), then ten bits a byte at 1200 baud.
        const std::int64_t burstMs = (300 + 180 + 10 * std::int64_t(m.length + 3)) * 1000 / 1200;
        id->standard = rx.fskStandard(burstMs);
        LineEvent event;
        event.kind = LineEvent::Kind::CallerId;
        event.startMs = std::max<std::int64_t>(0, nowMs - burstMs);
        event.endMs = nowMs;
        event.callerId = *id;
        deliver(event);
    }

    if (rx.dtmf) {
        rx.toneChangeCount = 0;
        dtmf_rx(rx.dtmf, clean.data(), n);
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
