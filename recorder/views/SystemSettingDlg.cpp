/*
 * Builds the system settings dialog, fills it from a SystemSettings, holds the quota and the
 * amount deleted per run to their limits, and passes the result to the store callback. The quota,
 * the delete amount, the days and the on-top flag are saved from members that the handlers and
 * save() bring up to date; the other settings are read straight from their controls in
 * SaveSettings(). The constructor creates the controls, connects them and only then loads the
 * values, so loading already runs the change handlers. A save that the store refuses leaves the
 * dialog open with the entries in place.
 */
#include "recorder/views/SystemSettingDlg.h"

#include "platform/MessageBoxService.h"
#include "platform/widgets/DialogUnits.h"
#include "recorder/archive/ArchiveSettings.h"
#include "recorder/common/LangTable.h"
#include "recorder/views/DecimalText.h"
#include "recorder/views/DialogLabel.h"
#include "recorder/views/KeyFingerprint.h"
#include "recorder/views/SettingSlider.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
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
#include <utility>

namespace {

// The calls kept in trust take a column of their own to the right.
constexpr int kColumnDlu = 243;
// 250 + 243 = 493 units: the left column with its margins, then the second column.
constexpr int kWidthDlu = 250 + kColumnDlu;
constexpr int kHeightDlu = 276;
// The archive group sits between the language and the buttons.
constexpr int kArchiveTop = 172;
// The archive group ends at 172 + 78 = 250, so the buttons start 6 units below it and end at 270,
// inside the height of 276.
constexpr int kButtonsTop = 256;
// Used by save() when the delete edit is empty.
constexpr int kDefaultDeleteMB = 1;
// The gap amountUnder() leaves between the quota and a corrected delete amount.
constexpr int kDeleteMargin = 5;
constexpr int kMaxKeepDays = 36500;

QLabel* addLabel(
    QWidget* parent, const char* name, const QString& text, const QRect& rect, Qt::Alignment alignment = Qt::AlignLeft)
{
    return addDialogLabel(parent, name, text, rect, alignment | Qt::AlignVCenter);
}

// The pattern accepts digits only, but also an empty text, so the code that reads these edits has
// to cope with one. The validator belongs to the edit and goes with it.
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
    // A quota of 500 gives 495. From 6 downwards the result is 1, because the subtraction alone
    // would reach zero or less for a quota of 5 or below.
    return std::max(quota - kDeleteMargin, 1);
}

} // namespace

CSystemSettingDlg::CSystemSettingDlg(
    SystemSettings settings, SystemSettingsChoices choices, Store store, QWidget* parent)
    : QDialog(parent)
    , m_settings(std::move(settings))
    , m_choices(std::move(choices))
    , m_store(std::move(store))
{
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
    // Empty for now; membersToControls() writes the text once the largest quota is known.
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

    // Both groups must exist before LoadSettings() runs, since it writes into their controls.
    addArchiveGroup(units);
    addEvidenceGroup(units);

    auto* saveButton = new QPushButton(GetLangText(QStringLiteral("SYS_SAVE_BTN")), this);
    saveButton->setObjectName(QStringLiteral("saveButton"));
    saveButton->setGeometry(units.rect(136 + kColumnDlu, kButtonsTop, 50, 14));
    auto* closeButton = new QPushButton(GetLangText(QStringLiteral("SYS_CANCEL_BTN")), this);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    closeButton->setGeometry(units.rect(193 + kColumnDlu, kButtonsTop, 50, 14));

    runAtLogin = m_settings.runAtLogin ? 1 : 0;
    maxQuotaMB = m_choices.largestQuotaMB;
    maxQuotaText = QString::asprintf("%d MB", maxQuotaMB);
    // The range and maxQuotaMB have to be set before LoadSettings(), whose call of
    // quotaTextChanged() clamps the slider's position against them.
    m_quotaSlider->setRange(kMinQuotaMB, maxQuotaMB);

    // Only a release takes the slider's value as the quota. The setValue() calls made while the
    // operator types do not raise this signal, so they do not write back into the edit.
    connect(m_quotaSlider, &QSlider::sliderReleased, this, &CSystemSettingDlg::quotaSliderReleased);
    connect(m_quotaEdit, &QLineEdit::textChanged, this, &CSystemSettingDlg::quotaTextChanged);
    connect(m_deleteEdit, &QLineEdit::textChanged, this, &CSystemSettingDlg::deleteTextChanged);
    // Lets eventFilter() see the edit lose the focus, which is when a typed quota is settled.
    m_quotaEdit->installEventFilter(this);
    // setChecked() does not raise clicked(), so showing the flag from membersToControls() does not
    // flip it a second time.
    connect(m_autoOnTop, &QCheckBox::clicked, this, [this] {
        autoOnTop = autoOnTop ? 0 : 1;
        membersToControls();
    });
    connect(m_keepDays, &QSpinBox::valueChanged, this, [this](int days) { keepDays = days; });
    connect(saveButton, &QPushButton::clicked, this, &CSystemSettingDlg::save);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);

    // The languages go first into a list of their own; LoadSettings() does not touch it.
    loadLanguages();
    LoadSettings();
    membersToControls();
}

