#pragma once

#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>

namespace testsupport {

// The centre of a horizontal slider's thumb: where the operator grabs it.
inline QPoint sliderHandleCentre(QSlider* slider)
{
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = Qt::Horizontal;
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    return slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider).center();
}

} // namespace testsupport
