#include "recorder/views/CMySliderControl.h"

#include "recorder/views/ParentBackground.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionSlider>

CMySliderControl::CMySliderControl(QWidget* parent)
    : QSlider(Qt::Horizontal, parent)
{
    // Every pixel is painted from the copy first, so nothing beneath needs repainting.
    setAttribute(Qt::WA_OpaquePaintEvent);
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
    option.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
    if (tickPosition() != NoTicks)
        option.subControls |= QStyle::SC_SliderTickmarks;
    style()->drawComplexControl(QStyle::CC_Slider, &option, &p, this);
}

void CMySliderControl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && isEnabled())
        m_pressed = true;
    QSlider::mousePressEvent(event);
}

void CMySliderControl::mouseReleaseEvent(QMouseEvent* event)
{
    QSlider::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && m_pressed) {
        m_pressed = false;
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
