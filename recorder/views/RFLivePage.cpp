#include "recorder/views/RFLivePage.h"

CRFLivePage::CRFLivePage(QWidget* parent)
    : CRFListPage(true, parent)
{
    setObjectName(QStringLiteral("livePage"));
    makeList();
}
