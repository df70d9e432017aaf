#include "recorder/station/ChannelSettings.h"

#include "recorder/station/ChannelInfo.h"

ChannelSettings channelSettingsOf(const DORA_CHANNEL_INFO_TAG& channel, int voxLevel)
{
    ChannelSettings settings;
    settings.name = channel.strName;
    settings.stopDelaySec = channel.nRecStopDelaySec;
    settings.fileFormat = channel.nFileFormat;
    settings.noticeEnable = channel.nNoticeEnable;
    settings.noticeVolume = channel.nNoticeVolume;
    settings.voxLevel = voxLevel;
    return settings;
}

void applyChannelSettings(DORA_CHANNEL_INFO_TAG& channel, const ChannelSettings& settings)
{
    channel.strName = settings.name;
    channel.nRecStopDelaySec = settings.stopDelaySec;
    channel.nFileFormat = settings.fileFormat;
    channel.nNoticeEnable = settings.noticeEnable;
    channel.nNoticeVolume = settings.noticeVolume;
}
