#include "recorder/recording/CensorStage.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

constexpr int kRate = 16000;
constexpr std::int64_t kBuffer = 1600;
constexpr std::int64_t kMargin = std::int64_t(CensorStage::kMarginMs) * kRate / 1000;

// Buffer n holds n * 10000 + its index, so every sample says where it came from.
std::vector<std::int16_t> buffer(std::int64_t n)
{
    std::vector<std::int16_t> samples(kBuffer);
    for (std::int64_t i = 0; i < kBuffer; ++i)
        samples[std::size_t(i)] = std::int16_t(1 + (n * kBuffer + i) % 30000);
    return samples;
}

std::int16_t original(std::int64_t position)
{
    return std::int16_t(1 + position % 30000);
}

// Pushes buffers and collects everything handed on, with where it was on the line.
class Line {
public:
    explicit Line(CensorStage& stage)
        : m_stage(stage)
    {
        stage.reset(kRate, kBuffer);
    }
    void push()
    {
        // The stage may hand a buffer on from where it lies, so it lives until the one after
        // it has been pushed, as the device's buffers take turns.
        std::vector<std::int16_t>& samples = m_samples[std::size_t(m_next % 2)];
        samples = buffer(m_next++);
        m_stage.push(samples.data(), samples.size());
    }
    void take(std::int64_t upTo)
    {
        const CensorStage::Taken taken = m_stage.take(upTo);
        EXPECT_EQ(taken.from, std::int64_t(out.size()));
        out.insert(out.end(), taken.samples.begin(), taken.samples.end());
    }
    // As the recorder does after each buffer.
    void pushAndTake()
    {
        push();
        take(m_stage.pushed() - m_stage.delaySamples());
    }
    const std::vector<std::int16_t>& last() const { return m_samples[std::size_t((m_next + 1) % 2)]; }
    std::vector<std::int16_t> out;

private:
    CensorStage& m_stage;
    std::int64_t m_next = 0;
    std::array<std::vector<std::int16_t>, 2> m_samples;
};

} // namespace

TEST(CensorStage, WithoutToneRemovalNothingWaitsAndAPauseIsSilenceOfTheSameLength)
{
    CensorStage stage;
    Line line(stage);
    line.pushAndTake();
    EXPECT_EQ(line.out.size(), std::size_t(kBuffer)); // handed on at once
    stage.pause(); // from the test's thread: taken at the next buffer
    EXPECT_TRUE(stage.isPaused());
    line.pushAndTake();
    line.pushAndTake();
    stage.resume();
    line.pushAndTake();
    ASSERT_EQ(line.out.size(), std::size_t(4 * kBuffer));
    for (std::int64_t p = 0; p < 4 * kBuffer; ++p) {
        const bool paused = p >= kBuffer && p < 3 * kBuffer;
        ASSERT_EQ(line.out[std::size_t(p)], paused ? 0 : original(p)) << p;
    }
    // Relative to a file that began half a buffer in: 50 ms in, 200 ms long.
    const std::vector<PausedSpan> pauses = stage.pausesBetween(kBuffer / 2, 4 * kBuffer);
    ASSERT_EQ(pauses.size(), 1u);
    EXPECT_EQ(pauses[0].offsetMs, 50);
    EXPECT_EQ(pauses[0].lengthMs, 200);
    EXPECT_EQ(pauses[0].lineStartMs, 100);
    EXPECT_EQ(pauses[0].lineEndMs, 300);
    EXPECT_EQ(pausesText(pauses), "50:200");
    // A file that ends while paused keeps the pause up to its end.
    stage.pause();
    line.pushAndTake();
    EXPECT_EQ(pausesText(stage.pausesBetween(0, 5 * kBuffer - 160)), "100:200;400:90");
}

TEST(CensorStage, WithoutToneRemovalTheLinesOwnBufferIsHandedOn)
{
    CensorStage stage;
    Line line(stage);
    line.push();
    const CensorStage::Taken taken = stage.take(stage.pushed());
    EXPECT_EQ(taken.samples.data(), line.last().data()); // not copied
    EXPECT_EQ(taken.samples.size(), std::size_t(kBuffer));
}

