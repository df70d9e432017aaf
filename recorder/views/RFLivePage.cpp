#include "recorder/views/RFLivePage.h"

CRFLivePage::CRFLivePage(RecordTableModel* model, QWidget* parent)
    : CRFListPage(model, true, parent)
{
    setObjectName(QStringLiteral("livePage"));
    makeList();
}
