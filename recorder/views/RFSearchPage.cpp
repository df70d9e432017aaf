#include "recorder/views/RFSearchPage.h"

#include <QShowEvent>

CRFSearchPage::CRFSearchPage(QWidget* parent)
    : CRFListPage(false, parent)
{
    setObjectName(QStringLiteral("searchPage"));
}

void CRFSearchPage::showEvent(QShowEvent* event)
{
    makeList();
    CRFListPage::showEvent(event);
}
