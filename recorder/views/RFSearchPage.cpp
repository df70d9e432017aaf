#include "recorder/views/RFSearchPage.h"

#include <QShowEvent>

CRFSearchPage::CRFSearchPage(RecordTableModel* model, QWidget* parent)
    : CRFListPage(model, false, parent)
{
    setObjectName(QStringLiteral("searchPage"));
}

void CRFSearchPage::showEvent(QShowEvent* event)
{
    makeList();
    CRFListPage::showEvent(event);
}
