#include "recorder/station/NoticeController.h"

#include "recorder/station/ChannelInfo.h"
#include "recorder/store/RecordDatabase.h"

NoticeController::NoticeController(platform::WaveOutput& output, const QString& folder)
    : m_player(output, folder)
{
}

void NoticeController::configure(const DORA_CHANNEL_INFO_TAG& channel)
{
    if (m_configured)
        return;
    m_configured = true;
    m_channelId = channel.nID;
    m_player.applyStoredSettings(channel.nNoticeEnable, channel.nNoticeVolume);
}

void NoticeController::storeChanges(CRecordDatabase& database) const
{
    if (const std::optional<int> autoplay = m_player.autoplayToStore())
        database.UpdateDeviceConfig(m_channelId, QStringLiteral("nNoticeEnable"), QString::number(*autoplay));
    if (const std::optional<int> volume = m_player.volumeToStore())
        database.UpdateDeviceConfig(m_channelId, QStringLiteral("nNoticeVolume"), QString::number(*volume));
}
