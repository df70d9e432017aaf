#include "recorder/views/ClockLabel.h"

#include "support/EventLoop.h"

#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QPixmap>

#include <gtest/gtest.h>

#include <vector>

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

// One label's pixels after each text in turn, as a window shows a clock going on.
template <typename Label> std::vector<QImage> drawnInTurn(const std::vector<QString>& texts)
{
    Label label;
    label.setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label.setAutoFillBackground(true);
    label.resize(220, 24);
    std::vector<QImage> images;
    for (const QString& text : texts) {
        label.setText(text);
        images.push_back(label.grab().toImage());
    }
    return images;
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

TEST(ClockLabelTest, GoingOnItShowsEachTextAsAPlainLabelDoes)
{
    // The seconds change under a kept lead; a new minute and a new date change the lead; the
    // text becomes a short one and one the font lacks and back; the colours change.
    const std::vector<QString> texts { QStringLiteral("2027-01-03 12:19:58"), QStringLiteral("2027-01-03 12:19:59"),
        QStringLiteral("2027-01-03 12:20:00"), QStringLiteral("2027-01-03 12:20:01"),
        QStringLiteral("2027-01-04 00:00:00"), QStringLiteral("2027-01-04 00:00:00"), QStringLiteral("-"),
        QStringLiteral("2027-01-04 00:00:01"), QString::fromUtf8("2027-01-04 系统"),
        QStringLiteral("2027-01-04 00:00:02") };
    const std::vector<QImage> plain = drawnInTurn<QLabel>(texts);
    const std::vector<QImage> clock = drawnInTurn<ClockLabel>(texts);
    ASSERT_EQ(clock.size(), plain.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i].toStdString());
        ASSERT_FALSE(plain[i].isNull());
        EXPECT_EQ(clock[i], plain[i]);
    }

    ClockLabel label;
    label.setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label.setAutoFillBackground(true);
    label.resize(220, 24);
    label.setText(QStringLiteral("2027-01-03 12:19:58"));
    static_cast<void>(label.grab());
    QPalette colours = label.palette();
    colours.setColor(QPalette::Window, Qt::darkBlue);
    colours.setColor(QPalette::WindowText, Qt::yellow);
    label.setPalette(colours);
    label.setText(QStringLiteral("2027-01-03 12:19:59"));
    QLabel reference;
    reference.setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    reference.setAutoFillBackground(true);
    reference.resize(220, 24);
    reference.setPalette(colours);
    reference.setText(QStringLiteral("2027-01-03 12:19:59"));
    EXPECT_EQ(label.grab().toImage(), reference.grab().toImage());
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
