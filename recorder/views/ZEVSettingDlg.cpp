#include "recorder/views/ZEVSettingDlg.h"

#include "platform/MessageBoxService.h"
#include "platform/widgets/DialogUnits.h"
#include "recorder/common/LangTable.h"
#include "recorder/common/VoxLevel.h"
#include "recorder/views/DialogLabel.h"
#include "recorder/views/SettingSlider.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>

#include <utility>

namespace {

constexpr int kWidthDlu = 246;
constexpr int kHeightDlu = 166;

QLabel* addLabel(QWidget* parent, const char* name, const QString& text, const QRect& rect, Qt::Alignment alignment)
{
    return addDialogLabel(parent, name, text, rect, alignment | Qt::AlignVCenter);
}

} // namespace

CZEVSettingDlg::CZEVSettingDlg(ChannelSettings settings, Store store, QWidget* parent)
    : QDialog(parent)
    , deviceName(settings.name)
    , stopDelaySec(settings.stopDelaySec)
    , fileFormat(settings.fileFormat)
    , voxLevel(settings.voxLevel)
    , m_settings(std::move(settings))
    , m_store(std::move(store))
{
    const platform::DialogUnits units = platform::DialogUnits::applyDialogFont(*this);
    setWindowTitle(GetLangText(QStringLiteral("DEVICE_TITLE")));
    setFixedSize(units.x(kWidthDlu), units.y(kHeightDlu));

    addLabel(this, "nameLabel", GetLangText(QStringLiteral("DEVICE_NAME")), units.rect(7, 12, 70, 10), Qt::AlignRight);
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("nameEdit"));
    m_name->setGeometry(units.rect(82, 10, 155, 14));

    auto* group = new QGroupBox(GetLangText(QStringLiteral("DEVICE_RECORD_GROUP")), this);
    group->setObjectName(QStringLiteral("recordGroup"));
    group->setGeometry(units.rect(7, 32, 232, 104));

    addLabel(this, "delayLabel", GetLangText(QStringLiteral("DEVICE_STOPDELAY")), units.rect(15, 44, 200, 10),
        Qt::AlignLeft);
    m_delay = new SettingSlider(this);
    m_delay->setObjectName(QStringLiteral("delaySlider"));
    m_delay->setRange(kMinDelay, kMaxDelay);
    m_delay->setTickPosition(QSlider::TicksBelow);
    m_delay->setTickInterval(1);
    m_delay->setPageStep(1);
    const QRect sliderRect = units.rect(15, 56, 216, 16);
    m_delay->setGeometry(sliderRect);
    // The fixed scale under the slider.
    for (int value = kMinDelay; value <= kMaxDelay; ++value) {
        const int x = 18 + (value - kMinDelay) * 210 / (kMaxDelay - kMinDelay);
        auto* mark = new QLabel(QString::number(value), this);
        mark->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        mark->setGeometry(units.rect(x - 6, 73, 12, 8));
    }

    // The level is the meter's number: an operator reads the level of the line and of a voice
    // off the meter and sets the start between them.
    addLabel(
        this, "levelLabel", GetLangText(QStringLiteral("DEVICE_VOXLEVEL")), units.rect(15, 92, 160, 10), Qt::AlignLeft);
    m_level = new QSpinBox(this);
    m_level->setObjectName(QStringLiteral("levelSpin"));
    m_level->setRange(kVoxLevelMin, kVoxLevelMax);
    m_level->setGeometry(units.rect(180, 90, 50, 14));

    addLabel(
        this, "formatLabel", GetLangText(QStringLiteral("DEVICE_FORMAT")), units.rect(15, 114, 70, 10), Qt::AlignRight);
    m_format = new QComboBox(this);
    m_format->setObjectName(QStringLiteral("formatList"));
    m_format->addItem(QStringLiteral("WAV, 256Kbps (16bit 16KHz)"));
    m_format->addItem(QStringLiteral("MP3, 16Kbps (16KHz)"));
    m_format->setGeometry(units.rect(90, 112, 140, 14));

    auto* saveButton = new QPushButton(GetLangText(QStringLiteral("DEVICE_SAVE_BTN")), this);
    saveButton->setObjectName(QStringLiteral("saveButton"));
    saveButton->setDefault(true);
    saveButton->setGeometry(units.rect(189, 144, 50, 14));

    // Only a slider let go with the mouse (thumb or track) sets the delay; keys move it alone.
    connect(m_delay, &QSlider::sliderReleased, this, [this] { stopDelaySec = m_delay->value(); });
    connect(saveButton, &QPushButton::clicked, this, &CZEVSettingDlg::save);
}

void CZEVSettingDlg::showEvent(QShowEvent* event)
{
    if (!m_loaded)
        loadControls();
    QDialog::showEvent(event);
}

void CZEVSettingDlg::loadControls()
{
    m_loaded = true;
    m_name->setText(deviceName);
    // A stored delay outside the range shows at the nearest end and stays as it is.
    m_delay->setValue(stopDelaySec);
    m_level->setValue(voxLevel);
    m_format->setCurrentIndex(fileFormat >= 0 && fileFormat < m_format->count() ? fileFormat : -1);
}

void CZEVSettingDlg::save()
{
    deviceName = m_name->text();
    voxLevel = m_level->value();
    // An unknown stored code has no entry to show; it is kept unless one is picked.
    if (m_format->currentIndex() >= 0)
        fileFormat = m_format->currentIndex();
    ChannelSettings wanted = m_settings;
    wanted.name = deviceName;
    wanted.stopDelaySec = stopDelaySec;
    wanted.fileFormat = fileFormat;
    wanted.voxLevel = voxLevel;
    const SettingsOutcome<ChannelSettings> outcome
        = m_store ? m_store(wanted) : SettingsOutcome<ChannelSettings> { wanted, {}, {} };
    if (!outcome.ok()) {
        // What the operator typed stays for another try (or to be closed without saving).
        platform::showMessageBox(outcome.error, QCoreApplication::applicationName(), platform::MessageBoxButtons::Ok,
            platform::MessageBoxIcon::Warning);
        return;
    }
    m_settings = outcome.stored;
    accept();
}
