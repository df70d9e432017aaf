#include "recorder/views/SplitterWndEx.h"

#include <QEvent>
#include <QMouseEvent>

namespace {

// A bar that takes presses and moves as a plain widget does: it ignores them.
class LockedHandle final : public QSplitterHandle {
public:
    LockedHandle(Qt::Orientation orientation, QSplitter* parent)
        : QSplitterHandle(orientation, parent)
    {
        setCursor(Qt::ArrowCursor);
    }

protected:
    // The handle's own mouse handling is what moves the rows: skipping it locks them.
    void mousePressEvent(QMouseEvent* event) override
    {
        QWidget::mousePressEvent(event); // NOLINT(bugprone-parent-virtual-call): the lock
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        QWidget::mouseMoveEvent(event); // NOLINT(bugprone-parent-virtual-call): the lock
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        QWidget::mouseReleaseEvent(event); // NOLINT(bugprone-parent-virtual-call): the lock
    }

    bool event(QEvent* event) override
    {
        // A change of orientation gives the bar its sizing cursor back.
        if (event->type() == QEvent::CursorChange && cursor().shape() != Qt::ArrowCursor)
            setCursor(Qt::ArrowCursor);
        // Hovering shows no sizing cursor either.
        if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave)
            return QWidget::event(event); // NOLINT(bugprone-parent-virtual-call): the lock
        return QSplitterHandle::event(event);
    }
};

} // namespace

CSplitterWndEx::CSplitterWndEx(Qt::Orientation orientation, QWidget* parent)
    : QSplitter(orientation, parent)
{
}

QSplitterHandle* CSplitterWndEx::createHandle()
{
    return new LockedHandle(orientation(), this);
}
