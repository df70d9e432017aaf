/*
 * Checks the histogram control by its pixels: values go in through AddValue, render grabs the
 * widget as an image, and single columns are measured from the bottom up. A bar is two pixels wide
 * with a one-pixel gap, so bar k from the right starts at column kWidth - 2 - 3k. Heights are
 * fractions of kUsable, truncated to whole pixels. The tests cover scaling, order, labels, the
 * ring's wrap and the mark line, and these rest on the same column arithmetic.
 */
#include "levelmeter/NSStaticHistogram.h"

#include "MeterTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using metertest::barsFromRight;
using metertest::measureColumn;
using metertest::render;

const QColor kBar(102, 140, 255);
constexpr int kWidth = 411;
constexpr int kHeight = 112;
// A full bar is 110 pixels high: the top two rows of the control stay free.
constexpr int kUsable = kHeight - 2;

// A histogram set up as the meter sets it up.
class HistogramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_histogram.resize(kWidth, kHeight);
        m_histogram.SetLabelWidth(0);
        m_histogram.SetLabelCount(0);
        m_histogram.SetNewestAtLeft(false);
        m_histogram.SetFullScale(2800.0);
        m_histogram.SetBarColor(kBar);
    }

    // The background colour comes from the palette, not from a constant, so the tests hold under
    // any desktop theme.
    QColor face() const { return m_histogram.palette().color(QPalette::Button); }

    CNSStaticHistogram m_histogram;
};

TEST_F(HistogramTest, NewControlShowsOnlyTheEmptyColour)
{
    CNSStaticHistogram fresh;
    fresh.resize(kWidth, kHeight);
    // One control is untouched apart from its size and the other fully set up; neither may draw
    // anything before its first value.
    for (CNSStaticHistogram* histogram : { &fresh, &m_histogram }) {
        const QImage image = render(*histogram);
        const QRgb empty = face().rgb();
        int others = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                others += image.pixel(x, y) != empty;
        EXPECT_EQ(others, 0);
    }
}

TEST_F(HistogramTest, BarHeightIsTheTruncatedShareOfTheUsableHeight)
{
    struct Case {
        const char* name;
        double value;
        int height;
    };
    // At 110 usable pixels, 2799 gives 109.96 and so 109, and 25 gives 0.98 and so 0. The 1e-9
    // keeps the one-pixel case from falling just below 1 through rounding. Values above the scale
    // stop at 110, while negative values and NaN give no bar.
    const Case cases[] = {
        { "zero", 0.0, 0 },
        { "full scale", 2800.0, kUsable },
        { "above full scale", 5600.0, kUsable },
        { "far above full scale", 1e12, kUsable },
        { "infinity", std::numeric_limits<double>::infinity(), kUsable },
        { "half scale", 1400.0, kUsable / 2 },
        { "just under full scale truncates", 2799.0, kUsable - 1 },
        { "just under one pixel", 25.0, 0 },
        { "exactly one pixel", 2800.0 / kUsable + 1e-9, 1 },
        { "negative", -500.0, 0 },
        { "not a number", std::nan(""), 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The control is not cleared between cases: each value pushes the earlier bars three
        // pixels left, so the newest bar is again in columns 409 and 410.
        m_histogram.AddValue(c.value);
        const QImage image = render(m_histogram);
        for (int x : { kWidth - 2, kWidth - 1 }) {
            const auto column = measureColumn(image, x, kBar);
            EXPECT_EQ(column.barHeight, c.height) << "column " << x;
            EXPECT_FALSE(column.strayBarPixels);
        }
        EXPECT_EQ(measureColumn(image, kWidth - 3, kBar).barHeight, 0) << "the gap left of the newest bar";
    }
}

TEST_F(HistogramTest, OlderBarsStepThreePixelsLeftWithOnePixelGaps)
{
    const double values[] = { 2800.0, 700.0, 1400.0, 2100.0 }; // oldest first
    for (double v : values)
        m_histogram.AddValue(v);
    const QImage image = render(m_histogram);

    // Integer division truncates as the control does: 110 * 3 / 4 is 82 and 110 / 4 is 27. The
    // last 0 is a fifth position that no value has reached.
    const int expected[] = { kUsable * 3 / 4, kUsable / 2, kUsable / 4, kUsable, 0 }; // newest first
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        const int x = kWidth - 2 - 3 * k;
        EXPECT_EQ(measureColumn(image, x, kBar).barHeight, expected[k]);
        EXPECT_EQ(measureColumn(image, x + 1, kBar).barHeight, expected[k]);
        EXPECT_EQ(measureColumn(image, x - 1, kBar).barHeight, 0) << "gap";
    }
}

