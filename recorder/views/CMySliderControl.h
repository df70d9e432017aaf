#pragma once

#include <QPixmap>
#include <QSlider>

// A horizontal slider whose channel and thumb are drawn over a copy of its parent's
// background, and which reports the position when the mouse is let go, whatever the
// press did (dragged the thumb or clicked the channel).
//
// Threads: GUI thread only.
class CMySliderControl : public QSlider {
    Q_OBJECT
public:
    explicit CMySliderControl(QWidget* parent = nullptr);
    ~CMySliderControl() override;

signals:
    // The left mouse button was let go over or after a press on the slider.
    void thumbReleased(int value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPixmap m_background; // the parent's pixels beneath, captured on first paint
    bool m_pressed = false;
};
