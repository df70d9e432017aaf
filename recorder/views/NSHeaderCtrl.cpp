#include "recorder/views/NSHeaderCtrl.h"

#include <QPainter>

namespace {

constexpr int kMaxTextLength = 259;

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
        painter.drawText(section, Qt::AlignLeft | Qt::AlignTop, text);
    }
}
