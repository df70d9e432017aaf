// The main window's playback row: the bar, its player and the window's side of both.
#include "recorder/shell/MainFrame.h"

#include "recorder/views/CFormPlayback.h"

CFormPlayback* CMainFrame::createPlaybackBar(QWidget* parent)
{
    views::PlaybackPlayer* player = m_settings.player;
    auto* bar = new CFormPlayback(m_playback, m_playback, views::systemDesktop(), parent);
    bar->setObjectName(QStringLiteral("playbackBar"));
    if (player)
        m_playback.attach(*player, m_mainView, bar);
    return bar;
}
