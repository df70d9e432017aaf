#pragma once

#include "recorder/views/RFListPage.h"

// Tab 0: the newest recordings. Its list is made with the page; refilling selects
// the playing record's row.
//
// Threads: GUI thread only (see CRFListPage).
class CRFLivePage : public CRFListPage {
    Q_OBJECT
public:
    explicit CRFLivePage(RecordTableModel* model, QWidget* parent = nullptr);
};
