#pragma once

#include "recorder/linesignals/DigitFramer.h"
#include "recorder/linesignals/DtmfReceiver.h"
#include "recorder/linesignals/HalfBandDecimator.h"
#include "recorder/linesignals/LineEvents.h"

#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace linesignals {

// The receivers one decoder runs on the same audio.
enum class LineReceiver : std::uint8_t {
    Bell202, // caller ID as Bell 202 FSK
    V23, // caller ID as ETSI V.23 FSK
    Dtmf, // DTMF tones: digits dialled, and the digits of a caller ID sent as DTMF
    DtmfCallerId, // reads caller IDs out of those digits
};

struct LineSignalSettings {
    bool bell202 = true;
    bool v23 = true;
    bool dtmf = true;
    bool dtmfCallerId = true;
    // The DTMF receiver: the most the low tone may be louder than the high one (twist) and the
    // reverse, in dB, and the weakest tone it takes, in dBm0.
    DtmfReceiverSettings dtmfReceiver;
    // The weakest FSK the caller ID receivers listen to, in dBm0: well below spandsp's own
    // -30, since the box's level depends on its gain and the line's loss.
    float fskCutoffDbm0 = -45;
    DigitFramerLimits dtmfCallerIdTiming;
};

// A DTMF tone as the receiver hears it, before any digit is framed: for a stage that must act
// on a tone before it goes anywhere (a recording that must not keep keyed tones). Positions
// are input samples (16 kHz) since the decoder started, give or take a millisecond.
struct ToneActivity {
    enum class Kind : std::uint8_t {
        Heard, // a pair began at startSample; it may yet be no digit
        Recognised, // the pair heard is digit, begun at startSample
        Ended, // the pair is gone: startSample to endSample; digit 0 when it never was one
    };
    Kind kind = Kind::Heard;
    char digit = 0;
    std::int64_t startSample = 0;
    std::int64_t endSample = 0;
};

// Reads what the exchange and the phones send over the line, from the box's capture:
// caller IDs (Bell 202 and V.23 FSK, SDMF and MDMF; DTMF in the forms A...C, A...#, D...C and
// ...#) and DTMF digits, each with its position in the stream. The audio is halved to 8 kHz
// once; the DTMF receiver reads it as it is. Caller IDs in FSK are read by several of
// spandsp's receivers at once (both sample phases of the 8 kHz stream, each band-limited to
// the FSK band two ways): noise makes them lose different bursts, so together they keep a
// weak burst that any one of them drops; the message most of them read is the one reported,
// a fifth of a second after the burst.
// Most of a line's time is silence, and the decoder rests there: a stretch without the level
// of the weakest signal read costs a comparison, the FSK receivers run only while the FSK band
// holds energy that is no DTMF pair (the last 200 ms are replayed into them when it appears,
// so a burst's start is never lost), and the DTMF receiver looks closer only where a hop has
// the energy of a pair. A caller ID's digits are never also given out as dialled digits;
// dialled digits come out at most DigitFramerLimits::maxGapMs (plus a few ms) after their tone
// ends, since until then they might still belong to one.
//
// Threads: built and destroyed on any thread; feed, finish and positionMs on one thread at a
// time (the capture thread). feed neither allocates, locks nor blocks; the sink is called
// from inside feed and finish, and must not throw.
class LineSignalDecoder {
public:
    using Sink = std::function<void(const LineEvent&)>;
    // Says whether a receiver may start: tests use it to play one that fails to, as spandsp's
    // do when memory runs out.
    using StartCheck = std::function<bool(LineReceiver)>;
    using ToneSink = std::function<void(const ToneActivity&)>;

    static constexpr int kInputRate = 16000;
    static constexpr int kRate = 8000;

    explicit LineSignalDecoder(Sink sink, const LineSignalSettings& settings = {}, const StartCheck& mayStart = {});
    ~LineSignalDecoder();
    LineSignalDecoder(const LineSignalDecoder&) = delete;
    LineSignalDecoder& operator=(const LineSignalDecoder&) = delete;

    // 16 kHz mono samples, any number at a time.
    void feed(std::span<const std::int16_t> samples);
    // Gives out the digits still held (the line's audio ends here).
    void finish();
    // Milliseconds of audio fed so far: the position of the next sample.
    std::int64_t positionMs() const { return m_inputSamples * 1000 / kInputRate; }
    // Where the DTMF receiver's tones go as they are heard, from inside feed and finish. Set
    // before the first feed; must not throw.
    void setToneSink(ToneSink sink) { m_toneSink = std::move(sink); }

    // One readable text for each receiver that was asked for and could not be started;
    // the others run all the same. Fixed at construction.
    const QStringList& startProblems() const { return m_startProblems; }
    bool isRunning(LineReceiver receiver) const;

private:
    struct Receivers;
    class Output;

    // Input samples per pass through the receivers: 10 ms, which is also how finely positions
    // go. Passes start at fixed points of the stream, whatever lengths the buffers have.
    static constexpr std::size_t kInputChunk = 160;
    static constexpr std::size_t kChunk = kInputChunk / 2; // at 8 kHz

    // One chunk of kInputChunk samples.
    void processChunk(const std::int16_t* input);
    void deliver(const LineEvent& event);
    void tone(const ToneActivity& activity);

    Sink m_sink;
    ToneSink m_toneSink;
    QStringList m_startProblems;
    HalfBandDecimator m_decimator;
    std::unique_ptr<Receivers> m_rx;
    std::unique_ptr<Output> m_output;
    std::unique_ptr<DigitFramer> m_framer;
    std::array<std::int16_t, kInputChunk> m_input {};
    std::size_t m_inputFill = 0;
    bool m_lastQuiet = false; // the last chunk was skipped as silent
    // Its last samples: the half-band filter's delay line for the next chunk that is not.
    std::array<std::int16_t, std::size_t(2) * ((HalfBandDecimator::kTaps + 1) / 2)> m_quietTail {};
    std::int64_t m_inputSamples = 0;
    std::int64_t m_chunkSamples = 0; // 8 kHz samples through the receivers
};

} // namespace linesignals
