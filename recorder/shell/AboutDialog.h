#pragma once

#include <QDialog>

// The About box: the program's picture, its title, its version and an OK button.
// Threads: GUI thread only.
class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);
};
