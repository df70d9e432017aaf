// The main window's listening parts: the playback bar with its player, and the status
// panel's side of the announcements.
#include "recorder/shell/MainFrame.h"

#include "platform/MediaPlayer.h"
#include "recorder/shell/Guarded.h"
#include "recorder/shell/RecordingPlayer.h"
#include "recorder/views/CFormPlayback.h"
#include "recorder/views/FormInfo.h"

CFormPlayback* CMainFrame::createPlaybackBar(QWidget* parent)
{
    views::PlaybackPlayer* player = m_settings.player;
    if (!player) {
        auto own = std::make_unique<RecordingPlayer>(platform::systemMediaPlayer());
        own->setEndHandler([this](CFormPlayback::PlayEnd end) { m_playback.onPlayEnded(end); });
        player = own.get();
        m_ownPlayer = std::move(own);
    }
    auto* bar = new CFormPlayback(m_playback, m_playback, views::systemDesktop(), parent);
    bar->setObjectName(QStringLiteral("playbackBar"));
    m_playback.attach(*player, m_mainView, bar);
    // Delete stops the play first; recycling and a new search know which record plays.
    setPlaybackHooks([this] { stopPlaybackForDelete(); }, [this] { return playingRecordId(); });
    m_playback.setPlayingHandler([this](std::int64_t id, bool playing) {
        if (playing)
            m_busy.hold(int(id));
        else
            m_busy.release(int(id));
    });

    NoticePlayer& notice = m_notice.player();
    connect(&notice, &NoticePlayer::noticeListLoaded, this, guarded([this, &notice] {
        QStringList names;
        for (const ZEV100_NOTICE_TAG& entry : notice.noticeList())
            names << entry.name;
        m_formInfo->FillNoticeControls(names, notice.noticeVolume(), notice.noticeAutoplay());
    }));
    // The channel's row in memory follows the operator, so a reconnection keeps the choice.
    connect(&notice, &NoticePlayer::channelNoticeSettingChanged, this, guarded([this](int kind, int value) {
        DORA_CHANNEL_INFO_TAG* channel = channel1();
        if (!channel)
            return;
        if (kind == NoticePlayer::kOptionAutoplay)
            channel->nNoticeEnable = value;
        else if (kind == NoticePlayer::kOptionVolume)
            channel->nNoticeVolume = value;
    }));
    return bar;
}
