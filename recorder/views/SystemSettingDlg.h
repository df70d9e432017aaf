#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>

class CRecordDatabase;
class QCheckBox;
class QLabel;
class QLineEdit;
class QSlider;

// Where the system settings dialog looks outside the database; tests point it elsewhere.
struct SystemSettingsPlaces {
    // The autostart entry whose Exec= names the program when it runs at login.
    QString autostartEntry = QStringLiteral("/etc/xdg/autostart/QUORVAN.desktop");
    // The program's own full path; empty means the running program's.
    QString programPath;
    // Free bytes where the program lives; empty means the program folder's file system.
    // A failed query counts as 0.
    std::function<std::int64_t()> freeBytes;
};

// The system settings dialog: the recycling quota, the amount deleted per run and the
// pop-up option. It reads and stores the SystemConfig values itself; only Save stores.
// exec() is Accepted only through Save: the caller then takes quotaMB and autoOnTop as
// the running quota and pop-up option, and keeps its own after any other ending.
//
// Threads: GUI thread only.
class CSystemSettingDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMinQuotaMB = 100;
    static constexpr int kMaxDigits = 7;

    // usedBytes: the main window's running total of the recordings' bytes.
    CSystemSettingDlg(
        CRecordDatabase& database, std::int64_t usedBytes, SystemSettingsPlaces places = {}, QWidget* parent = nullptr);

    // The system settings command: shows the dialog modally; after Save the running quota
    // and pop-up option take the dialog's values, after any other ending they stay.
    // True when saved.
    static bool edit(CRecordDatabase& database, std::int64_t usedBytes, int& runningQuotaMB, bool& popUpOnStart,
        QWidget* parent, SystemSettingsPlaces places = {});

    int runAtLogin = 0;
    int maxQuotaMB = 0;
    QString maxQuotaText;
    int quotaMB = 10;
    int deleteMB = 1;
    int autoOnTop = 0;

    // 1 when the autostart entry's Exec= is exactly the program's path.
    int IsRunAtLogin() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void LoadSettings();
    void SaveSettings();
    void membersToControls();
    void quotaSliderReleased();
    void quotaTextChanged(const QString& text);
    void quotaFocusLost();
    void deleteTextChanged(const QString& text);
    void save();

    CRecordDatabase& m_database;
    SystemSettingsPlaces m_places;
    QSlider* m_quotaSlider = nullptr;
    QLabel* m_maxLabel = nullptr;
    QLineEdit* m_quotaEdit = nullptr;
    QLineEdit* m_deleteEdit = nullptr;
    QCheckBox* m_autoOnTop = nullptr;
    QCheckBox* m_runAtLogin = nullptr;
};
