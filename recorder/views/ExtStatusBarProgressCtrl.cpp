/*
 * Steps a progress bar round its range, either by a direct call or by a posted event, and builds
 * its look from a style sheet. The smoothness and both colours are kept as fields, and a change to
 * them goes through restyle, which writes the whole sheet again.
 */
#include "recorder/views/ExtStatusBarProgressCtrl.h"

CExtStatusBarProgressCtrl::CExtStatusBarProgressCtrl(QWidget* parent)
    : QProgressBar(parent)
{
    setTextVisible(false);
    restyle();
}

void CExtStatusBarProgressCtrl::stepIt()
{
    // The sum is taken in 64 bits so that it cannot overflow before it is compared. With a range
    // of 0 to 100 and a step of 10, 90 goes to 100, and the next step goes back to 0. A negative
    // step wraps from the minimum to the maximum.
    const qint64 next = qint64(value()) + m_step;
    if (next > maximum())
        setValue(minimum());
    else if (next < minimum())
        setValue(maximum());
    else
        setValue(int(next));
}

void CExtStatusBarProgressCtrl::setSmooth(bool smooth)
{
    m_smooth = smooth;
    restyle();
}

void CExtStatusBarProgressCtrl::setBarColor(const QColor& color)
{
    // A style sheet is parsed and the bar polished anew each time: the disk report sets the
    // same colours every few seconds.
    if (color == m_bar)
        return;
    m_bar = color;
    restyle();
}

void CExtStatusBarProgressCtrl::setBackgroundColor(const QColor& color)
{
    if (color == m_background)
        return;
    m_background = color;
    restyle();
}

bool CExtStatusBarProgressCtrl::event(QEvent* event)
{
    if (event->type() == kStepEvent) {
        stepIt();
        return true;
    }
    return QProgressBar::event(event);
}

void CExtStatusBarProgressCtrl::restyle()
{
    // A sunken one-pixel edge, as a bar with a static edge has.
    QString sheet = QStringLiteral("QProgressBar { border: 1px solid palette(mid); border-right-color: palette(light);"
                                   " border-bottom-color: palette(light); background: %1; }")
                        .arg(m_background.isValid() ? m_background.name() : QStringLiteral("palette(window)"));
    // A colour that was not set is invalid, and the palette's own colour stands in for it.
    const QString bar = m_bar.isValid() ? m_bar.name() : QStringLiteral("palette(highlight)");
    if (m_smooth)
        sheet += QStringLiteral(" QProgressBar::chunk { background: %1; }").arg(bar);
    else
        sheet += QStringLiteral(" QProgressBar::chunk { background: %1; width: 6px; margin: 1px; }").arg(bar);
    setStyleSheet(sheet);
}
