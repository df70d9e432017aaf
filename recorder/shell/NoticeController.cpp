/*
 * Keeps the announcement's autoplay setting and volume beside the values they were loaded with.
 * configure loads both pairs from the channel's record, and storeChanges writes back those that
 * differ. A missing default file replaces the autoplay setting with NoDefaultFile, which is never
 * written to the database. When a recording starts, the default announcement is asked for if the
 * player is ready and autoplay is on.
 */
#include "recorder/shell/NoticeController.h"

#include "recorder/common/EventLog.h"
#include "recorder/store/RecordDatabase.h"
#include "recorder/views/ChannelInfo.h"

#include <QFile>

void NoticeController::checkDefaultFile()
{
    if (QFile::exists(kDefaultFile))
        return;
    WriteLog("[Notice] missing Default notice wave file");
    m_autoplay = NoticeAutoplay::NoDefaultFile;
}

void NoticeController::configure(const DORA_CHANNEL_INFO_TAG& channel)
{
    m_channelId = 1;
    // Once the default file is known to be missing, the stored setting must not switch autoplay on
    // again.
    if (m_autoplay != NoticeAutoplay::NoDefaultFile) {
        m_autoplay = NoticeAutoplay(channel.nNoticeEnable);
        m_storedAutoplay = m_autoplay;
    }
    m_volume = channel.nNoticeVolume;
    m_storedVolume = channel.nNoticeVolume;
}

// Leaves the stored values as they were, so a second call writes the same changes again.
void NoticeController::storeChanges(CRecordDatabase& database) const
{
    if (m_autoplay != NoticeAutoplay::NoDefaultFile && m_autoplay != m_storedAutoplay)
        database.UpdateDeviceConfig(
            m_channelId, QStringLiteral("nNoticeEnable"), QString::number(static_cast<int>(m_autoplay)));
    if (m_volume != m_storedVolume)
        database.UpdateDeviceConfig(m_channelId, QStringLiteral("nNoticeVolume"), QString::number(m_volume));
}

void NoticeController::onRecordingStarted()
{
    if (m_ready && m_autoplay == NoticeAutoplay::On)
        playDefault();
}

// The operations below wait for the announcement player; the controls and the points
// of the recording flow are already wired to them.

bool NoticeController::InitNotice()
{
    return false;
}

void NoticeController::PlayNotice()
{
}

void NoticeController::StopNotice()
{
}

void NoticeController::LoadNoticeList()
{
}

int NoticeController::PlayNoticeFile(int)
{
    return 0;
}

void NoticeController::SetNoticeOption(int, int)
{
}

void NoticeController::closeOutput()
{
}

void NoticeController::playDefault()
{
}
