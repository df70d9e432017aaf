// The main window's listening part: the playback bar with its player.
#include "recorder/shell/MainFrame.h"

#include "platform/MediaPlayer.h"
#include "recorder/shell/RecordingPlayer.h"
#include "recorder/views/CFormPlayback.h"

// Uses the player given in the settings, or makes one. A player made here belongs to m_ownPlayer;
// moving the unique_ptr leaves the object in place, so the raw pointer passed to attach stays
// valid.
CFormPlayback* CMainFrame::createPlaybackBar(QWidget* parent)
{
    views::PlaybackPlayer* player = m_settings.player;
    if (!player) {
        auto own = std::make_unique<RecordingPlayer>(platform::systemMediaPlayer());
        player = own.get();
        m_ownPlayer = std::move(own);
    }
    auto* bar = new CFormPlayback(m_playback, m_playback, views::systemDesktop(), parent);
    bar->setObjectName(QStringLiteral("playbackBar"));
    m_playback.attach(*player, m_mainView, bar);
    return bar;
}
