/*
 * Runs the settings dialog to its end, then compares the settings from before with the saved ones,
 * field by field, and tells the operator about changes that need a notice.
 */
#include "recorder/views/DeviceSettings.h"

#include "platform/MessageBoxService.h"
#include "recorder/common/LangTable.h"

#include <utility>

DeviceSettingsChange editDeviceSettings(ChannelSettings current, CZEVSettingDlg::Store store, QWidget* parent)
{
    CZEVSettingDlg dialog(current, std::move(store), parent);
    // A dismissed dialog reports no change, and no notice is shown.
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return deviceSettingsSaved(current, dialog.settings());
}

DeviceSettingsChange deviceSettingsSaved(const ChannelSettings& before, const ChannelSettings& after)
{
    DeviceSettingsChange change;
    change.name = after.name != before.name;
    change.delay = after.stopDelaySec != before.stopDelaySec;
    change.format = after.fileFormat != before.fileFormat;
    change.level = after.voxLevel != before.voxLevel;
    // One test for both fields, so changing both still shows a single box.
    if (change.delay || change.level) {
        platform::showMessageBox(GetLangText(QStringLiteral("DEVICE_NOTICE")),
            GetLangText(QStringLiteral("DEVICE_NOTICE_TITLE")), platform::MessageBoxButtons::Ok,
            platform::MessageBoxIcon::Information);
    }
    return change;
}