// Positions are offsets from kArchiveTop, so the group moves as a whole with that constant. The
// texts are filled in later by LoadSettings().
void CSystemSettingDlg::addArchiveGroup(const platform::DialogUnits& units)
{
    auto* group = new QGroupBox(GetLangText(QStringLiteral("SYS_ARCHIVE_GROUP_NAME")), this);
    group->setObjectName(QStringLiteral("archiveGroup"));
    group->setGeometry(units.rect(7, kArchiveTop, 236, 78));

    addLabel(this, "archiveConnectionLabel", GetLangText(QStringLiteral("SYS_ARCHIVE_CONNECTION")),
        units.rect(14, kArchiveTop + 14, 60, 10), Qt::AlignRight);
    m_archiveConnection = new QLineEdit(this);
    m_archiveConnection->setObjectName(QStringLiteral("archiveConnectionEdit"));
    // A hint in the empty edit, not a value: left like this, the setting is saved as an empty
    // text.
    m_archiveConnection->setPlaceholderText(QStringLiteral("host=archive.example dbname=calls user=station"));
    m_archiveConnection->setGeometry(units.rect(78, kArchiveTop + 12, 158, 14));

    addLabel(this, "archiveStationLabel", GetLangText(QStringLiteral("SYS_ARCHIVE_STATION")),
        units.rect(14, kArchiveTop + 31, 60, 10), Qt::AlignRight);
    m_archiveStation = new QLineEdit(this);
    m_archiveStation->setObjectName(QStringLiteral("archiveStationEdit"));
    // The host name is likewise only shown. SaveSettings() reads text(), so an empty station name
    // is stored empty, not as the host name.
    m_archiveStation->setPlaceholderText(QSysInfo::machineHostName());
    m_archiveStation->setMaxLength(int(archive::kMaxStationName));
    m_archiveStation->setGeometry(units.rect(78, kArchiveTop + 29, 158, 14));

    // Kept in a member because LoadSettings() replaces the text when the archive comes from the
    // environment.
    m_archiveNote = addLabel(this, "archiveNote", GetLangText(QStringLiteral("SYS_ARCHIVE_NOTE")),
        units.rect(14, kArchiveTop + 47, 222, 10));
    m_sendEarlier = new QCheckBox(GetLangText(QStringLiteral("SYS_ARCHIVE_EARLIER")), this);
    m_sendEarlier->setObjectName(QStringLiteral("sendEarlierCheck"));
    m_sendEarlier->setGeometry(units.rect(14, kArchiveTop + 61, 222, 10));
}

