#pragma once

#include <QTableView>

// The record list: a report view with grid lines, full-row selection of one or more rows
// (Shift, Ctrl, Ctrl+A) and movable columns; no column can be made narrower than
// kMinColumnWidth pixels, and the last one takes the room left. A cell too narrow for its
// text ends in "…" and shows the whole text as its tooltip. Tab leaves the list. It shows a
// model; it keeps no rows of its own.
//
// Threads: GUI thread only.
class CNSListCtrl : public QTableView {
    Q_OBJECT
public:
    static constexpr int kMinColumnWidth = 20;

    explicit CNSListCtrl(QWidget* parent = nullptr);

signals:
    // A row was activated: double-clicked, or Enter or Space on the current row.
    void rowActivated(int row);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void refuseNarrowColumn(int logicalIndex, int oldSize, int newSize);
};
