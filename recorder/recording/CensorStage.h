#pragma once

#include <QString>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// A paused stretch of one recording file.
struct PausedSpan {
    std::int64_t offsetMs = 0; // from the start of the file
    std::int64_t lengthMs = 0;
    // The same stretch on the line's clock: milliseconds of audio since the device opened, the
    // clock the line-signal decoder's positions use, so digits heard within it can be dropped.
    std::int64_t lineStartMs = 0;
    std::int64_t lineEndMs = 0;
    int digits = 0; // DTMF digits recognised while it lasted
};

// "offsetMs:lengthMs" pairs, ';'-separated ("12000:3500;40000:2000"); empty for none.
QString pausesText(const std::vector<PausedSpan>& pauses);

// The stage between the capture and the recording file: it hands the line's samples on in
// order, replacing by silence, sample for sample (so the file's timeline stays true):
// - what is captured while the channel is paused;
// - with tone removal on, every tone the DTMF receiver recognises as a digit (or hears for
//   kLongToneMs without recognising it), from a little before it to a little after. For that the samples wait kDelayMs
//   before they are handed on, which is longer than the receiver takes to hear a tone; a tone still being heard when
//   its samples are due (not yet a digit, not yet dismissed) is silenced too, so no part of a keyed tone is handed on.
//   Without tone removal nothing waits, and nothing is copied unless part of it must be silenced: the line's own
//   buffer is handed on.
// Positions are samples of the line since reset (the capture's opening): the clock of the
// decoder that feeds it the tones, which reads the same buffers.
//
// Threads: setToneRemoval, pause, resume and their queries from any thread (taken at the next
// buffer); everything else on the capture thread (or on a thread that closes the capture
// once no buffer can arrive). take and the tone calls neither allocate nor block.
class CensorStage {
public:
    // A tone is silenced this far beyond where the receiver places its ends.
    static constexpr int kMarginMs = 15;
    // How long samples wait while tones are removed: the receiver hears a tone within 25 ms of
    // its start, reads the line 10 ms at a time, and the margin goes before the tone.
    static constexpr int kDelayMs = 64;
    // A pair the receiver heard this long is silenced even when it did not become a digit:
    // in heavy noise a keyed tone may miss the receiver's checks and still be read by another.
    static constexpr int kLongToneMs = 20;

    struct Taken {
        std::span<const std::int16_t> samples;
        std::int64_t from = 0; // the line position of samples[0]
    };

    void setToneRemoval(bool on) { m_toneRemovalRequested = on; }
    bool toneRemoval() const { return m_toneRemovalRequested; }
    void pause() { m_pauseRequested = true; }
    void resume() { m_pauseRequested = false; }
    bool isPaused() const { return m_pauseRequested; }

    // A new capture: nothing waits, positions start at 0. Room for buffers of up to
    // maxBuffer samples (larger ones make room as they come).
    void reset(int rate, std::size_t maxBuffer);

    // What the DTMF receiver hears, as it hears it (see linesignals::ToneActivity).
    void toneHeard(std::int64_t startSample);
    void digitRecognised(std::int64_t startSample);
    void toneEnded(bool wasDigit, std::int64_t startSample, std::int64_t endSample);

    // A buffer from the line; the pause and tone removal take effect from its first sample.
    // Without tone removal its samples are handed on from where they lie: they must stay as
    // they are until taken (the recorder takes them before its next buffer).
    void push(const std::int16_t* samples, std::size_t count);
    // Samples pushed so far (the live line's position).
    std::int64_t pushed() const { return m_pushed; }
    // Where the next sample handed on lies.
    std::int64_t taken() const { return m_taken; }
    // How far behind the line the samples are handed on now.
    std::int64_t delaySamples() const { return m_toneRemoval ? m_delay : 0; }
    // Hands on, silenced where they must be, the waiting samples before upTo (at most all).
    // The span stays valid until the next push or take (and while the buffer pushed last does).
    Taken take(std::int64_t upTo);
    // The paused stretches of the line between from and to (a file's first and end sample),
    // relative to from.
    std::vector<PausedSpan> pausesBetween(std::int64_t from, std::int64_t to) const;
    // What lies before position is of no further interest (the file there is finished).
    void forgetBefore(std::int64_t position);

private:
    static constexpr std::int64_t kOpen = INT64_MAX;
    struct Span {
        std::int64_t start = 0;
        std::int64_t end = kOpen;
        bool digit = false; // tones: recognised as a digit
        int digits = 0; // pauses: digits recognised meanwhile
    };
    static constexpr std::size_t kMaxSpans = 64;
    // A fixed ring of spans, oldest first; a full one forgets its oldest.
    struct Spans {
        std::array<Span, kMaxSpans> items {};
        std::size_t first = 0;
        std::size_t count = 0;
        Span& at(std::size_t i) { return items[(first + i) % kMaxSpans]; }
        const Span& at(std::size_t i) const { return items[(first + i) % kMaxSpans]; }
        Span* last() { return count ? &at(count - 1) : nullptr; }
        void add(const Span& span);
        void dropLast() { count -= count ? 1 : 0; }
        void forgetBefore(std::int64_t position);
    };

    std::int64_t msOf(std::int64_t samples) const { return samples * 1000 / m_rate; }
    void silence(std::int16_t* out, std::int64_t from, std::int64_t to, const Span& span) const;
    static bool touches(const Spans& spans, std::int64_t from, std::int64_t to);
    // Copies the line's samples [from, from + count) out of the ring, or into it.
    void copyOut(std::int64_t from, std::size_t count, std::int16_t* out) const;
    void copyIn(std::int64_t from, const std::int16_t* samples, std::size_t count);

    std::atomic<bool> m_toneRemovalRequested { false };
    std::atomic<bool> m_pauseRequested { false };

    int m_rate = 16000;
    std::int64_t m_delay = 0;
    bool m_toneRemoval = false;
    bool m_paused = false;
    std::vector<std::int16_t> m_ring; // what waits, in a ring
    std::vector<std::int16_t> m_out; // what take hands on
    // Without tone removal, the buffer pushed last (when nothing waited before it) and where it
    // lies on the line; its samples are not in the ring.
    const std::int16_t* m_direct = nullptr;
    std::int64_t m_directFrom = 0;
    std::int64_t m_pushed = 0;
    std::int64_t m_taken = 0;
    Spans m_tones;
    Spans m_pauses;
};
