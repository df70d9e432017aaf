#include "recorder/views/NSListCtrl.h"

#include "platform/widgets/DialogUnits.h"
#include "recorder/views/NSHeaderCtrl.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QStyle>
#include <QToolTip>

#include <algorithm>

CNSListCtrl::CNSListCtrl(QWidget* parent)
    : QTableView(parent)
{
    // The column widths were made for the dialog font, not the desktop's.
    platform::DialogUnits::applyDialogFont(*this);
    setHorizontalHeader(new CNSHeaderCtrl(Qt::Horizontal, this));
    setShowGrid(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Tab goes on to the next control (the playback bar), not to the next cell.
    setTabKeyNavigation(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setSortingEnabled(false);
    setAlternatingRowColors(false);
    setIconSize(QSize(16, 16));
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(std::max(20, fontMetrics().height() + 4));

    QHeaderView* header = horizontalHeader();
    header->setSectionsMovable(true);
    header->setSectionResizeMode(QHeaderView::Interactive);
    // No empty strip right of the last column: it takes the room left.
    header->setStretchLastSection(true);
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Dragging stops at the limit; anything else that narrows a column is undone below.
    header->setMinimumSectionSize(kMinColumnWidth);
    connect(header, &QHeaderView::sectionResized, this, &CNSListCtrl::refuseNarrowColumn);
    // Only a double-click on a row counts; Qt reports none for empty space.
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            emit rowActivated(index.row());
    });
}

void CNSListCtrl::keyPressEvent(QKeyEvent* event)
{
    const bool activate = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter
        || (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier);
    const QModelIndex current = currentIndex();
    if (!activate || !current.isValid()) {
        // Ctrl+Space still adds or removes the current row, as in any list.
        QTableView::keyPressEvent(event);
        return;
    }
    // The row played is the row chosen.
    if (!selectionModel()->isRowSelected(current.row(), current.parent()))
        selectionModel()->select(current, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    event->accept();
    emit rowActivated(current.row());
}

bool CNSListCtrl::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        // A tooltip only for a text the cell cuts: a text shown whole needs none.
        const auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        const QString text = index.data(Qt::DisplayRole).toString();
        const int room
            = visualRect(index).width() - 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1);
        if (!index.isValid() || text.isEmpty() || fontMetrics().horizontalAdvance(text) <= room) {
            QToolTip::hideText();
            event->accept();
            return true;
        }
    }
    return QTableView::viewportEvent(event);
}

void CNSListCtrl::refuseNarrowColumn(int logicalIndex, int oldSize, int newSize)
{
    QHeaderView* header = horizontalHeader();
    if (newSize >= kMinColumnWidth || header->isSectionHidden(logicalIndex))
        return;
    header->resizeSection(logicalIndex, std::max(oldSize, kMinColumnWidth));
}
