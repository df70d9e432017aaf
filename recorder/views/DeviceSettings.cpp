#include "recorder/views/DeviceSettings.h"

#include "platform/MessageBoxService.h"
#include "recorder/common/LangTable.h"
#include "recorder/store/RecordDatabase.h"
#include "recorder/views/ZEVSettingDlg.h"


DeviceSettingsChange editDeviceSettings(DORA_CHANNEL_INFO_TAG& channel, CRecordDatabase& database, QWidget* parent)
{
    CZEVSettingDlg dialog(parent);
    dialog.deviceName = channel.strName;
    dialog.stopDelaySec = channel.nRecStopDelaySec;
    dialog.fileFormat = channel.nFileFormat;
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return applyDeviceSettings(channel, dialog, database);
}

DeviceSettingsChange applyDeviceSettings(
    DORA_CHANNEL_INFO_TAG& channel, const CZEVSettingDlg& dialog, CRecordDatabase& database)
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
        platform::showMessageBox(GetLangText(QStringLiteral("DEVICE_NOTICE")),
            GetLangText(QStringLiteral("DEVICE_NOTICE_TITLE")), platform::MessageBoxButtons::Ok,
            platform::MessageBoxIcon::Information);
    }
    if (dialog.fileFormat != channel.nFileFormat) {
        change.format = true;
        channel.nFileFormat = dialog.fileFormat;
        database.UpdateDeviceConfig(channel.nID, QStringLiteral("nFileFormat"), QString::number(channel.nFileFormat));
    }
    return change;
}
