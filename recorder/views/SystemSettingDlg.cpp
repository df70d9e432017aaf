#include "recorder/views/SystemSettingDlg.h"

#include "platform/MessageBoxService.h"
#include "platform/widgets/DialogUnits.h"
#include "recorder/archive/ArchiveSettings.h"
#include "recorder/common/EventLog.h"
#include "recorder/common/LangTable.h"
#include "recorder/common/LanguageFiles.h"
#include "recorder/store/DiskQuota.h"
#include "recorder/store/DiskSpace.h"
#include "recorder/store/RecordDatabase.h"
#include "recorder/views/AutostartEntry.h"
#include "recorder/views/DecimalText.h"
#include "recorder/views/DialogLabel.h"
#include "recorder/views/SettingSlider.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QSysInfo>

#include <algorithm>
#include <limits>

namespace {

constexpr int kWidthDlu = 250;
constexpr int kHeightDlu = 262;
// The archive group sits between the language and the buttons.
constexpr int kArchiveTop = 172;
constexpr int kButtonsTop = 242;
constexpr int kDefaultDeleteMB = 1;
constexpr int kDeleteMargin = 5;
constexpr int kMaxKeepDays = 36500;

QLabel* addLabel(
    QWidget* parent, const char* name, const QString& text, const QRect& rect, Qt::Alignment alignment = Qt::AlignLeft)
{
    return addDialogLabel(parent, name, text, rect, alignment | Qt::AlignVCenter);
}

QLineEdit* addNumberEdit(QWidget* parent, const char* name, const QRect& rect)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setMaxLength(CSystemSettingDlg::kMaxDigits);
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    edit->setGeometry(rect);
    return edit;
}

// Changes an edit's text only when it differs, so a correction does not run the
// change handling once more for nothing.
void showText(QLineEdit* edit, const QString& text)
{
    if (edit->text() != text)
        edit->setText(text);
}

// The per-run amount must leave room under the quota.
int amountUnder(int quota)
{
    return std::max(quota - kDeleteMargin, 1);
}

AutostartPlaces autostartPlaces(const SystemSettingsPlaces& places)
{
    AutostartPlaces autostart = defaultAutostartPlaces();
    autostart.systemEntry = places.autostartEntry;
    if (!places.userAutostartEntry.isEmpty())
        autostart.userEntry = places.userAutostartEntry;
    autostart.programPath = places.programPath;
    return autostart;
}

QString activeLangFile(const SystemSettingsPlaces& places)
{
    return QDir(places.languageFolder).filePath(QStringLiteral("lang.ini"));
}

} // namespace

