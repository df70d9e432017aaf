#pragma once

#include <QTableView>

// The record list: a report view with grid lines, single full-row selection and
// movable columns; no column can be made narrower than kMinColumnWidth pixels.
// It shows a model; it keeps no rows of its own.
//
// Threads: GUI thread only.
class CNSListCtrl : public QTableView {
    Q_OBJECT
public:
    static constexpr int kMinColumnWidth = 20;

    explicit CNSListCtrl(QWidget* parent = nullptr);

private:
    void refuseNarrowColumn(int logicalIndex, int oldSize, int newSize);
};
