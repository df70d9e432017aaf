#pragma once

#include <QColor>
#include <QHeaderView>

// The record lists' header: one blue band with the column texts in white, left-aligned
// at the top of each section; no dividers, sort arrows or pressed looks.
//
// Threads: GUI thread only.
class CNSHeaderCtrl : public QHeaderView {
    Q_OBJECT
public:
    static inline const QColor kBackground { 44, 90, 160 };

    explicit CNSHeaderCtrl(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