CSystemSettingDlg::CSystemSettingDlg(
    CRecordDatabase& database, std::int64_t usedBytes, SystemSettingsPlaces places, QWidget* parent)
    : QDialog(parent)
    , m_database(database)
    , m_places(std::move(places))
{
    if (m_places.programPath.isEmpty())
        m_places.programPath = QCoreApplication::applicationFilePath();
    if (m_places.recordingsFolder.isEmpty())
        m_places.recordingsFolder = QCoreApplication::applicationDirPath() + QStringLiteral("/RecData");
    if (m_places.languageFolder.isEmpty())
        m_places.languageFolder = QDir::currentPath();

    const platform::DialogUnits units = platform::DialogUnits::applyDialogFont(*this);
    setWindowTitle(GetLangText(QStringLiteral("SYS_TITLE")));
    setFixedSize(units.x(kWidthDlu), units.y(kHeightDlu));

    auto* group = new QGroupBox(GetLangText(QStringLiteral("SYS_RECYCLE_GROUP_NAME")), this);
    group->setObjectName(QStringLiteral("recycleGroup"));
    group->setGeometry(units.rect(7, 7, 236, 110));

    addLabel(
        this, "quotaLabel", GetLangText(QStringLiteral("SYS_QUOTASIZE")), units.rect(14, 22, 60, 10), Qt::AlignRight);
    m_quotaSlider = new SettingSlider(this);
    m_quotaSlider->setObjectName(QStringLiteral("quotaSlider"));
    m_quotaSlider->setGeometry(units.rect(78, 20, 158, 14));
    addLabel(this, "minLabel", QStringLiteral("100 MB"), units.rect(80, 36, 50, 8));
    m_maxLabel = addLabel(this, "maxLabel", QString(), units.rect(176, 36, 60, 8), Qt::AlignRight);
    m_quotaEdit = addNumberEdit(this, "quotaEdit", units.rect(78, 50, 50, 14));
    addLabel(this, "quotaUnit", QStringLiteral("MB"), units.rect(132, 52, 16, 10));

    addLabel(
        this, "deleteLabel", GetLangText(QStringLiteral("SYS_DELSIZE")), units.rect(14, 74, 60, 10), Qt::AlignRight);
    m_deleteEdit = addNumberEdit(this, "deleteEdit", units.rect(78, 72, 50, 14));
    addLabel(this, "deleteUnit", QStringLiteral("MB"), units.rect(132, 74, 16, 10));

    addLabel(
        this, "keepDaysLabel", GetLangText(QStringLiteral("SYS_KEEPDAYS")), units.rect(14, 96, 60, 10), Qt::AlignRight);
    m_keepDays = new QSpinBox(this);
    m_keepDays->setObjectName(QStringLiteral("keepDaysSpin"));
    m_keepDays->setRange(0, kMaxKeepDays);
    m_keepDays->setGeometry(units.rect(78, 94, 50, 14));
    addLabel(this, "keepDaysUnit", GetLangText(QStringLiteral("SYS_KEEPDAYS_UNIT")), units.rect(132, 96, 108, 10));

    m_autoOnTop = new QCheckBox(GetLangText(QStringLiteral("SYS_AUTOONTOP")), this);
    m_autoOnTop->setObjectName(QStringLiteral("autoOnTopCheck"));
    m_autoOnTop->setGeometry(units.rect(14, 124, 228, 10));

    // Never on by itself: only the operator's tick writes the autostart entry.
    m_runAtLogin = new QCheckBox(GetLangText(QStringLiteral("SYS_RUNATLOGIN")), this);
    m_runAtLogin->setObjectName(QStringLiteral("runAtLoginCheck"));
    m_runAtLogin->setGeometry(units.rect(14, 138, 228, 10));

    addLabel(this, "languageLabel", GetLangText(QStringLiteral("SYS_LANGUAGE")), units.rect(14, 154, 60, 10),
        Qt::AlignRight);
    m_language = new QComboBox(this);
    m_language->setObjectName(QStringLiteral("languageList"));
    m_language->setGeometry(units.rect(78, 152, 70, 14));
    addLabel(this, "languageNote", GetLangText(QStringLiteral("SYS_LANGUAGE_NOTE")), units.rect(152, 154, 92, 10));

    addArchiveGroup(units);

    auto* saveButton = new QPushButton(GetLangText(QStringLiteral("SYS_SAVE_BTN")), this);
    saveButton->setObjectName(QStringLiteral("saveButton"));
    saveButton->setGeometry(units.rect(136, kButtonsTop, 50, 14));
    auto* closeButton = new QPushButton(GetLangText(QStringLiteral("SYS_CANCEL_BTN")), this);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    closeButton->setGeometry(units.rect(193, kButtonsTop, 50, 14));

    runAtLogin = IsRunAtLogin();
    // Measured as the status bar measures it, on the recordings' drive.
    const DiskSpace& space = m_places.space ? *m_places.space : systemDiskSpace();
    maxQuotaMB = int(std::min<std::int64_t>(
        std::int64_t(GetDriveFreeMB(m_places.recordingsFolder, space)) + (std::max<std::int64_t>(usedBytes, 0) >> 20),
        std::numeric_limits<int>::max()));
    maxQuotaText = QString::asprintf("%d MB", maxQuotaMB);
    m_quotaSlider->setRange(kMinQuotaMB, maxQuotaMB);

    connect(m_quotaSlider, &QSlider::sliderReleased, this, &CSystemSettingDlg::quotaSliderReleased);
    connect(m_quotaEdit, &QLineEdit::textChanged, this, &CSystemSettingDlg::quotaTextChanged);
    connect(m_deleteEdit, &QLineEdit::textChanged, this, &CSystemSettingDlg::deleteTextChanged);
    m_quotaEdit->installEventFilter(this);
    connect(m_autoOnTop, &QCheckBox::clicked, this, [this] {
        autoOnTop = autoOnTop ? 0 : 1;
        membersToControls();
    });
    connect(m_keepDays, &QSpinBox::valueChanged, this, [this](int days) { keepDays = days; });
    connect(saveButton, &QPushButton::clicked, this, &CSystemSettingDlg::save);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);

    loadLanguages();
    LoadSettings();
    membersToControls();
}

