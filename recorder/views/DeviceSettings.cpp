#include "recorder/views/DeviceSettings.h"

#include "platform/MessageBoxService.h"
#include "recorder/common/EventLog.h"
#include "recorder/common/LangTable.h"
#include "recorder/common/LanguageFiles.h"
#include "recorder/common/VoxLevel.h"
#include "recorder/store/RecordDatabase.h"
#include "recorder/views/ZEVSettingDlg.h"

#include <QCoreApplication>

DeviceSettingsChange editDeviceSettings(
    DORA_CHANNEL_INFO_TAG& channel, CRecordDatabase& database, QWidget* parent, const QString& langFile)
{
    CZEVSettingDlg dialog(parent);
    dialog.deviceName = channel.strName;
    dialog.stopDelaySec = channel.nRecStopDelaySec;
    dialog.fileFormat = channel.nFileFormat;
    dialog.voxLevel = readVoxLevel(langFile).level;
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return applyDeviceSettings(channel, dialog, database, langFile);
}

DeviceSettingsChange applyDeviceSettings(
    DORA_CHANNEL_INFO_TAG& channel, const CZEVSettingDlg& dialog, CRecordDatabase& database, const QString& langFile)
{
    DeviceSettingsChange change;
    if (dialog.deviceName != channel.strName) {
        change.name = true;
        channel.strName = dialog.deviceName;
        database.UpdateDeviceConfig(channel.nID, QStringLiteral("strName"), channel.strName);
    }
    if (dialog.stopDelaySec != channel.nRecStopDelaySec) {
        change.delay = true;
        channel.nRecStopDelaySec = dialog.stopDelaySec;
        database.UpdateDeviceConfig(
            channel.nID, QStringLiteral("nRecStopDelaySec"), QString::number(channel.nRecStopDelaySec));
    }
    if (dialog.fileFormat != channel.nFileFormat) {
        change.format = true;
        channel.nFileFormat = dialog.fileFormat;
        database.UpdateDeviceConfig(channel.nID, QStringLiteral("nFileFormat"), QString::number(channel.nFileFormat));
    }
    if (!langFile.isEmpty() && dialog.voxLevel != readVoxLevel(langFile).level) {
        QString error;
        if (setLangFileValue(langFile, QStringLiteral("VL"), QString::number(dialog.voxLevel), &error)) {
            change.level = true;
            WriteLog("VOX level set to %d in %s", dialog.voxLevel, qUtf8Printable(langFile));
        } else {
            WriteLog("VOX level not stored: %s", qUtf8Printable(error));
            platform::showMessageBox(QStringLiteral("The VOX level could not be stored.\n%1").arg(error),
                QCoreApplication::applicationName(), platform::MessageBoxButtons::Ok,
                platform::MessageBoxIcon::Warning);
        }
    }
    if (change.delay || change.level) {
        platform::showMessageBox(GetLangText(QStringLiteral("DEVICE_NOTICE")),
            GetLangText(QStringLiteral("DEVICE_NOTICE_TITLE")), platform::MessageBoxButtons::Ok,
            platform::MessageBoxIcon::Information);
    }
    return change;
}
