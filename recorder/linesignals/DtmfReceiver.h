#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>

namespace linesignals {

struct DtmfReceiverSettings {
    // How much louder the low tone may be than the high one (twist), and the reverse, in dB:
    // the 8 and 4 dB a line may add, with room for what the analysis itself adds.
    float maxTwistDb = 10;
    float maxReverseTwistDb = 6;
    // The weakest tone taken, in dBm0, each of the pair.
    float minToneDbm0 = -48;
};

// A DTMF receiver to the tolerances receivers are held to: pairs within 1.5 % of the nominal
// frequencies and 40 ms long are read across the level and twist ranges; pairs 3.5 % off, or
// shorter than 23 ms, are not. It sees 20 ms of the line at a time, moved on by 5 ms; in each
// such block the strongest tone of each group must
// - lie near its nominal frequency (measured from how its phase turns from one transform to
//   another a hop later, so the limit is the same for every tone and does not hang on where a
//   filter's skirt happens to fall),
// - stand 10 dB clear of the other tones of its group (measured with the block's outer hops
//   weighed less, so a tone's own leakage into its neighbours' bins stays far below that) and,
//   with its partner, hold 70 % of the block's energy (speech and music spread theirs over many
//   frequencies),
// - be loud enough, and within the twist limits.
// A pair is a digit once four blocks of five in a row hold it and its tone has lasted 26 ms,
// measured from the sum of its strength over every block it touches (so wherever the blocks
// fall against it: 23 ms measures at most 25.5, 30 ms at least 28); and once its frequencies,
// averaged over its blocks by their strength, lie within 1.75 % of the nominal ones and do not
// wander (a warbling note does). It ends at the first block in which it has all but
// gone or after more than 30 ms of blocks without it, so a dip of 10 ms does not split a digit
// while a pause of 15 ms or more does.
// Hops without the energy of a pair at the weakest level cost one sum of squares.
//
// Positions are samples since the receiver started. Not thread-safe; no allocation.
class DtmfReceiver {
public:
    static constexpr int kRate = 8000;
    static constexpr int kHop = 40; // 5 ms
    static constexpr int kHops = 4;
    static constexpr int kBlock = kHop * kHops; // 20 ms
    // Samples between the start of a tone and the latest point at which it is heard.
    static constexpr int kHeardWithin = kBlock + kHop;

    // What the receiver hears, as soon as it hears it.
    class Listener {
    public:
        // A pair began to be heard; it may yet turn out to be no digit (speech, a blip).
        virtual void toneHeard(std::int64_t startSample) = 0;
        // The pair heard is this digit, whose tone began about startSample.
        virtual void digitRecognised(char digit, std::int64_t startSample) = 0;
        // The pair heard is gone; digit is 0 when it never became one.
        virtual void toneEnded(char digit, std::int64_t startSample, std::int64_t endSample) = 0;

    protected:
        ~Listener() = default;
    };

    explicit DtmfReceiver(Listener& listener, const DtmfReceiverSettings& settings = {});

    void process(const std::int16_t* samples, std::size_t count);
    // count samples of silence (the caller saw nothing there): no arithmetic but the count.
    void processSilence(std::size_t count);
    // Ends a tone still heard (the line's audio ends here).
    void finish();
    std::int64_t position() const { return m_position; }
    // A pair is being heard (recognised or not yet).
    bool hearing() const { return m_digit != 0; }

private:
    static constexpr int kTones = 8; // four low, four high
    using Phasor = std::complex<double>;

    struct Block {
        char digit = 0;
        int low = 0;
        int high = 0;
        float power = 0; // the pair's, in the units of toneFloor
        double lowOff = 0; // each tone's offset from its nominal frequency (a fraction of it)
        double highOff = 0;
    };

    // Each tone's transform over one block, squared (the units of the block's own sums).
    using BlockNorms = std::array<float, kTones>;

    void endHop();
    Block examine(BlockNorms& norms) const;
    void onBlock(const Block& block, const BlockNorms& norms);
    // Adds the heard pair's strength in this block to its measured length.
    void measure(const BlockNorms& norms);
    // Recognises the pair heard when it now qualifies as a digit.
    void decide();
    bool offFrequency() const;
    void endTone(std::int64_t endSample);

    Listener& m_listener;
    float m_twist; // power ratios
    float m_reverseTwist;
    float m_toneFloor; // a tone's power at the weakest level
    float m_hopFloor; // a hop's energy below which it cannot hold a pair
    std::array<std::array<float, kHop>, kTones> m_cos {};
    std::array<std::array<float, kHop>, kTones> m_sin {};
    std::array<Phasor, kTones> m_turn {}; // e^{-jwH}
    std::array<Phasor, kTones> m_phase {}; // e^{-jws} at the start of the hop being filled

    std::array<std::int16_t, kHop> m_hop {};
    int m_fill = 0;
    std::int64_t m_position = 0;
    std::int64_t m_hopsDone = 0;
    // The last kHops hops: each tone's transform (on the receiver's own time origin) and energy.
    std::array<std::array<std::complex<float>, kTones>, kHops> m_hopX {};
    std::array<float, kHops> m_hopEnergy {};
    int m_quietHops = kHops; // hops in a row skipped as too quiet, up to kHops

    // The blocks before the latest, each tone's norm, for the start of a pair heard only now.
    std::array<BlockNorms, kHops - 1> m_earlier {};
    int m_earlierNext = 0;

    // The tone being heard.
    char m_digit = 0;
    bool m_recognised = false;
    int m_low = 0;
    int m_high = 0;
    float m_peak = 0;
    int m_missed = 0; // blocks in a row that did not pass
    unsigned m_passes = 0; // the latest blocks, one bit each (1: it passed), newest lowest
    bool m_held = false; // kRun of kRunWindow blocks in a row have passed
    // Its length: the pair's amplitude summed over the blocks it touches, against its strongest.
    float m_amplitudeSum = 0;
    float m_amplitudePeak = 0;
    // Each tone's offset from its nominal frequency over its blocks, weighed by their strength.
    struct Offsets {
        double weight = 0;
        double low = 0;
        double high = 0;
        double lowSquares = 0;
        double highSquares = 0;
        void add(double w, double lowOff, double highOff);
        double lowMean() const { return low / weight; }
        double highMean() const { return high / weight; }
        double lowSpread() const;
        double highSpread() const;
    };
    Offsets m_offsets;
    std::int64_t m_heardAt = 0;
    std::int64_t m_firstStrongStart = -1;
    std::int64_t m_lastStrongEnd = 0;
};

} // namespace linesignals
