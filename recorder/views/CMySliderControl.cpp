/*
 * Paints a slider in layers over a cached copy of the parent's background and turns mouse and key
 * input into one pair of signals. A choice sends thumbMoved while it changes and thumbReleased
 * when it ends, whether it came from a drag, a click on the channel or a key. Two flags carry a
 * choice from its press to its release. Painting and valueAt use the same groove and thumb
 * geometry, so a marked time and a click on it agree.
 */
#include "recorder/views/CMySliderControl.h"

#include "recorder/views/ParentBackground.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionSlider>

#include <algorithm>

CMySliderControl::CMySliderControl(QWidget* parent)
    : QSlider(Qt::Horizontal, parent)
{
    // Every pixel is painted from the copy first, so nothing beneath needs repainting.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Covers drags only: Qt emits sliderMoved just while the slider is held down, so clicks on the
    // channel and keys emit thumbMoved themselves.
    connect(this, &QSlider::sliderMoved, this, &CMySliderControl::thumbMoved);
}

CMySliderControl::~CMySliderControl() = default;

void CMySliderControl::paintEvent(QPaintEvent*)
{
    if (m_background.isNull())
        m_background = views::captureParentBackground(*this);
    QPainter p(this);
    p.drawPixmap(0, 0, m_background);
    QStyleOptionSlider option;
    initStyleOption(&option);
    // The thumb is left out here and drawn last, so that the marked spans lie between the two.
    option.subControls = QStyle::SC_SliderGroove;
    if (tickPosition() != NoTicks)
        option.subControls |= QStyle::SC_SliderTickmarks;
    style()->drawComplexControl(QStyle::CC_Slider, &option, &p, this);
    if (!m_spans.empty() && maximum() > minimum()) {
        // Over the channel, beneath the thumb: where the recording was paused.
        const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
        const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
        const int span = std::max(groove.width() - handle.width(), 1);
        // Widened before the multiplication, so a large range in seconds cannot overflow an int.
        const std::int64_t lowest = std::int64_t(minimum()) * 1000;
        const std::int64_t highest = std::int64_t(maximum()) * 1000;
        // The thumb's centre for a time, clamped to the range. With a range of 0 to 100 s, a
        // groove 210 wide at 0 and a thumb of 10, 25000 ms gives 5 + 0.25 * 200 = 55.
        const auto xOf = [&](std::int64_t ms) {
            const double at = double(std::clamp(ms, lowest, highest) - lowest) / double(highest - lowest);
            return groove.x() + handle.width() / 2 + int(at * span);
        };
        const int height = std::max(4, groove.height() / 2);
        for (const auto& [from, to] : m_spans) {
            const int left = xOf(from);
            // A pause too short to show still gets 2 pixels.
            const int right = std::max(xOf(to), left + 2);
            p.fillRect(QRect(left, groove.center().y() - height / 2, right - left, height), QColor(230, 140, 20));
        }
    }
    option.subControls = QStyle::SC_SliderHandle;
    style()->drawComplexControl(QStyle::CC_Slider, &option, &p, this);
}

void CMySliderControl::setMarkedSpans(std::vector<std::pair<std::int64_t, std::int64_t>> spans)
{
    if (spans == m_spans)
        return;
    m_spans = std::move(spans);
    update();
}

// The inverse of the mapping in paintEvent: half the thumb is taken off so that its centre lands
// on the pointer. With the numbers there, a click at 55 gives 50 of 200, which is value 25. Points
// beyond the ends give the minimum or maximum.
int CMySliderControl::valueAt(const QPoint& point) const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    const int span = groove.width() - handle.width();
    const int x = point.x() - groove.x() - handle.width() / 2;
    return QStyle::sliderValueFromPosition(minimum(), maximum(), x, std::max(span, 1), option.upsideDown);
}

void CMySliderControl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && isEnabled()) {
        m_pressed = true;
        QStyleOptionSlider option;
        initStyleOption(&option);
        const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
        const QPoint at = event->position().toPoint();
        if (!handle.contains(at)) {
            // A click on the channel means "here", not a page step; the thumb is then
            // under the pointer, so the press below goes on as a drag of it.
            setSliderPosition(valueAt(at));
            emit thumbMoved(sliderPosition());
        }
    }
    QSlider::mousePressEvent(event);
}

void CMySliderControl::mouseReleaseEvent(QMouseEvent* event)
{
    // The base class goes first, so value() is read after it has handled the release. A release
    // without a left press seen here emits nothing.
    QSlider::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && m_pressed) {
        m_pressed = false;
        emit thumbReleased(value());
    }
}

void CMySliderControl::keyPressEvent(QKeyEvent* event)
{
    // A key that changes nothing, such as an arrow at the end of the range, starts no choice and
    // so brings no thumbReleased.
    const int before = value();
    QSlider::keyPressEvent(event);
    if (value() != before) {
        m_keyMoved = true;
        emit thumbMoved(value());
    }
}

void CMySliderControl::keyReleaseEvent(QKeyEvent* event)
{
    QSlider::keyReleaseEvent(event);
    // A held key repeats: the choice ends when it is let go for good.
    if (m_keyMoved && !event->isAutoRepeat()) {
        // Cleared before the signal, so that a slot asking isHeld() no longer finds the key
        // holding the thumb.
        m_keyMoved = false;
        emit thumbReleased(value());
    }
}

void CMySliderControl::moveEvent(QMoveEvent* event)
{
    // The copy belongs to the old place.
    m_background = QPixmap();
    QSlider::moveEvent(event);
}

void CMySliderControl::resizeEvent(QResizeEvent* event)
{
    m_background = QPixmap();
    QSlider::resizeEvent(event);
}
