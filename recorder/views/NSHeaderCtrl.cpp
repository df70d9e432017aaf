#include "recorder/views/NSHeaderCtrl.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

namespace {

constexpr int kMaxTextLength = 259;
constexpr int kArrowMargin = 3;
constexpr int kArrowRoom = 16;

} // namespace

CNSHeaderCtrl::CNSHeaderCtrl(Qt::Orientation orientation, QWidget* parent)
    : QHeaderView(orientation, parent)
{
}

void CNSHeaderCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), kBackground);
    if (!model())
        return;
    painter.setPen(Qt::white);
    painter.setFont(font());
    const bool across = orientation() == Qt::Horizontal;
    for (int visual = 0; visual < count(); ++visual) {
        const int logical = logicalIndex(visual);
        if (isSectionHidden(logical))
            continue;
        const int start = sectionViewportPosition(logical);
        const int size = sectionSize(logical);
        const QRect section
            = across ? QRect(start, 0, size, viewport()->height()) : QRect(0, start, viewport()->width(), size);
        if (!section.intersects(viewport()->rect()))
            continue;
        const QString text
            = model()->headerData(logical, orientation(), Qt::DisplayRole).toString().left(kMaxTextLength);
        QRect textRoom = section;
        if (isSortIndicatorShown() && sortIndicatorSection() == logical && across) {
            // A small triangle, pointing up for ascending, at the section's right end.
            const int side = std::max(6, fontMetrics().height() / 2);
            const QRect box(
                section.right() - side - kArrowMargin, section.top() + (fontMetrics().height() - side) / 2, side, side);
            QPolygon arrow;
            if (sortIndicatorOrder() == Qt::AscendingOrder)
                arrow << QPoint(box.left(), box.bottom()) << QPoint(box.right(), box.bottom())
                      << QPoint(box.center().x(), box.top());
            else
                arrow << QPoint(box.left(), box.top()) << QPoint(box.right(), box.top())
                      << QPoint(box.center().x(), box.bottom());
            painter.setBrush(Qt::white);
            painter.drawPolygon(arrow);
            textRoom.setRight(box.left() - kArrowMargin);
        }
        painter.drawText(textRoom, Qt::AlignLeft | Qt::AlignTop,
            fontMetrics().elidedText(text, Qt::ElideRight, std::max(0, textRoom.width())));
    }
}

bool CNSHeaderCtrl::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip && model()) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const int logical = logicalIndexAt(help->pos());
        const QString text = logical < 0 ? QString() : model()->headerData(logical, orientation()).toString();
        if (!text.isEmpty() && fontMetrics().horizontalAdvance(text) > sectionSize(logical) - kArrowRoom)
            QToolTip::showText(help->globalPos(), text, this);
        else
            QToolTip::hideText();
        return true;
    }
    return QHeaderView::viewportEvent(event);
}
