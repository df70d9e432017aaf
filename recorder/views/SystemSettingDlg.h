#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>

class CRecordDatabase;
class DiskSpace;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSlider;
class QSpinBox;

namespace platform {
class DialogUnits;
} // namespace platform

// Where the system settings dialog looks outside the database; tests point it elsewhere.
struct SystemSettingsPlaces {
    // The system-wide autostart entry whose Exec= names the program when it runs at login.
    QString autostartEntry = QStringLiteral("/etc/xdg/autostart/QUORVAN.desktop");
    // The user's autostart entry, which the dialog writes. Empty: in $XDG_CONFIG_HOME/autostart.
    QString userAutostartEntry;
    // The program's own full path; empty means the running program's.
    QString programPath;
    // Where the recordings go, for the drive's free space. Empty: RecData in the program's folder.
    QString recordingsFolder;
    // The drive's free space; null: the real file systems. A failed query counts as 0.
    const DiskSpace* space = nullptr;
    // The folder of lang.ini and the languages it can be made from. Empty: the working directory.
    QString languageFolder;
};

// The system settings dialog: the recycling quota, the amount deleted per run, how many days
// recordings are kept, the pop-up option, starting at login, the language and the central
// archive. It reads and
// stores the SystemConfig values itself; only Save stores, and the quota it stores is always
// one the dialog offers. exec() is Accepted only through Save: the caller then takes quotaMB
// and autoOnTop as the running quota and pop-up option, and keeps its own after any other
// ending. The running station reads the days to keep from the database itself.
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
    // archiveChanged: set when the archive's settings were changed.
    static bool edit(CRecordDatabase& database, std::int64_t usedBytes, int& runningQuotaMB, bool& popUpOnStart,
        QWidget* parent, SystemSettingsPlaces places = {}, bool* archiveChanged = nullptr);

    int runAtLogin = 0;
    int maxQuotaMB = 0;
    QString maxQuotaText;
    int quotaMB = 10;
    int deleteMB = 1;
    int autoOnTop = 0;
    int keepDays = 0; // 0: recordings are kept until the quota needs their space
    // The central archive: a libpq connection string without a password (empty: none) and
    // the name this station's calls are filed under (empty: the host name). archiveChanged
    // after Save: the running archive must take them.
    QString archiveConnection;
    QString archiveStation;
    bool archiveChanged = false;

    // 1 when the program starts at login: the user's autostart entry names it, or, without
    // one, the system-wide entry does. Exec= must be exactly the program's path.
    int IsRunAtLogin() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void LoadSettings();
    void SaveSettings();
    void membersToControls();
    void quotaSliderReleased();
    void quotaTextChanged(const QString& text);
    // Holds the quota edit to what the dialog offers and takes it as the quota.
    void quotaFocusLost();
    void deleteTextChanged(const QString& text);
    void loadLanguages();
    void addArchiveGroup(const platform::DialogUnits& units);
    // Takes the archive's edits; false (and says why) for a connection string that cannot be stored.
    bool takeArchiveSettings();
    void save();

    CRecordDatabase& m_database;
    SystemSettingsPlaces m_places;
    QSlider* m_quotaSlider = nullptr;
    QLabel* m_maxLabel = nullptr;
    QLineEdit* m_quotaEdit = nullptr;
    QLineEdit* m_deleteEdit = nullptr;
    QSpinBox* m_keepDays = nullptr;
    QCheckBox* m_autoOnTop = nullptr;
    QCheckBox* m_runAtLogin = nullptr;
    QComboBox* m_language = nullptr;
    QLineEdit* m_archiveConnection = nullptr;
    QLineEdit* m_archiveStation = nullptr;
    QLabel* m_archiveNote = nullptr;
    int m_languageShown = -1; // the entry of the language lang.ini is now
};