TEST(CensorStage, ToneRemovalSwitchedOnAndOffLosesNoSample)
{
    // Switched at buffers, with the recorder's takes, some of them stopping short of the end
    // (a recording that ends in the middle of a buffer): every sample comes out once, in order.
    CensorStage stage;
    Line line(stage);
    const bool on[] = { false, true, true, false, false, true, false, true, false, false };
    for (std::size_t n = 0; n < std::size(on); ++n) {
        stage.setToneRemoval(on[n]);
        line.push();
        line.take(stage.pushed() - stage.delaySamples() - (n % 3 == 1 ? 100 : 0));
    }
    line.take(stage.pushed());
    ASSERT_EQ(line.out.size(), std::size(on) * std::size_t(kBuffer));
    for (std::int64_t p = 0; p < std::int64_t(line.out.size()); ++p)
        ASSERT_EQ(line.out[std::size_t(p)], original(p)) << p;
}

TEST(CensorStage, WithToneRemovalEveryToneIsSilencedWhereverTheReceiverDecidesOnIt)
{
    // The receiver tells the stage of a tone as it hears it; by the time the samples are due,
    // the stage knows what the tone was. Each case: when (after which buffer) the receiver
    // heard it, recognised it, and heard it end, and whether it was a digit.
    struct Case {
        const char* name;
        std::int64_t start;
        std::int64_t end;
        int heardAfter;
        int recognisedAfter; // -1: never
        int endedAfter;
        std::int64_t silencedTo; // silence from the tone's start less the margin up to here
    };
    const std::int64_t delay = std::int64_t(CensorStage::kDelayMs) * kRate / 1000;
    const Case cases[] = {
        { "digitWithinOneBuffer", 2000, 2900, 1, 1, 1, 2900 + kMargin },
        { "digitOverSeveralBuffers", 1700, 6500, 1, 1, 4, 6500 + kMargin },
        // Still heard when its first samples fell due (after buffer 1): those are silenced,
        // whatever it turns out to be; dismissed after buffer 2, the rest is left as it was.
        { "undecidedWhenDue", 1700, 1900, 1, -1, 2, 2 * kBuffer - delay },
        // Dismissed before any of it fell due.
        { "dismissedInTime", 2000, 2200, 1, -1, 1, 2000 - kMargin },
        // Never a digit, but as long as a keyed tone: one the receiver lost in noise.
        { "longButNoDigit", 2000, 2900, 1, -1, 1, 2900 + kMargin },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CensorStage stage;
        stage.setToneRemoval(true);
        Line line(stage);
        for (int n = 0; n < 8; ++n) {
            line.push();
            if (n == c.heardAfter)
                stage.toneHeard(c.start);
            if (n == c.recognisedAfter)
                stage.digitRecognised(c.start + 80);
            if (n == c.endedAfter)
                stage.toneEnded(c.recognisedAfter >= 0, c.recognisedAfter >= 0 ? c.start + 80 : c.start, c.end);
            line.take(stage.pushed() - stage.delaySamples());
            // The file lags the line by the delay, no more.
            ASSERT_EQ(std::int64_t(line.out.size()), (n + 1) * kBuffer - delay);
        }
        line.take(stage.pushed()); // the end of a recording: the rest at once
        ASSERT_EQ(line.out.size(), std::size_t(8 * kBuffer));
        for (std::int64_t p = 0; p < 8 * kBuffer; ++p) {
            const bool silenced = p >= c.start - kMargin && p < c.silencedTo;
            ASSERT_EQ(line.out[std::size_t(p)], silenced ? 0 : original(p)) << p;
        }
    }
}

TEST(CensorStage, ADigitKeyedWhilePausedIsCountedWithThePause)
{
    CensorStage stage;
    Line line(stage);
    line.pushAndTake();
    stage.pause();
    line.pushAndTake();
    stage.toneHeard(kBuffer + 100);
    stage.digitRecognised(kBuffer + 200);
    stage.toneEnded(true, kBuffer + 200, kBuffer + 1000);
    stage.resume();
    line.pushAndTake();
    stage.toneHeard(2 * kBuffer + 100);
    stage.digitRecognised(2 * kBuffer + 200);
    stage.toneEnded(true, 2 * kBuffer + 200, 2 * kBuffer + 1000);
    line.pushAndTake();
    const std::vector<PausedSpan> pauses = stage.pausesBetween(0, 4 * kBuffer);
    ASSERT_EQ(pauses.size(), 1u);
    EXPECT_EQ(pauses[0].digits, 1);
    // Tone removal was off: the digit after the pause is in the file as it was.
    EXPECT_EQ(line.out[std::size_t(2 * kBuffer + 500)], original(2 * kBuffer + 500));
}
