#pragma once

#include <QHash>
#include <QString>

namespace platform {
class WaveInput;
}

// The program: one copy per user session. A second start wakes the running copy
// through its local socket and ends without a window; the first runs the dialog.
// Thread rules: GUI thread, after the QApplication exists.
class CSonaluxApp {
public:
    explicit CSonaluxApp(platform::WaveInput& waveInput);

    // The box to measure first and the boxes' names (see CSonaluxDlg::setBoxes), as the
    // station passes them when it starts the meter.
    void setBoxes(const QString& first, const QHash<QString, QString>& names);

    // True when this copy ran the dialog (until it closed); false when it only woke
    // the running copy, or failed to, and must end at once.
    bool InitInstance();

private:
    platform::WaveInput& m_waveInput;
    QString m_firstBox;
    QHash<QString, QString> m_boxNames;
};