void CSystemSettingDlg::addEvidenceGroup(const platform::DialogUnits& units)
{
    // The left edge of the second column: 250 + 236 = 486 leaves a margin of 7 units to the
    // dialog's width of 493. It has to move together with kColumnDlu.
    const int left = 250;
    auto* group = new QGroupBox(GetLangText(QStringLiteral("SYS_EVIDENCE_GROUP_NAME")), this);
    group->setObjectName(QStringLiteral("evidenceGroup"));
    group->setGeometry(units.rect(left, 7, 236, 236));

    addLabel(
        this, "digitsKeptLabel", GetLangText(QStringLiteral("SYS_DIGITS_KEPT")), units.rect(left + 7, 22, 222, 10));
    m_digitsKept = new QComboBox(this);
    m_digitsKept->setObjectName(QStringLiteral("digitsKeptList"));
    // Each item carries its policy as data, and loading and saving go by that data, not by
    // position. The first item does have a role of its own: LoadSettings() falls back to it for a
    // policy that is not in the list.
    m_digitsKept->addItem(GetLangText(QStringLiteral("SYS_DIGITS_ALL")), int(evidence::DigitsPolicy::KeepAll));
    m_digitsKept->addItem(GetLangText(QStringLiteral("SYS_DIGITS_LAST4")), int(evidence::DigitsPolicy::KeepLastFour));
    m_digitsKept->addItem(GetLangText(QStringLiteral("SYS_DIGITS_NONE")), int(evidence::DigitsPolicy::KeepNone));
    m_digitsKept->setGeometry(units.rect(left + 7, 34, 222, 14));
    QLabel* digitsNote = addLabel(
        this, "digitsKeptNote", GetLangText(QStringLiteral("SYS_DIGITS_NOTE")), units.rect(left + 7, 52, 222, 20));
    digitsNote->setWordWrap(true);

    m_pauseByCodes = new QCheckBox(GetLangText(QStringLiteral("SYS_PAUSE_BY_CODES")), this);
    m_pauseByCodes->setObjectName(QStringLiteral("pauseByCodesCheck"));
    m_pauseByCodes->setGeometry(units.rect(left + 7, 80, 222, 10));
    const auto codeEdit = [this](const char* name, const QRect& rect) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QLatin1String(name));
        edit->setMaxLength(8);
        // Up to eight telephone keys: digits, star, hash and A to D. Small letters may be typed,
        // as SaveSettings() turns them into capitals. An empty code passes the pattern too.
        edit->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9*#A-Da-d]{0,8}")), edit));
        edit->setGeometry(rect);
        return edit;
    };
    addLabel(this, "pauseCodeLabel", GetLangText(QStringLiteral("SYS_PAUSE_CODE")), units.rect(left + 7, 96, 50, 10),
        Qt::AlignRight);
    m_pauseCode = codeEdit("pauseCodeEdit", units.rect(left + 60, 94, 40, 14));
    addLabel(this, "resumeCodeLabel", GetLangText(QStringLiteral("SYS_RESUME_CODE")),
        units.rect(left + 104, 96, 70, 10), Qt::AlignRight);
    m_resumeCode = codeEdit("resumeCodeEdit", units.rect(left + 178, 94, 40, 14));
    QLabel* pauseNote = addLabel(
        this, "pauseNote", GetLangText(QStringLiteral("SYS_PAUSE_NOTE")), units.rect(left + 7, 112, 222, 28));
    pauseNote->setWordWrap(true);
    // Follows later changes of the tick; the state at opening is set in LoadSettings().
    connect(m_pauseByCodes, &QCheckBox::toggled, this, [this](bool on) {
        m_pauseCode->setEnabled(on);
        m_resumeCode->setEnabled(on);
    });

    // What an export with proof and the archive name: compared by whoever checks a recording.
    addLabel(this, "keyIdLabel", GetLangText(QStringLiteral("SYS_KEY_ID")), units.rect(left + 7, 150, 60, 10));
    QLabel* keyId = addLabel(this, "keyIdText",
        m_choices.keyId.isEmpty() ? GetLangText(QStringLiteral("SYS_KEY_NONE")) : m_choices.keyId,
        units.rect(left + 70, 150, 159, 10));
    // Selectable, so that the identifier can be copied for comparison instead of being retyped.
    keyId->setTextInteractionFlags(Qt::TextSelectableByMouse);
    addLabel(this, "fingerprintLabel", GetLangText(QStringLiteral("SYS_KEY_FINGERPRINT")),
        units.rect(left + 7, 166, 222, 10));
    QLabel* fingerprint = addLabel(this, "fingerprintText", views::groupedFingerprint(m_choices.keyFingerprint),
        units.rect(left + 7, 178, 222, 22));
    fingerprint->setTextInteractionFlags(Qt::TextSelectableByMouse);
}

// True only when the dialog was accepted, which save() does after the store has succeeded. The
// store has therefore run by the time this returns.
bool CSystemSettingDlg::edit(
    const SystemSettings& settings, const SystemSettingsChoices& choices, Store store, QWidget* parent)
{
    CSystemSettingDlg dialog(settings, choices, std::move(store), parent);
    return dialog.exec() == QDialog::Accepted;
}

// The event is only observed. It goes on to the base class and then to the edit, which needs its
// own FocusOut handling.
bool CSystemSettingDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_quotaEdit && event->type() == QEvent::FocusOut)
        quotaFocusLost();
    return QDialog::eventFilter(watched, event);
}

void CSystemSettingDlg::loadLanguages()
{
    // A combo box selects its first item by itself when it is filled. Setting the index to -1
    // afterwards undoes that when no path matches, so SaveSettings() does not store a language
    // nobody picked.
    int shown = -1;
    for (const LanguageFile& language : m_choices.languages) {
        m_language->addItem(language.name, language.path);
        if (language.path == m_settings.language)
            shown = m_language->count() - 1;
    }
    // A lang.ini that is none of them (edited by hand) shows no language and stays as it is.
    m_language->setCurrentIndex(shown);
    m_language->setEnabled(m_language->count() > 0);
}