void CSystemSettingDlg::addArchiveGroup(const platform::DialogUnits& units)
{
    auto* group = new QGroupBox(GetLangText(QStringLiteral("SYS_ARCHIVE_GROUP_NAME")), this);
    group->setObjectName(QStringLiteral("archiveGroup"));
    group->setGeometry(units.rect(7, kArchiveTop, 236, 64));

    addLabel(this, "archiveConnectionLabel", GetLangText(QStringLiteral("SYS_ARCHIVE_CONNECTION")),
        units.rect(14, kArchiveTop + 14, 60, 10), Qt::AlignRight);
    m_archiveConnection = new QLineEdit(this);
    m_archiveConnection->setObjectName(QStringLiteral("archiveConnectionEdit"));
    m_archiveConnection->setPlaceholderText(QStringLiteral("host=archive.example dbname=calls user=station"));
    m_archiveConnection->setGeometry(units.rect(78, kArchiveTop + 12, 158, 14));

    addLabel(this, "archiveStationLabel", GetLangText(QStringLiteral("SYS_ARCHIVE_STATION")),
        units.rect(14, kArchiveTop + 31, 60, 10), Qt::AlignRight);
    m_archiveStation = new QLineEdit(this);
    m_archiveStation->setObjectName(QStringLiteral("archiveStationEdit"));
    m_archiveStation->setPlaceholderText(QSysInfo::machineHostName());
    m_archiveStation->setMaxLength(int(archive::kMaxStationName));
    m_archiveStation->setGeometry(units.rect(78, kArchiveTop + 29, 158, 14));

    m_archiveNote = addLabel(this, "archiveNote", GetLangText(QStringLiteral("SYS_ARCHIVE_NOTE")),
        units.rect(14, kArchiveTop + 47, 222, 10));
}

bool CSystemSettingDlg::edit(CRecordDatabase& database, std::int64_t usedBytes, int& runningQuotaMB, bool& popUpOnStart,
    QWidget* parent, SystemSettingsPlaces places, bool* archiveChanged)
{
    CSystemSettingDlg dialog(database, usedBytes, std::move(places), parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    if (archiveChanged)
        *archiveChanged = dialog.archiveChanged;
    runningQuotaMB = dialog.quotaMB;
    popUpOnStart = dialog.autoOnTop != 0;
    return true;
}

int CSystemSettingDlg::IsRunAtLogin() const
{
    const AutostartPlaces places = autostartPlaces(m_places);
    // The user's entry, when there is one, decides; the system-wide one only without it.
    for (const QString& path : { places.userEntry, places.systemEntry }) {
        bool readable = true;
        const std::optional<AutostartEntry> entry = readAutostartEntry(path, &readable);
        if (!entry)
            continue;
        if (!readable) {
            platform::showMessageBox(QStringLiteral("Error : Can not open Reg.(Code:001)"));
            return 0;
        }
        if (entry->hidden || !entry->exec)
            return 0;
        return autostartExecProgram(*entry->exec) == m_places.programPath ? 1 : 0;
    }
    return 0;
}

bool CSystemSettingDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_quotaEdit && event->type() == QEvent::FocusOut)
        quotaFocusLost();
    return QDialog::eventFilter(watched, event);
}

