/*
 * Feeds DigitFramer tones with made-up times and checks what it passes on and when. The Recorder
 * writes single digits and accepted bursts, the latter in brackets, into one log, so a comparison
 * of strings covers order, loss and repetition together.
 */
#include "recorder/linesignals/DigitFramer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using linesignals::DigitFramer;
using linesignals::DigitTone;

namespace {

// Takes a burst as a caller ID when it starts with 'A'; writes what it was given.
class Recorder final : public DigitFramer::Output {
public:
    void dialled(const DigitTone& tone) override { log += tone.digit; }
    bool callerIdBurst(std::span<const DigitTone> burst) override
    {
        // Refusing a burst must not lose it: its digits are then expected one by one through
        // dialled, as with "*31#".
        if (burst.front().digit != 'A')
            return false;
        log += '[';
        for (const DigitTone& t : burst)
            log += t.digit;
        log += ']';
        return true;
    }
    std::string log;
};

// Digits keyed one after another: tone and pause lengths in ms.
std::vector<DigitTone> keyed(const std::string& digits, int toneMs, int pauseMs, std::int64_t fromMs = 0)
{
    std::vector<DigitTone> tones;
    std::int64_t at = fromMs;
    for (const char d : digits) {
        tones.push_back({ d, at, at + toneMs });
        at += toneMs + pauseMs;
    }
    return tones;
}

} // namespace

TEST(DigitFramer, HoldsOnlyWhatMayStillBeACallerIdBurst)
{
    struct Case {
        const char* name;
        std::vector<DigitTone> tones;
        std::string expected;
    };
    // The burst's '#' ends at 540 ms and the '4' starts at 2000, so the burst is long over when
    // the next digit comes.
    std::vector<DigitTone> burstThenKeyed = keyed("A123#", 60, 60);
    for (const DigitTone& t : keyed("45", 100, 500, 2000))
        burstThenKeyed.push_back(t);
    const Case cases[] = {
        { "fast burst read as a caller ID", keyed("A5551234#", 60, 60), "[A5551234#]" },
        { "fast burst that is not one", keyed("*31#", 60, 60), "*31#" },
        { "by hand: pauses too long", keyed("A12#", 100, 400), "A12#" },
        { "tones too long", keyed("A12#", 300, 60), "A12#" },
        { "one long tone in the burst", { { 'A', 0, 60 }, { '1', 120, 500 }, { '#', 560, 620 } }, "A1#" },
        { "burst, then digits by hand", burstThenKeyed, "[A123#]45" },
        { "no end mark", keyed("A5551234", 60, 60), "A5551234" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder out;
        DigitFramer framer(out);
        for (const DigitTone& t : c.tones) {
            // Time moves to the tone's start before the tone is added, so the pause before it is
            // judged first.
            framer.advance(t.startMs);
            framer.add(t);
        }
        // Ten seconds without a tone make the framer give out what it still holds, such as a burst
        // with no end mark.
        framer.advance(c.tones.back().endMs + 10000);
        EXPECT_EQ(out.log, c.expected);
        EXPECT_TRUE(framer.held().empty());
    }
}

TEST(DigitFramer, GivesAHeldDigitOutOnceTheGapRulesOutABurst)
{
    Recorder out;
    DigitFramer framer(out);
    framer.add({ '5', 1000, 1080 });
    // The digit ends at 1080. A gap of exactly maxGapMs still holds it back; one millisecond more
    // releases it.
    framer.advance(1080 + framer.limits().maxGapMs);
    EXPECT_EQ(out.log, ""); // a caller ID's next digit could still come
    framer.advance(1080 + framer.limits().maxGapMs + 1);
    EXPECT_EQ(out.log, "5");
}

TEST(DigitFramer, ABurstLongerThanAnyCallerIdIsGivenOut)
{
    Recorder out;
    DigitFramer framer(out);
    // Five digits more than can be held, and no end mark: all must come out, in order and once
    // each.
    const std::string many(DigitFramer::kMaxHeld + 5, '7');
    for (const DigitTone& t : keyed(many, 60, 60))
        framer.add(t);
    framer.flush();
    EXPECT_EQ(out.log, many);
}
