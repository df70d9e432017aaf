#pragma once

#include <QPixmap>
#include <QSlider>

#include <cstdint>
#include <utility>
#include <vector>

// A horizontal slider whose channel and thumb are drawn over a copy of its parent's
// background. The operator picks a position by dragging the thumb, clicking the channel
// (the thumb jumps there and can be dragged on) or with the arrow, page, Home and End
// keys; thumbMoved follows the choice and thumbReleased ends it.
//
// Threads: GUI thread only.
class CMySliderControl : public QSlider {
    Q_OBJECT
public:
    explicit CMySliderControl(QWidget* parent = nullptr);
    ~CMySliderControl() override;

    // The operator is choosing a position (mouse down or a key held): nothing else
    // should move the thumb now.
    bool isHeld() const { return isSliderDown() || m_keyMoved; }

    // Stretches of the recording marked on the channel (the paused ones), as (from, to) in
    // milliseconds; the slider's values are seconds.
    void setMarkedSpans(std::vector<std::pair<std::int64_t, std::int64_t>> spans);
    const std::vector<std::pair<std::int64_t, std::int64_t>>& markedSpans() const { return m_spans; }

signals:
    // The operator moved the thumb to value and has not let go yet.
    void thumbMoved(int value);
    // The left mouse button was let go over or after a press on the slider, or a key
    // that moved the thumb was let go.
    void thumbReleased(int value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The value at a point of the channel.
    int valueAt(const QPoint& point) const;

    QPixmap m_background; // the parent's pixels beneath, captured on first paint
    std::vector<std::pair<std::int64_t, std::int64_t>> m_spans;
    bool m_pressed = false;
    bool m_keyMoved = false;
};
