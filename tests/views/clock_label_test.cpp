#include "recorder/views/ClockLabel.h"

#include "support/EventLoop.h"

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

class CountingPanel : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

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

TEST(ClockLabelTest, ItsRepaintEachSecondPaintsNothingBehindIt)
{
    for (const bool clock : { false, true }) {
        SCOPED_TRACE(clock ? "clock label" : "plain label");
        CountingPanel panel;
        panel.resize(300, 40);
        QLabel* label = clock ? new ClockLabel(&panel) : new QLabel(&panel);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label->setGeometry(10, 8, 220, 24);
        label->setText(QStringLiteral("2027-01-03 12:19:56"));
        panel.show();
        ASSERT_TRUE(testsupport::pumpUntil([&] { return panel.paints > 0; }));
        const int before = panel.paints;
        label->setText(QStringLiteral("2027-01-03 12:19:57"));
        label->repaint();
        // A plain label shows the panel through itself: the panel paints beneath each new text.
        EXPECT_EQ(panel.paints > before, !clock);
    }
}
