#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace linesignals {

// One DTMF tone as the receiver heard it, in milliseconds of the decoder's stream.
struct DigitTone {
    char digit = 0;
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
};

// What a DTMF caller ID burst looks like.
struct DigitFramerLimits {
    int maxToneMs = 200; // a caller ID's tones are 50 to 100 ms
    int maxGapMs = 250; // and so are its pauses
};

// Tells the digits of a caller ID sent as DTMF from digits dialled on the line, though one
// DTMF receiver hears both. The exchange keys its caller ID fast and evenly (tones and pauses
// well under a quarter of a second) and ends it with '#' or 'C'; a person dialling rarely
// does all three. So digits are held while they might still be such a burst, and given out
// as dialled once they cannot: a tone too long, a pause too long, or a burst that ended
// but did not read as a caller ID. A digit is held at most maxGapMs past its tone's end.
// Not thread-safe; no allocation.
class DigitFramer {
public:
    using Limits = DigitFramerLimits;

    // Where framed digits go.
    class Output {
    public:
        virtual void dialled(const DigitTone& tone) = 0;
        // A burst that ends in '#' or 'C'; true when it was a caller ID (and was reported as
        // one), false to have its digits given out as dialled.
        virtual bool callerIdBurst(std::span<const DigitTone> burst) = 0;

    protected:
        ~Output() = default;
    };

    static constexpr std::size_t kMaxHeld = 40; // longer than any caller ID burst

    explicit DigitFramer(Output& output, Limits limits = {})
        : m_output(output)
        , m_limits(limits)
    {
    }

    // Tones in the order they ended.
    void add(const DigitTone& tone);
    // The stream has reached nowMs: gives out what can no longer be part of a burst.
    void advance(std::int64_t nowMs);
    // Gives out everything held (the stream ends).
    void flush();

    std::span<const DigitTone> held() const { return { m_held.data(), m_count }; }
    Limits limits() const { return m_limits; }

private:
    Output& m_output;
    Limits m_limits;
    std::array<DigitTone, kMaxHeld> m_held {};
    std::size_t m_count = 0;
};

} // namespace linesignals
