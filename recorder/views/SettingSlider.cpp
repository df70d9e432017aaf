#include "recorder/views/SettingSlider.h"

#include <QMouseEvent>

SettingSlider::SettingSlider(QWidget* parent)
    : QSlider(Qt::Horizontal, parent)
{
}

void SettingSlider::mousePressEvent(QMouseEvent* event)
{
    m_pressed = event->button() == Qt::LeftButton && isEnabled();
    QSlider::mousePressEvent(event);
}

void SettingSlider::mouseReleaseEvent(QMouseEvent* event)
{
    // A press on the thumb holds the slider down; letting it go says so by itself.
    const bool thumbHeld = isSliderDown();
    QSlider::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !m_pressed)
        return;
    m_pressed = false;
    if (!thumbHeld)
        emit sliderReleased();
}
