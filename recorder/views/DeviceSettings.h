#pragma once

#include "recorder/station/ChannelInfo.h"

#include <QString>

class CRecordDatabase;
class CZEVSettingDlg;
class QWidget;

// What the device settings command changed on a channel.
struct DeviceSettingsChange {
    bool name = false; // the caller shows the new name and hands the panel a new table copy
    bool delay = false; // the recorder takes it at its next start
    bool format = false;
    bool level = false; // the VOX level in the language file; the recorder takes it at its next start
};

// The device settings command: shows the dialog for the channel with the VOX level of the
// language file, and applies what changed to it, to its stored row and to the language file.
//
// Threads: GUI thread only.
DeviceSettingsChange editDeviceSettings(DORA_CHANNEL_INFO_TAG& channel, CRecordDatabase& database, QWidget* parent,
    const QString& langFile = QStringLiteral("lang.ini"));

// The part after an accepted dialog: each value that differs from the channel (the name
// compared exactly) is set on the channel and stored; with a language file, a level that
// differs from the one in use is stored there under "VL". A changed delay or level is
// followed by one notice box.
DeviceSettingsChange applyDeviceSettings(DORA_CHANNEL_INFO_TAG& channel, const CZEVSettingDlg& dialog,
    CRecordDatabase& database, const QString& langFile = {});
