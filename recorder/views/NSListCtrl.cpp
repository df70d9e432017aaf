#include "recorder/views/NSListCtrl.h"

#include "recorder/views/DialogUnits.h"
#include "recorder/views/NSHeaderCtrl.h"

#include <QHeaderView>

#include <algorithm>

CNSListCtrl::CNSListCtrl(QWidget* parent)
    : QTableView(parent)
{
    // The column widths were made for the dialog font, not the desktop's.
    DialogUnits::applyDialogFont(*this);
    setHorizontalHeader(new CNSHeaderCtrl(Qt::Horizontal, this));
    setShowGrid(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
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
    header->setStretchLastSection(false);
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Dragging stops at the limit; anything else that narrows a column is undone below.
    header->setMinimumSectionSize(kMinColumnWidth);
    connect(header, &QHeaderView::sectionResized, this, &CNSListCtrl::refuseNarrowColumn);
}

void CNSListCtrl::refuseNarrowColumn(int logicalIndex, int oldSize, int newSize)
{
    QHeaderView* header = horizontalHeader();
    if (newSize >= kMinColumnWidth || header->isSectionHidden(logicalIndex))
        return;
    header->resizeSection(logicalIndex, std::max(oldSize, kMinColumnWidth));
}
