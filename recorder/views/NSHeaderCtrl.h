#pragma once

#include <QColor>
#include <QHeaderView>

// The record lists' header: one blue band with the column texts in white, left-aligned
// at the top of each section; no dividers or pressed looks. The column the list is sorted by
// has a white arrow at its right end (up: ascending). A text too long for its section ends
// in "…", the whole text its tooltip.
//
// Threads: GUI thread only.
class CNSHeaderCtrl : public QHeaderView {
    Q_OBJECT
public:
    static inline const QColor kBackground { 44, 90, 160 };

    explicit CNSHeaderCtrl(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool viewportEvent(QEvent* event) override;
};
