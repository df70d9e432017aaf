#include "recorder/views/ParentBackground.h"

#include <QPainter>
#include <QWidget>

namespace views {

QPixmap captureParentBackground(const QWidget& child)
{
    const qreal ratio = child.devicePixelRatioF();
    QPixmap copy(child.size() * ratio);
    copy.setDevicePixelRatio(ratio);
    copy.fill(Qt::transparent);
    QWidget* parent = child.parentWidget();
    if (parent == nullptr)
        return copy;
    // Without DrawChildren the parent paints only itself: no recursion into this child.
    parent->render(&copy, QPoint(), QRegion(child.geometry()), QWidget::DrawWindowBackground);
    return copy;
}

} // namespace views
