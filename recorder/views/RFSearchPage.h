#pragma once

#include "recorder/views/RFListPage.h"

// Tab 1: the results of the last search. Its list is made the first time the page
// is shown (or filled); made() tells the main window it now exists.
//
// Threads: GUI thread only (see CRFListPage).
class CRFSearchPage : public CRFListPage {
    Q_OBJECT
public:
    explicit CRFSearchPage(RecordTableModel* model, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
};
