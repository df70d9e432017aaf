#pragma once

#include <QSlider>

// A settings dialog's horizontal slider: letting the mouse go after a click on its track says
// sliderReleased() as letting go of the thumb does, so a click that moves the slider is taken
// like a drag. Keys still move it alone.
//
// Threads: GUI thread only.
class SettingSlider : public QSlider {
    Q_OBJECT
public:
    explicit SettingSlider(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_pressed = false;
};
