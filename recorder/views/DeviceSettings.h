#pragma once

#include "recorder/views/ZEVSettingDlg.h"

class QWidget;

// What the device settings command changed on a channel.
struct DeviceSettingsChange {
    bool name = false;
    bool delay = false; // the recorder takes it at its next start
    bool format = false;
    bool level = false; // the recorder takes it at its next start
};

// The device settings command: shows the dialog on the channel's settings, and store keeps what
// the operator saves (the dialog stays open while it cannot). A stored change of the delay or
// the level is followed by one notice box. What was stored differently from before.
//
// Threads: GUI thread only.
DeviceSettingsChange editDeviceSettings(ChannelSettings current, CZEVSettingDlg::Store store, QWidget* parent);

// The part after a stored save: what differs (the name compared exactly), with the notice box
// for a changed delay or level.
DeviceSettingsChange deviceSettingsSaved(const ChannelSettings& before, const ChannelSettings& after);
