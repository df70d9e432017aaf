#pragma once

#include <QDialog>
#include <QString>

// The About box: the program's picture, its title, its version, the station's signing key
// (its key id and fingerprint, when it has one) and an OK button.
// Threads: GUI thread only.
class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr, const QString& keyId = {}, const QString& fingerprint = {});
};
