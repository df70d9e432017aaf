#pragma once

#include <QColor>
#include <QEvent>
#include <QProgressBar>

// A progress bar for a status-bar pane that steps itself when it receives the
// recycling step event, so a worker's step reaches it without a handler of its own.
//
// Threads: GUI thread only (post the step event from elsewhere).
class CExtStatusBarProgressCtrl : public QProgressBar {
    Q_OBJECT
public:
    static constexpr QEvent::Type kStepEvent = QEvent::Type(0x41F);

    explicit CExtStatusBarProgressCtrl(QWidget* parent = nullptr);

    void setStep(int step) { m_step = step; }
    int step() const { return m_step; }
    // Advances by the step; past the end it starts over from the beginning.
    void stepIt();

    // A smooth bar fills evenly; otherwise it fills in blocks.
    void setSmooth(bool smooth);
    void setBarColor(const QColor& color);
    void setBackgroundColor(const QColor& color);
    QColor barColor() const { return m_bar; }

protected:
    bool event(QEvent* event) override;

private:
    void restyle();

    int m_step = 10;
    bool m_smooth = false;
    QColor m_bar;
    QColor m_background;
};