void CSystemSettingDlg::loadLanguages()
{
    const QString current = languageNameOf(activeLangFile(m_places));
    for (const LanguageFile& language : availableLanguages(m_places.languageFolder)) {
        m_language->addItem(language.name, language.path);
        if (language.name == current)
            m_languageShown = m_language->count() - 1;
    }
    // A lang.ini that is none of them (edited by hand) shows no language and stays as it is.
    m_language->setCurrentIndex(m_languageShown);
    m_language->setEnabled(m_language->count() > 0);
}

void CSystemSettingDlg::LoadSettings()
{
    const QString threshold = m_database.GetSystemValue(QStringLiteral("Threshold"));
    quotaMB = threshold.isEmpty() ? 10 : leadingInteger(threshold);
    m_quotaEdit->setText(threshold);
    quotaTextChanged(m_quotaEdit->text()); // also when the text was already empty

    const QString amount = m_database.GetSystemValue(QStringLiteral("Delete"));
    deleteMB = amount.isEmpty() ? kDefaultDeleteMB : leadingInteger(amount);
    m_deleteEdit->setText(amount);
    deleteTextChanged(m_deleteEdit->text());

    keepDays = DiskQuota::keepDaysOf(m_database.GetSystemValue(QStringLiteral("KeepDays")));
    m_keepDays->setValue(keepDays);

    autoOnTop = m_database.GetSystemValue(QStringLiteral("AutoOnTop")) == QLatin1String("1") ? 1 : 0;

    archiveConnection = m_database.GetSystemValue(archive::kConnectionSetting);
    archiveStation = m_database.GetSystemValue(archive::kStationSetting);
    m_archiveConnection->setText(archiveConnection);
    m_archiveStation->setText(archiveStation);
    if (qEnvironmentVariableIsSet(archive::kConnectionVariable))
        m_archiveNote->setText(GetLangText(QStringLiteral("SYS_ARCHIVE_FROM_ENVIRONMENT")));
}

void CSystemSettingDlg::SaveSettings()
{
    // Put, not set: a file from before a setting existed gains its row.
    m_database.PutSystemValue(QStringLiteral("Threshold"), QString::number(quotaMB));
    m_database.PutSystemValue(QStringLiteral("Delete"), QString::number(deleteMB));
    m_database.PutSystemValue(QStringLiteral("AutoOnTop"), QString::number(autoOnTop));
    m_database.PutSystemValue(QStringLiteral("KeepDays"), QString::number(keepDays));
    m_database.PutSystemValue(archive::kConnectionSetting, archiveConnection);
    archive::storeStationName(m_database, archiveStation);
}

bool CSystemSettingDlg::takeArchiveSettings()
{
    const QString connection = m_archiveConnection->text().trimmed();
    const archive::ConnectionCheck check = archive::checkConnectionToStore(connection);
    if (check != archive::ConnectionCheck::Storable) {
        platform::showMessageBox(
            GetLangText(check == archive::ConnectionCheck::HoldsPassword ? QStringLiteral("SYS_ARCHIVE_HAS_PASSWORD")
                                                                         : QStringLiteral("SYS_ARCHIVE_UNREADABLE")),
            QCoreApplication::applicationName(), platform::MessageBoxButtons::Ok, platform::MessageBoxIcon::Warning);
        m_archiveConnection->setFocus();
        return false;
    }
    if (archive::checkStationName(m_archiveStation->text()) != archive::StationNameCheck::Storable) {
        platform::showMessageBox(GetLangText(QStringLiteral("SYS_ARCHIVE_STATION_BAD")),
            QCoreApplication::applicationName(), platform::MessageBoxButtons::Ok, platform::MessageBoxIcon::Warning);
        m_archiveStation->setFocus();
        return false;
    }
    archiveChanged = connection != archiveConnection || m_archiveStation->text().trimmed() != archiveStation;
    archiveConnection = connection;
    archiveStation = m_archiveStation->text().trimmed();
    return true;
}