// The quota has to come before the delete amount, because deleteTextChanged() compares with
// quotaMB.
void CSystemSettingDlg::LoadSettings()
{
    // The stored value is unsigned and may not fit an int: 3000000000 becomes 2147483647 instead
    // of turning negative.
    quotaMB = int(std::min<std::uint32_t>(m_settings.quotaMB, std::numeric_limits<int>::max()));
    m_quotaEdit->setText(QString::number(quotaMB));
    // Called directly as well, because setText() raises no textChanged() when the text is the
    // same. Only the slider is held to the range here; quotaMB keeps the loaded value for now.
    quotaTextChanged(m_quotaEdit->text());

    deleteMB = int(std::min<std::uint32_t>(m_settings.deleteMB, std::numeric_limits<int>::max()));
    m_deleteEdit->setText(QString::number(deleteMB));
    // May correct what was loaded: with a quota of 1000, a stored amount of 1200 is shown and kept
    // as 995.
    deleteTextChanged(m_deleteEdit->text());

    keepDays = m_settings.keepDays;
    m_keepDays->setValue(keepDays);

    autoOnTop = m_settings.popUpOnStart ? 1 : 0;

    archiveConnection = m_settings.archiveConnection;
    archiveStation = m_settings.archiveStation;
    m_archiveConnection->setText(archiveConnection);
    m_archiveStation->setText(archiveStation);
    // Only the note changes; the edits still show the stored connection and station.
    if (m_choices.archiveFromEnvironment)
        m_archiveNote->setText(GetLangText(QStringLiteral("SYS_ARCHIVE_FROM_ENVIRONMENT")));
    m_sendEarlier->setChecked(m_settings.sendEarlierRecordings);

    // findData() gives -1 for a policy not in the list, and the maximum turns that into the first
    // item.
    m_digitsKept->setCurrentIndex(std::max(0, m_digitsKept->findData(int(m_settings.digitsKept))));
    m_pauseByCodes->setChecked(m_settings.pauseByCodes);
    m_pauseCode->setText(m_settings.pauseCode);
    m_resumeCode->setText(m_settings.resumeCode);
    // Clearing a box that is already clear raises no toggled(), so without these two lines the
    // code edits would be enabled at opening although the pause is off.
    m_pauseCode->setEnabled(m_settings.pauseByCodes);
    m_resumeCode->setEnabled(m_settings.pauseByCodes);
}

// Starts from a copy of m_settings, so a setting this dialog has no control for goes back to the
// store unchanged.
SystemSettings CSystemSettingDlg::SaveSettings() const
{
    SystemSettings wanted = m_settings;
    // A negative number converted to unsigned would become a huge one, -1 turning into 4294967295,
    // so it is raised to 0 first.
    wanted.quotaMB = std::uint32_t(std::max(quotaMB, 0));
    wanted.deleteMB = std::uint32_t(std::max(deleteMB, 0));
    wanted.keepDays = keepDays;
    wanted.popUpOnStart = autoOnTop != 0;
    wanted.runAtLogin = m_runAtLogin->isChecked();
    // With no language selected the copied one stays.
    if (m_language->currentIndex() >= 0)
        wanted.language = m_language->currentData().toString();
    wanted.archiveConnection = m_archiveConnection->text().trimmed();
    wanted.archiveStation = m_archiveStation->text().trimmed();
    wanted.sendEarlierRecordings = m_sendEarlier->isChecked();
    wanted.digitsKept = evidence::DigitsPolicy(m_digitsKept->currentData().toInt());
    wanted.pauseByCodes = m_pauseByCodes->isChecked();
    // "a1" and "A1" are the same keys, so one spelling is stored.
    wanted.pauseCode = m_pauseCode->text().trimmed().toUpper();
    wanted.resumeCode = m_resumeCode->text().trimmed().toUpper();
    return wanted;
}

void CSystemSettingDlg::membersToControls()
{
    m_runAtLogin->setChecked(runAtLogin != 0);
    m_maxLabel->setText(maxQuotaText);
    m_autoOnTop->setChecked(autoOnTop != 0);
}

