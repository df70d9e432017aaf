#pragma once

#include <QListWidget>

// A list box on a white ground whatever the surrounding colours; the text keeps the
// default colour.
//
// Threads: GUI thread only.
class CNSListBox : public QListWidget {
    Q_OBJECT
public:
    explicit CNSListBox(QWidget* parent = nullptr);
};