void CSystemSettingDlg::membersToControls()
{
    m_runAtLogin->setChecked(runAtLogin != 0);
    m_maxLabel->setText(maxQuotaText);
    m_autoOnTop->setChecked(autoOnTop != 0);
}

void CSystemSettingDlg::quotaSliderReleased()
{
    quotaMB = m_quotaSlider->value();
    showText(m_quotaEdit, QString::number(quotaMB));
}

void CSystemSettingDlg::quotaTextChanged(const QString& text)
{
    // The slider follows the typing; the quota itself waits for the edit to be left.
    m_quotaSlider->setValue(std::clamp(leadingInteger(text), kMinQuotaMB, std::max(kMinQuotaMB, maxQuotaMB)));
}

void CSystemSettingDlg::quotaFocusLost()
{
    int value = leadingInteger(m_quotaEdit->text());
    if (value < kMinQuotaMB) {
        value = kMinQuotaMB;
        showText(m_quotaEdit, QString::number(value));
        m_quotaEdit->setCursorPosition(1);
    }
    // When the largest quota is below the smallest, the largest wins.
    if (value > maxQuotaMB) {
        value = maxQuotaMB;
        showText(m_quotaEdit, QString::number(value));
        m_quotaEdit->end(false);
    }
    m_quotaSlider->setValue(value);
    quotaMB = value;
}

void CSystemSettingDlg::deleteTextChanged(const QString& text)
{
    int value = leadingInteger(text);
    if (value < 1) {
        value = 1;
        showText(m_deleteEdit, QString::number(value));
        m_deleteEdit->setCursorPosition(1);
    }
    if (value > quotaMB) {
        value = amountUnder(quotaMB);
        showText(m_deleteEdit, QString::number(value));
        m_deleteEdit->end(false);
    }
    deleteMB = value;
}

void CSystemSettingDlg::save()
{
    // Enter can press Save while the quota edit still has the focus: the quota is held to
    // the range here as well, so what is stored is what the station runs with.
    quotaFocusLost();
    // A connection string with a password is never stored: nothing else is either.
    if (!takeArchiveSettings())
        return;
    autoOnTop = m_autoOnTop->isChecked() ? 1 : 0;
    keepDays = m_keepDays->value();
    deleteMB = m_deleteEdit->text().isEmpty() ? kDefaultDeleteMB : leadingInteger(m_deleteEdit->text());
    if (deleteMB >= quotaMB)
        deleteMB = amountUnder(quotaMB);
    SaveSettings();

    const int wantedAtLogin = m_runAtLogin->isChecked() ? 1 : 0;
    if (wantedAtLogin != runAtLogin) {
        QString error;
        const QString name = GetLangText(QStringLiteral("MAIN_TITLE"));
        if (setRunAtLogin(autostartPlaces(m_places), wantedAtLogin != 0, name == QStringLiteral("*") ? QString() : name,
                &error)) {
            runAtLogin = wantedAtLogin;
        } else {
            WriteLog("Start at login not changed: %s", qUtf8Printable(error));
            platform::showMessageBox(QStringLiteral("Starting at login could not be changed.\n%1").arg(error),
                QCoreApplication::applicationName(), platform::MessageBoxButtons::Ok,
                platform::MessageBoxIcon::Warning);
        }
    }

    const int language = m_language->currentIndex();
    if (language >= 0 && language != m_languageShown) {
        QString error;
        // The VOX level in lang.ini is the station's, not the language's: it is carried over.
        if (switchLanguage(m_language->itemData(language).toString(), activeLangFile(m_places), &error)) {
            m_languageShown = language;
            WriteLog("Language set to %s for the next start", qUtf8Printable(m_language->itemText(language)));
        } else {
            WriteLog("Language not changed: %s", qUtf8Printable(error));
            platform::showMessageBox(QStringLiteral("The language could not be changed.\n%1").arg(error),
                QCoreApplication::applicationName(), platform::MessageBoxButtons::Ok,
                platform::MessageBoxIcon::Warning);
        }
    }
    accept();
}