// No range check is needed, as the slider's own range bounds the value. Writing the edit runs
// quotaTextChanged(), which sets the slider to where it already is.
void CSystemSettingDlg::quotaSliderReleased()
{
    quotaMB = m_quotaSlider->value();
    showText(m_quotaEdit, QString::number(quotaMB));
}

// Numbers are incomplete while being typed: with a minimum of 100, the "2" and "25" on the way to
// 250 leave the slider at its lowest position. The inner maximum keeps the upper bound from
// falling below the lower one, which std::clamp does not allow.
void CSystemSettingDlg::quotaTextChanged(const QString& text)
{
    // The slider follows the typing; the quota itself waits for the edit to be left.
    m_quotaSlider->setValue(std::clamp(leadingInteger(text), kMinQuotaMB, std::max(kMinQuotaMB, maxQuotaMB)));
}

// Settles the quota when the edit is left, and again from save(). The lower bound is applied first
// and the upper one second: with a minimum of 100 and a largest quota of 80, an entry of 50
// becomes 100 and then 80.
void CSystemSettingDlg::quotaFocusLost()
{
    int value = leadingInteger(m_quotaEdit->text());
    if (value < kMinQuotaMB) {
        value = kMinQuotaMB;
        showText(m_quotaEdit, QString::number(value));
        // Behind the first digit, since setText() would leave the cursor at the end.
        m_quotaEdit->setCursorPosition(1);
    }
    // When the largest quota is below the smallest, the largest wins.
    if (value > maxQuotaMB) {
        value = maxQuotaMB;
        showText(m_quotaEdit, QString::number(value));
        m_quotaEdit->end(false);
    }
    m_quotaSlider->setValue(value);
    // The delete amount is not compared with the new quota here; save() does that.
    quotaMB = value;
}

// Unlike the quota, the amount is corrected at each change of the text. It is measured against
// quotaMB, the quota last settled, not against digits still being typed in the quota edit.
void CSystemSettingDlg::deleteTextChanged(const QString& text)
{
    int value = leadingInteger(text);
    if (value < 1) {
        value = 1;
        // Changing the text runs this method again from within. The corrected text needs no
        // further change, so the inner call ends there, and both calls store the same amount.
        showText(m_deleteEdit, QString::number(value));
        m_deleteEdit->setCursorPosition(1);
    }
    // An amount equal to the quota is let through while typing; save() lowers it.
    if (value > quotaMB) {
        value = amountUnder(quotaMB);
        showText(m_deleteEdit, QString::number(value));
        m_deleteEdit->end(false);
    }
    deleteMB = value;
}

// Settles the numbers first, then asks the store, and closes the dialog only on success. The quota
// goes before the delete amount, which is limited by it.
void CSystemSettingDlg::save()
{
    // Enter can press Save while the quota edit still has the focus: the quota is held to
    // the range here as well, so what is stored is what the station runs with.
    quotaFocusLost();
    autoOnTop = m_autoOnTop->isChecked() ? 1 : 0;
    keepDays = m_keepDays->value();
    // An empty edit stands for the default amount.
    deleteMB = m_deleteEdit->text().isEmpty() ? kDefaultDeleteMB : leadingInteger(m_deleteEdit->text());
    // Needed although typing is checked, because the quota may have been lowered since. Equality
    // counts here: 1000 with a quota of 1000 is saved as 995.
    if (deleteMB >= quotaMB)
        deleteMB = amountUnder(quotaMB);
    // Without a store callback the wanted settings themselves serve as the outcome.
    const SettingsOutcome<SystemSettings> outcome
        = m_store ? m_store(SaveSettings()) : SettingsOutcome<SystemSettings> { SaveSettings(), {}, {} };
    if (!outcome.ok()) {
        // What the operator typed stays for another try (or to be closed without saving).
        platform::showMessageBox(outcome.error, QCoreApplication::applicationName(), platform::MessageBoxButtons::Ok,
            platform::MessageBoxIcon::Warning);
        // Moves the focus to the field the store names; for another name it stays where it is.
        if (outcome.setting == archive::kConnectionSetting)
            m_archiveConnection->setFocus();
        else if (outcome.setting == archive::kStationSetting)
            m_archiveStation->setFocus();
        else if (outcome.setting == QStringLiteral("PauseCode"))
            m_pauseCode->setFocus();
        // m_settings has not been touched, so the next try builds on the same base.
        return;
    }
    // Takes over what the store reports as stored, which need not equal what was asked for.
    m_settings = outcome.stored;
    archiveConnection = m_settings.archiveConnection;
    archiveStation = m_settings.archiveStation;
    accept();
}
