#pragma once

#include <QTableWidget>

// The record list: a report list with grid lines, single full-row selection and
// movable columns; no column can be made narrower than kMinColumnWidth pixels.
//
// Threads: GUI thread only.
class CNSListCtrl : public QTableWidget {
    Q_OBJECT
public:
    static constexpr int kMinColumnWidth = 20;

    explicit CNSListCtrl(QWidget* parent = nullptr);

private:
    void refuseNarrowColumn(int logicalIndex, int oldSize, int newSize);
};
