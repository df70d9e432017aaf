#include "recorder/views/SystemSettingDlg.h"

#include "platform/DialogUnits.h"
#include "platform/MessageBoxService.h"
#include "recorder/common/LangTable.h"
#include "recorder/store/RecordDatabase.h"
#include "recorder/views/DecimalText.h"
#include "recorder/views/DialogLabel.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QStorageInfo>

#include <algorithm>
#include <limits>

namespace {

constexpr int kWidthDlu = 250;
constexpr int kHeightDlu = 150;
constexpr int kDefaultQuotaMB = 10;
constexpr int kDefaultDeleteMB = 1;
constexpr int kDeleteMargin = 5;

std::int64_t programFolderFreeBytes()
{
    const QStorageInfo storage(QCoreApplication::applicationDirPath());
    if (!storage.isValid())
        return 0;
    return std::max<std::int64_t>(storage.bytesFree(), 0);
}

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

} // namespace

CSystemSettingDlg::CSystemSettingDlg(
    CRecordDatabase& database, std::int64_t usedBytes, SystemSettingsPlaces places, QWidget* parent)
    : QDialog(parent)
    , m_database(database)
    , m_places(std::move(places))
{
    if (m_places.programPath.isEmpty())
        m_places.programPath = QCoreApplication::applicationFilePath();
    if (!m_places.freeBytes)
        m_places.freeBytes = programFolderFreeBytes;

    const platform::DialogUnits units = platform::DialogUnits::applyDialogFont(*this);
    setWindowTitle(GetLangText(QStringLiteral("SYS_TITLE")));
    setFixedSize(units.x(kWidthDlu), units.y(kHeightDlu));

    auto* group = new QGroupBox(GetLangText(QStringLiteral("SYS_RECYCLE_GROUP_NAME")), this);
    group->setObjectName(QStringLiteral("recycleGroup"));
    group->setGeometry(units.rect(7, 7, 236, 92));

    addLabel(
        this, "quotaLabel", GetLangText(QStringLiteral("SYS_QUOTASIZE")), units.rect(14, 22, 60, 10), Qt::AlignRight);
    m_quotaSlider = new QSlider(Qt::Horizontal, this);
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

    m_autoOnTop = new QCheckBox(GetLangText(QStringLiteral("SYS_AUTOONTOP")), this);
    m_autoOnTop->setObjectName(QStringLiteral("autoOnTopCheck"));
    m_autoOnTop->setGeometry(units.rect(14, 106, 228, 10));

    // Nothing registers the program to run at login, so its box stays out of sight.
    auto* loginGroup = new QGroupBox(this);
    loginGroup->setObjectName(QStringLiteral("loginGroup"));
    loginGroup->hide();
    m_runAtLogin = new QCheckBox(this);
    m_runAtLogin->setObjectName(QStringLiteral("runAtLoginCheck"));
    m_runAtLogin->hide();

    auto* saveButton = new QPushButton(GetLangText(QStringLiteral("SYS_SAVE_BTN")), this);
    saveButton->setObjectName(QStringLiteral("saveButton"));
    saveButton->setGeometry(units.rect(136, 128, 50, 14));
    auto* closeButton = new QPushButton(GetLangText(QStringLiteral("SYS_CANCEL_BTN")), this);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    closeButton->setGeometry(units.rect(193, 128, 50, 14));

    runAtLogin = IsRunAtLogin();
    maxQuotaMB = int(std::min<std::int64_t>(
        (std::max<std::int64_t>(m_places.freeBytes(), 0) >> 20) + (std::max<std::int64_t>(usedBytes, 0) >> 20),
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
    connect(saveButton, &QPushButton::clicked, this, &CSystemSettingDlg::save);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);

    LoadSettings();
    membersToControls();
}

bool CSystemSettingDlg::edit(CRecordDatabase& database, std::int64_t usedBytes, int& runningQuotaMB, bool& popUpOnStart,
    QWidget* parent, SystemSettingsPlaces places)
{
    CSystemSettingDlg dialog(database, usedBytes, std::move(places), parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    runningQuotaMB = dialog.quotaMB;
    popUpOnStart = dialog.autoOnTop != 0;
    return true;
}

int CSystemSettingDlg::IsRunAtLogin() const
{
    QFile entry(m_places.autostartEntry);
    if (!entry.exists())
        return 0;
    if (!entry.open(QIODevice::ReadOnly | QIODevice::Text)) {
        platform::showMessageBox(QStringLiteral("Error : Can not open Reg.(Code:001)"));
        return 0;
    }
    const QString exec = QStringLiteral("Exec=");
    while (!entry.atEnd()) {
        const QString line = QString::fromUtf8(entry.readLine()).trimmed();
        if (line.startsWith(exec))
            return line.mid(exec.size()) == m_places.programPath ? 1 : 0;
    }
    return 0;
}

bool CSystemSettingDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_quotaEdit && event->type() == QEvent::FocusOut)
        quotaFocusLost();
    return QDialog::eventFilter(watched, event);
}

void CSystemSettingDlg::LoadSettings()
{
    const QString threshold = m_database.GetSystemValue(QStringLiteral("Threshold"));
    quotaMB = threshold.isEmpty() ? kDefaultQuotaMB : leadingInteger(threshold);
    m_quotaEdit->setText(threshold);
    quotaTextChanged(m_quotaEdit->text()); // also when the text was already empty

    const QString amount = m_database.GetSystemValue(QStringLiteral("Delete"));
    deleteMB = amount.isEmpty() ? kDefaultDeleteMB : leadingInteger(amount);
    m_deleteEdit->setText(amount);
    deleteTextChanged(m_deleteEdit->text());

    autoOnTop = m_database.GetSystemValue(QStringLiteral("AutoOnTop")) == QLatin1String("1") ? 1 : 0;
}

void CSystemSettingDlg::SaveSettings()
{
    m_database.SetSystemValue(QStringLiteral("Threshold"), QString::number(quotaMB));
    m_database.SetSystemValue(QStringLiteral("Delete"), QString::number(deleteMB));
    m_database.SetSystemValue(QStringLiteral("AutoOnTop"), QString::number(autoOnTop));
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
    runAtLogin = m_runAtLogin->isChecked() ? 1 : 0;
    autoOnTop = m_autoOnTop->isChecked() ? 1 : 0;
    quotaMB = m_quotaEdit->text().isEmpty() ? kDefaultQuotaMB : leadingInteger(m_quotaEdit->text());
    deleteMB = m_deleteEdit->text().isEmpty() ? kDefaultDeleteMB : leadingInteger(m_deleteEdit->text());
    if (deleteMB >= quotaMB)
        deleteMB = amountUnder(quotaMB);
    SaveSettings();
    accept();
}
