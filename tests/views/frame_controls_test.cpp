/*
 * Shows a header, a list box and a splitter in real windows and judges them by what reaches the
 * screen or the mouse. The header test sorts each pixel of a section by position into arrow, text
 * or plain band, then applies the colour helpers to it. The list box is judged by one pixel and
 * its palette, the splitter by its cursor and by pane sizes before and after a drag. Each test
 * waits for its window to be exposed before it grabs pixels or sends events.
 */
#include "recorder/views/NSHeaderCtrl.h"
#include "recorder/views/NSListBox.h"
#include "recorder/views/SplitterWndEx.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QTableWidget>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// isBandWhiteMix repeats these three channels as plain numbers, so both must change together.
const QColor kHeaderBlue(44, 90, 160);

bool isBlue(QRgb pixel)
{
    return QColor(pixel) == kHeaderBlue;
}

// A mix of the band's blue and white, as the edges of smoothed white text are.
bool isBandWhiteMix(QRgb pixel)
{
    // The share of white is read from red, which has the widest span. Red 150 gives t = 106 / 211,
    // about 0.50, so green should be near 173 and blue near 208.
    const double t = (qRed(pixel) - 44) / double(255 - 44);
    return t >= -0.05 && t <= 1.05 && std::abs(qGreen(pixel) - (90 + t * (255 - 90))) < 14
        && std::abs(qBlue(pixel) - (160 + t * (255 - 160))) < 14;
}

// Pixels drawn by white text: clearly lighter than the band, even where smoothed.
bool isLight(QRgb pixel)
{
    // Blue is not tested because the band's own blue, 160, would already pass a limit of 150.
    return qRed(pixel) > 150 && qGreen(pixel) > 150;
}

// The sorted column shows a white arrow at its right end; nothing else is drawn on the band.
TEST(NSHeaderCtrlTest, DrawsWhiteLeftAlignedTextsAndTheSortArrowOnTheBandAndNothingElse)
{
    QTableWidget table(3, 3);
    table.setHorizontalHeaderLabels({ QStringLiteral("Start"), QStringLiteral("W"), QStringLiteral("Memo") });
    auto* header = new CNSHeaderCtrl(Qt::Horizontal, &table);
    table.setHorizontalHeader(header);
    // Taller than one line of text, so that there are rows below the text where the plain band can
    // be checked.
    header->setMinimumHeight(40);
    header->setSortIndicatorShown(true);
    header->setSortIndicator(0, Qt::AscendingOrder);
    // The pixel loop below uses the same 120 as the section width.
    for (int column = 0; column < 3; ++column)
        table.setColumnWidth(column, 120);
    table.resize(500, 200);
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));

    const QImage picture = header->viewport()->grab().toImage();
    ASSERT_GE(picture.height(), 40);
    const int textHeight = header->fontMetrics().height();
    for (int column = 0; column < 3; ++column) {
        SCOPED_TRACE(column);
        const int left = header->sectionViewportPosition(column);
        int lightAtLeft = 0;
        int lightAtRight = 0;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = left; x < left + 120 && x < picture.width(); ++x) {
                const QRgb pixel = picture.pixel(x, y);
                // For a section starting at 120, text may lie in x 120 to 169 and the arrow in 220
                // to 239, both only in the top rows.
                const bool inText = y < textHeight + 1 && x < left + 50;
                const bool inArrow = y < textHeight + 1 && x >= left + 120 - 20;
                if (inArrow && isLight(pixel)) {
                    ++lightAtRight;
                } else if (inArrow) {
                    ASSERT_TRUE(isBandWhiteMix(pixel)) << x << "," << y;
                } else if (!inText) {
                    // Below the text, right of it, dividers: all the band's colour.
                    ASSERT_TRUE(isBlue(pixel)) << x << "," << y;
                } else if (isLight(pixel)) {
                    ++lightAtLeft;
                } else {
                    // Text is white on the band: smoothing mixes the two, nothing else.
                    ASSERT_TRUE(isBandWhiteMix(pixel)) << x << "," << y;
                }
            }
        }
        // A section left entirely blue would pass every check in the loop, so this proves that
        // text was drawn.
        EXPECT_GT(lightAtLeft, 5);
        if (column == 0)
            EXPECT_GT(lightAtRight, 5) << "the sorted column's arrow";
        else
            EXPECT_EQ(lightAtRight, 0) << "no arrow on a column not sorted by";
    }
}

TEST(NSListBoxTest, GroundIsWhiteWhateverThePanel)
{
    QWidget panel;
    QPalette dark = panel.palette();
    // Both roles are dark, so a white ground cannot have come from the panel.
    dark.setColor(QPalette::Window, QColor(20, 30, 40));
    dark.setColor(QPalette::Base, QColor(20, 30, 40));
    panel.setPalette(dark);
    auto* list = new CNSListBox(&panel);
    list->addItem(QStringLiteral("welcome.wav"));
    list->setGeometry(10, 10, 200, 120);
    panel.resize(240, 160);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));

    const QImage picture = list->viewport()->grab().toImage();
    // Near the bottom right corner, well away from the single item at the top.
    EXPECT_EQ(QColor(picture.pixel(picture.width() - 5, picture.height() - 5)), QColor(Qt::white));
    // Only the ground is fixed; the text colour still follows the panel.
    EXPECT_EQ(list->palette().color(QPalette::Text), dark.color(QPalette::Text));
}

TEST(SplitterWndExTest, BarsCannotBeDraggedAndShowNoSizingCursor)
{
    for (Qt::Orientation orientation : { Qt::Vertical, Qt::Horizontal }) {
        SCOPED_TRACE(orientation);
        CSplitterWndEx splitter(orientation);
        splitter.addWidget(new QLabel(QStringLiteral("top")));
        splitter.addWidget(new QLabel(QStringLiteral("bottom")));
        splitter.resize(400, 400);
        splitter.setSizes({ 150, 250 });
        splitter.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&splitter));
        EXPECT_TRUE(splitter.isLocked());

        // Read back rather than compared with 150 and 250, because the bar itself takes part of
        // the 400 pixels.
        const QList<int> before = splitter.sizes();
        QSplitterHandle* handle = splitter.handle(1);
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(handle->cursor().shape(), Qt::ArrowCursor);

        const QPoint from = handle->rect().center();
        // Moves along both axes, so the same drag would shift a bar of either orientation.
        const QPoint to = from + QPoint(60, 60);
        QMouseEvent press(
            QEvent::MouseButtonPress, from, handle->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(handle, &press);
        QMouseEvent move(QEvent::MouseMove, to, handle->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(handle, &move);
        QMouseEvent release(
            QEvent::MouseButtonRelease, to, handle->mapToGlobal(to), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(handle, &release);
        EXPECT_EQ(splitter.sizes(), before);

        // QSplitter gives its handles a new sizing cursor when it is turned, so the arrow must
        // survive that too.
        splitter.setOrientation(orientation == Qt::Vertical ? Qt::Horizontal : Qt::Vertical);
        EXPECT_EQ(splitter.handle(1)->cursor().shape(), Qt::ArrowCursor);
    }
}

} // namespace
