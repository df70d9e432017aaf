#pragma once

#include "recorder/station/SystemSettings.h"

#include <QDialog>
#include <QString>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSlider;
class QSpinBox;

namespace platform {
class DialogUnits;
} // namespace platform

// The system settings dialog: the recycling quota, the amount deleted per run, how many days
// recordings are kept, the pop-up option, starting at login, the language, the central
// archive (and whether earlier recordings go to it too), and beside them the calls kept in
// trust: what is kept of the digits keyed during a call, the codes that pause and resume a
// recording, and the station's signing key. It edits a SystemSettings value; Save hands the
// edited value to the store it was given (the station), and closes only once that stored it.
// A store that fails is said in a box and the dialog stays open with what the operator typed;
// the quota handed over is always one the dialog offers. exec() is Accepted only through a
// stored Save.
//
// Threads: GUI thread only.
class CSystemSettingDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMinQuotaMB = 100;
    static constexpr int kMaxDigits = 7;

    // Stores the edited settings; the outcome says what is now kept, or why not.
    using Store = std::function<SettingsOutcome<SystemSettings>(const SystemSettings&)>;

    CSystemSettingDlg(SystemSettings settings, SystemSettingsChoices choices, Store store, QWidget* parent = nullptr);

    // The system settings command: shows the dialog modally. True when saved.
    static bool edit(
        const SystemSettings& settings, const SystemSettingsChoices& choices, Store store, QWidget* parent);

    // The settings shown; after a stored Save, the settings stored.
    const SystemSettings& settings() const { return m_settings; }

    // The members the controls are moved to and from, as the dialog's handlers keep them.
    int runAtLogin = 0;
    int maxQuotaMB = 0;
    QString maxQuotaText;
    int quotaMB = 10;
    int deleteMB = 1;
    int autoOnTop = 0;
    int keepDays = 0; // 0: recordings are kept until the quota needs their space
    // The central archive: a libpq connection string without a password (empty: none) and
    // the name this station's calls are filed under (empty: the host name).
    QString archiveConnection;
    QString archiveStation;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void LoadSettings();
    // The value the controls show now.
    SystemSettings SaveSettings() const;
    void membersToControls();
    void quotaSliderReleased();
    void quotaTextChanged(const QString& text);
    // Holds the quota edit to what the dialog offers and takes it as the quota.
    void quotaFocusLost();
    void deleteTextChanged(const QString& text);
    void loadLanguages();
    void addArchiveGroup(const platform::DialogUnits& units);
    void addEvidenceGroup(const platform::DialogUnits& units);
    void save();

    SystemSettings m_settings;
    const SystemSettingsChoices m_choices;
    const Store m_store;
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
    QCheckBox* m_sendEarlier = nullptr;
    QComboBox* m_digitsKept = nullptr;
    QCheckBox* m_pauseByCodes = nullptr;
    QLineEdit* m_pauseCode = nullptr;
    QLineEdit* m_resumeCode = nullptr;
};