TEST_F(HistogramTest, NewestAtLeftStartsAtThePlotsLeftEdgeAfterTheLabelArea)
{
    struct Case {
        int labelWidth;
    };
    for (const Case c : { Case { 0 }, Case { 30 } }) {
        SCOPED_TRACE(c.labelWidth);
        // SetNewestAtLeft is not called here, so this also fixes the default direction. The newest
        // value, 50 of 100, stands at the left edge with 55 pixels, and the older full bar starts
        // three columns further right.
        CNSStaticHistogram histogram;
        histogram.resize(kWidth, kHeight);
        histogram.SetBarColor(kBar);
        histogram.SetFullScale(100.0);
        histogram.SetLabelWidth(c.labelWidth);
        for (double v : { 100.0, 50.0 })
            histogram.AddValue(v);
        const QImage image = render(histogram);
        const int left = c.labelWidth;
        EXPECT_EQ(measureColumn(image, left, kBar).barHeight, kUsable / 2);
        EXPECT_EQ(measureColumn(image, left + 1, kBar).barHeight, kUsable / 2);
        EXPECT_EQ(measureColumn(image, left + 2, kBar).barHeight, 0);
        EXPECT_EQ(measureColumn(image, left + 3, kBar).barHeight, kUsable);
        // The bottom row is where a bar of any height would show first. With a label width of 0
        // the loop has nothing to check.
        for (int x = 0; x < left; ++x)
            ASSERT_EQ(image.pixel(x, kHeight - 1), face().rgb()) << "label area at " << x;
    }
}

TEST_F(HistogramTest, FullScaleZeroDrawsNoBarsButStillPaintsTheLabels)
{
    m_histogram.SetLabelWidth(40);
    m_histogram.SetLabelCount(2);
    m_histogram.SetLabelText(0, QStringLiteral("Hi"));
    m_histogram.SetLabelText(1, QStringLiteral("Lo"));
    for (int i = 0; i < 50; ++i)
        m_histogram.AddValue(2800.0);
    // The scale drops to zero after the values are stored, so bars that were full must vanish on
    // the next paint. Plain division would give infinity, which elsewhere counts as a full bar, so
    // zero needs its own handling.
    m_histogram.SetFullScale(0.0);
    const QImage image = render(m_histogram);

    int barPixels = 0;
    int textPixels = 0;
    const QRgb face = this->face().rgb();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            barPixels += image.pixel(x, y) == kBar.rgb();
            if (x >= 40)
                EXPECT_EQ(image.pixel(x, y), face) << x << "," << y;
            else
                textPixels += image.pixel(x, y) != face;
        }
    }
    EXPECT_EQ(barPixels, 0);
    EXPECT_GT(textPixels, 0) << "labels drawn in the label area at the left";
}

TEST_F(HistogramTest, RingWrapsAfterCapacityValuesOverwritingTheOldest)
{
    const int capacity = m_histogram.capacity();
    // The control is 137 bars wide. With a larger ring, the visible bars reach back no further
    // than value capacity - 134, so none of them needs an overwritten slot.
    ASSERT_GT(capacity, kWidth / 3) << "the ring covers more than the visible bars";
    // Values 1..capacity follow a pattern; the two after them overwrite slots 1 and 2.
    auto pattern = [](int i) { return (i % 9) * 300.0; };
    for (int i = 1; i <= capacity; ++i)
        m_histogram.AddValue(pattern(i));
    m_histogram.AddValue(2800.0);
    m_histogram.AddValue(2800.0);

    const std::vector<int> bars = barsFromRight(render(m_histogram), kBar, kWidth / 3);
    ASSERT_EQ(bars.size(), std::size_t(kWidth / 3));
    EXPECT_EQ(bars[0], kUsable);
    EXPECT_EQ(bars[1], kUsable);
    for (std::size_t k = 2; k < bars.size(); ++k) {
        // Altogether capacity + 2 values were added, so bar 2 shows value number capacity, bar 3
        // the one before it, and so on. Going from bar 1 to bar 2 crosses the ring's wrap.
        const int i = capacity + 2 - int(k);
        EXPECT_EQ(bars[k], int(kUsable * pattern(i) / 2800.0)) << "bar " << k << " shows value " << i;
    }
}

// The VOX level shows as a dotted line in the gaps: no bar loses a pixel to it.
TEST_F(HistogramTest, TheMarkIsDrawnInTheGapsAtTheHeightItsValueReaches)
{
    const QColor mark(204, 0, 0);
    m_histogram.SetMarkColor(mark);
    m_histogram.SetMarkLevel(1400.0);
    const int row = m_histogram.markRow();
    // Half scale is 55 pixels, which gives row 112 - 55 = 57. That is the top pixel of a bar with
    // the same value, so a bar that just reaches the level touches the line.
    EXPECT_EQ(row, kHeight - kUsable * 1400 / 2800);
    for (int i = 0; i < 5; ++i)
        m_histogram.AddValue(2800.0);
    const QImage image = render(m_histogram);
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        const int bar = kWidth - 2 - 3 * k;
        // A mark pixel inside the bar would end the measured run at 54, just below row 57.
        EXPECT_EQ(measureColumn(image, bar, kBar).barHeight, kUsable) << "the bar is whole";
        EXPECT_EQ(measureColumn(image, bar + 1, kBar).barHeight, kUsable);
        EXPECT_EQ(image.pixelColor(bar - 1, row), mark) << "the gap beside it";
        EXPECT_EQ(image.pixelColor(bar - 1, row - 1), face());
    }
    // Column 408 % 3 = 0 is the leftmost gap, far from the five bars, so the mark does not depend
    // on bars being there.
    EXPECT_EQ(image.pixelColor((kWidth - 3) % 3, row), mark) << "across the whole plot";

    // A level of zero means no mark, and markRow reports that as -1. The old row is kept in the
    // local variable to check that its pixel is background again.
    m_histogram.SetMarkLevel(0.0);
    EXPECT_EQ(m_histogram.markRow(), -1);
    EXPECT_EQ(render(m_histogram).pixelColor(kWidth - 3, row), face()) << "taken away at once";
}

} // namespace
