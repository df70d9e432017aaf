/*
 * Keeps incoming values in a fixed ring and paints them as a row of bars, walking back in time
 * from the newest slot. AddValue overwrites the oldest slot and repaints; paintEvent then reads
 * ring, scale, labels and mark afresh. Layout setters go through layoutChanged, which also asks
 * for a full erase. If the ring could not be allocated, m_valid stays false, and painting and
 * those setters do nothing.
 */
#include "levelmeter/NSStaticHistogram.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <new>

namespace {

// Without any screen (no display at all) the ring still needs a width to cover.
constexpr int kFallbackScreenWidth = 1920;

int primaryScreenWidth()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int width = screen ? screen->geometry().width() : kFallbackScreenWidth;
    // At least 1, so the ring has a slot 0 to start from.
    return std::max(1, width);
}

} // namespace

CNSStaticHistogram::CNSStaticHistogram(QWidget* parent)
    : QWidget(parent)
    , m_barColor(palette().color(QPalette::Light))
    , m_emptyColor(palette().color(QPalette::Button))
{
    try {
        m_capacity = primaryScreenWidth();
        m_history.assign(static_cast<std::size_t>(m_capacity), 0.0);
        // Set only after the allocation, so a failure leaves it false and the empty ring is not
        // indexed.
        m_valid = true;
    } catch (const std::bad_alloc&) {
        m_history.clear();
        m_capacity = 0;
    }
    // The gaps between bars show the erased background.
    QPalette background = palette();
    background.setColor(QPalette::Window, palette().color(QPalette::Button));
    setPalette(background);
    setAutoFillBackground(true);
}

CNSStaticHistogram::~CNSStaticHistogram() = default;

void CNSStaticHistogram::layoutChanged()
{
    // Stays set until the next paintEvent that runs, so an erase asked for while the control is
    // hidden is not lost.
    m_eraseNeeded = true;
    repaint();
}

void CNSStaticHistogram::SetLabelWidth(int pixels)
{
    if (!m_valid)
        return;
    m_labelWidth = std::max(0, pixels);
    layoutChanged();
}

void CNSStaticHistogram::SetLabelCount(int count)
{
    if (!m_valid)
        return;
    m_labelCount = std::clamp(count, 0, kMaxLabels);
    layoutChanged();
}

void CNSStaticHistogram::SetNewestAtLeft(bool newestAtLeft)
{
    if (!m_valid)
        return;
    m_newestAtLeft = newestAtLeft;
    layoutChanged();
}

void CNSStaticHistogram::SetFullScale(double value)
{
    if (!m_valid)
        return;
    m_fullScale = value;
    layoutChanged();
}

void CNSStaticHistogram::SetBarColor(const QColor& color)
{
    m_barColor = color;
}

void CNSStaticHistogram::SetLabelText(int index, const QString& text)
{
    if (index < 0 || index >= kMaxLabels)
        return;
    m_labels[static_cast<std::size_t>(index)] = text;
}

void CNSStaticHistogram::AddValue(double value)
{
    if (!m_valid)
        return;
    // Wraps at the end: with 1920 slots, 1919 is followed by 0.
    m_newestIndex = m_newestIndex + 1 == m_capacity ? 0 : m_newestIndex + 1;
    m_history[static_cast<std::size_t>(m_newestIndex)] = value;
    repaint();
}

void CNSStaticHistogram::SetMarkLevel(double value)
{
    if (!m_valid)
        return;
    m_markLevel = value;
    layoutChanged();
}

void CNSStaticHistogram::SetMarkColor(const QColor& color)
{
    m_markColor = color;
}

int CNSStaticHistogram::markRow() const
{
    if (!m_valid || !(m_markLevel > 0.0) || m_fullScale == 0.0 || height() < 1)
        return -1;
    // The top row of a bar that just reaches the level.
    const int usable = std::max(0, height() - 2);
    // With height 102, full scale 2800 and mark 500 the bar is 17 pixels and the row 85. A mark
    // too small for one pixel would land below the control, so it is held at the bottom row.
    return std::min(height() - barHeight(m_markLevel, usable), height() - 1);
}

int CNSStaticHistogram::barHeight(double value, int usableHeight) const
{
    // Callers rule out a full scale of 0 before this division.
    const double scaled = usableHeight * value / m_fullScale;
    // Negative and NaN give no bar; the cap keeps huge values (and infinity) at full height.
    if (!(scaled > 0.0))
        return 0;
    // Compared as double before the cast, since converting a value outside the range of int is
    // undefined.
    if (scaled >= usableHeight)
        return usableHeight;
    return static_cast<int>(scaled);
}

void CNSStaticHistogram::paintEvent(QPaintEvent* /*event*/)
{
    if (!m_valid)
        return;
    QPainter painter(this);
    const QColor face = palette().color(QPalette::Button);

    int left = 0;
    int right = width();
    const int top = 0;
    const int bottom = height();

    if (m_eraseNeeded) {
        m_eraseNeeded = false;
        // Has to come before labels and bars, as it covers the whole control.
        painter.fillRect(rect(), face);
    }

    const int labelWidth = std::min(m_labelWidth, right - left);
    const QRect labelArea = m_labelsOnLeft ? QRect(left, top, labelWidth, bottom - top)
                                           : QRect(right - labelWidth, top, labelWidth, bottom - top);
    painter.fillRect(labelArea, face);

    if (m_labelCount > 0) {
        painter.setPen(palette().color(QPalette::ButtonText));
        painter.setFont(font());
        // Whole pixels only: 3 labels in 100 rows get 33 each and the last row stays free.
        const int band = (bottom - top) / m_labelCount;
        for (int i = 0; i < m_labelCount; ++i) {
            const QRect bandRect(labelArea.left(), top + i * band, labelArea.width(), band);
            // Word-broken text starts at the top of its band, centred across it.
            painter.drawText(
                bandRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, m_labels[static_cast<std::size_t>(i)]);
        }
    }

    if (m_fullScale == 0.0)
        return;

    if (m_labelsOnLeft)
        left += labelWidth;
    else
        right -= labelWidth;
    if (right - left < 2)
        return;

    // Two rows stay free above a full bar: height 102 gives at most 100.
    const int usable = std::max(0, bottom - top - 2);
    const int step = m_newestAtLeft ? 3 : -3;
    const int mark = markRow();
    int x = m_newestAtLeft ? left : right - 2;
    int slot = m_newestIndex;
    // In an area 10 pixels wide the bars start at 0, 3 and 6 from the left, or at 8, 5 and 2 from
    // the right. Slots not yet filled hold 0 and show as empty columns.
    for (;;) {
        const int bar = barHeight(m_history[static_cast<std::size_t>(slot)], usable);
        // This fill and the bar's together cover the full column, so nothing of a taller earlier
        // bar remains.
        painter.fillRect(QRect(x, top, 2, bottom - bar - top), m_emptyColor);
        if (bar > 0)
            painter.fillRect(QRect(x, bottom - bar, 2, bar), m_barColor);
        // The gap beside the bar, towards the older side's neighbour.
        const int gap = m_newestAtLeft ? x + 2 : x - 1;
        // The outermost gap can fall outside the bar area, for instance on the label strip, and is
        // skipped.
        if (mark >= 0 && gap >= left && gap < right)
            painter.fillRect(QRect(gap, mark, 1, 1), m_markColor);
        x += step;
        // Values would repeat only if the control held more bars than the ring has slots.
        slot = slot == 0 ? m_capacity - 1 : slot - 1;
        if (m_newestAtLeft ? x > right - 3 : x < left)
            break;
    }
}
