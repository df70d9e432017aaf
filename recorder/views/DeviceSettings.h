#pragma once

#include "recorder/station/ChannelInfo.h"

class CRecordDatabase;
class CZEVSettingDlg;
class QWidget;

// What the device settings command changed on a channel.
struct DeviceSettingsChange {
    bool name = false; // the caller shows the new name and hands the panel a new table copy
    bool delay = false; // the recorder takes it at its next start
    bool format = false;
};

// The device settings command: shows the dialog for the channel and applies what changed to
// it and to its stored row.
//
// Threads: GUI thread only.
DeviceSettingsChange editDeviceSettings(DORA_CHANNEL_INFO_TAG& channel, CRecordDatabase& database, QWidget* parent);

// The part after an accepted dialog: each value that differs from the channel (the name
// compared exactly) is set on the channel and stored; a changed delay is followed by
// one notice box.
DeviceSettingsChange applyDeviceSettings(
    DORA_CHANNEL_INFO_TAG& channel, const CZEVSettingDlg& dialog, CRecordDatabase& database);
