#pragma once

#include "recorder/common/VoxLevel.h"
#include "recorder/station/SettingsOutcome.h"

#include <QString>

struct DORA_CHANNEL_INFO_TAG;

// One channel's settings as one value: what the device settings show, what the station stores
// and runs the channel with. The station owns the running values (in its channel table).
//
// Adding a setting kept in the channel's DOraConfig row is one member here, one line in
// forEachChannelColumn naming its column, and the column's member in DORA_CHANNEL_INFO_TAG
// (ChannelSettings.cpp copies between the two); the store must know the column
// (CRecordDatabase::kWritableDeviceColumns, read in LoadDeviceConfig).
struct ChannelSettings {
    QString name; // the line's name, shown and stored with each recording
    int stopDelaySec = 5; // seconds of silence that end a recording
    int fileFormat = 1; // 0 WAV, 1 MP3; another stored code is kept as it is
    int noticeEnable = 0; // an announcement plays when a recording starts
    int noticeVolume = 3;
    int voxLevel = kVoxLevelDefault; // "VL" in the language file: one level for every channel

    bool operator==(const ChannelSettings&) const = default;
};

// Every setting kept in DOraConfig, by its column: visit(column, member...) for each, with that
// member of each of the settings given.
template <typename Visit, typename... Settings> void forEachChannelColumn(Visit&& visit, Settings&... settings)
{
    visit(QStringLiteral("strName"), settings.name...);
    visit(QStringLiteral("nRecStopDelaySec"), settings.stopDelaySec...);
    visit(QStringLiteral("nFileFormat"), settings.fileFormat...);
    visit(QStringLiteral("nNoticeEnable"), settings.noticeEnable...);
    visit(QStringLiteral("nNoticeVolume"), settings.noticeVolume...);
}

// A channel table row's settings, and the row with settings put in (nothing else changes).
ChannelSettings channelSettingsOf(const DORA_CHANNEL_INFO_TAG& channel, int voxLevel);
void applyChannelSettings(DORA_CHANNEL_INFO_TAG& channel, const ChannelSettings& settings);
