#include "recorder/views/ClockLabel.h"

#include <QImage>
#include <QLabel>
#include <QPixmap>

#include <gtest/gtest.h>

namespace {

// A label of the clock's shape: one left-aligned line, centred vertically.
template <typename Label> QImage drawn(const QString& text)
{
    Label label;
    label.setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label.setText(text);
    label.setAutoFillBackground(true);
    label.resize(220, 24);
    return label.grab().toImage();
}

} // namespace

TEST(ClockLabelTest, ShowsItsTextPixelForPixelAsAPlainLabelDoes)
{
    // Digits from glyphs looked up once, the template's dash, and a text the font may lack
    // (painted as any label).
    for (const char* text : { "2027-01-03 12:19:56", "1999-12-31 23:59:59", "-", "系统当前时间" }) {
        SCOPED_TRACE(text);
        const QImage plain = drawn<QLabel>(QString::fromUtf8(text));
        const QImage clock = drawn<ClockLabel>(QString::fromUtf8(text));
        ASSERT_FALSE(plain.isNull());
        EXPECT_EQ(clock, plain);
    }
}
