#include "recorder/shell/PlaybackCoordinator.h"

#include "recorder/common/EventLog.h"
#include "recorder/station/Station.h"
#include "recorder/views/RFListPage.h"
#include "recorder/views/RFMainView.h"
#include "recorder/views/RecordListController.h"

#include <limits>

namespace {

// Records are numbered in 32 bits in the database.
bool fitsRowId(std::int64_t id)
{
    return id > 0 && id <= std::numeric_limits<int>::max();
}

} // namespace

PlaybackCoordinator::PlaybackCoordinator(RecordListController& lists, Station& station)
    : m_lists(lists)
    , m_station(station)
{
}

void PlaybackCoordinator::attach(views::PlaybackPlayer& player, CRFMainView* view, CFormPlayback* bar)
{
    m_player = &player;
    m_view = view;
    m_bar = bar;
    m_player->setEndHandler([this](views::PlayEnd end) { onPlayEnded(end); });
}

std::int64_t PlaybackCoordinator::playingRecordId() const
{
    return m_counted ? m_playingId : -1;
}

void PlaybackCoordinator::stopPlaybackForDelete()
{
    if (m_bar)
        m_bar->StopPlayback();
    else
        close();
}

void PlaybackCoordinator::stopForExit()
{
    close();
}

void PlaybackCoordinator::playSelected()
{
    if (GetSelectedRecord() && m_bar)
        m_bar->PlaySelected();
}

void PlaybackCoordinator::onPlayEnded(CFormPlayback::PlayEnd end)
{
    setCounted(false);
    if (m_bar)
        m_bar->onPlayEnded(end);
}

void PlaybackCoordinator::setCounted(bool playing)
{
    if (playing == m_counted)
        return;
    m_counted = playing;
    if (playing) {
        m_heldId = m_playingId;
        m_station.playbackStarted(int(m_heldId));
    } else {
        m_station.playbackEnded(int(m_heldId));
        m_heldId = -1;
    }
}

views::PlaybackHost::Selection PlaybackCoordinator::AdoptPlayingSelection()
{
    Selection selection;
    if (!m_view)
        return selection;
    m_playingTab = m_view->activeTab();
    selection.searched = m_playingTab == CRFMainView::kSearchTab;
    if (CRFListPage* page = m_view->activePage())
        selection.id = page->GetSelectedID();
    m_playingId = selection.id;
    m_lists.setPlaying(m_playingId);
    return selection;
}

bool PlaybackCoordinator::GetSelectedRecord()
{
    CRFListPage* page = m_view ? m_view->activePage() : nullptr;
    if (!page)
        return false;
    const QList<CRecordData> selected = page->GetSelectedRecords();
    if (selected.isEmpty())
        return false;
    m_current = selected.first();
    m_current.strFile = m_station.recordingPath(m_current.strFile);
    return true;
}

void PlaybackCoordinator::ToggleCurrentMark()
{
    if (!fitsRowId(m_current.nID))
        return;
    const bool mark = !m_current.bMark;
    const int id = static_cast<int>(m_current.nID);
    // The row only changes when the database took the change, so the list never shows
    // a mark that the next start would not find.
    if (!m_station.setMark(id, mark))
        return;
    m_current.bMark = mark;
    m_lists.setMark(id, mark);
}

void PlaybackCoordinator::StoreCurrentMemo(const QString& memo)
{
    if (!fitsRowId(m_current.nID))
        return;
    const int id = static_cast<int>(m_current.nID);
    if (!m_station.setMemo(id, memo))
        return;
    m_current.strMemo = memo;
    m_lists.setMemo(id, memo);
}

bool PlaybackCoordinator::play(const QString& path, std::int64_t fromMs)
{
    if (!m_player)
        return false;
    const bool playing = m_player->play(path, fromMs);
    setCounted(playing);
    return playing;
}

void PlaybackCoordinator::pause()
{
    if (m_player)
        m_player->pause();
}

void PlaybackCoordinator::resume()
{
    if (m_player)
        m_player->resume();
}

void PlaybackCoordinator::close()
{
    if (m_player)
        m_player->close();
    setCounted(false);
}

bool PlaybackCoordinator::isOpen() const
{
    return m_player && m_player->isOpen();
}

bool PlaybackCoordinator::isPaused() const
{
    return m_player && m_player->isPaused();
}

std::int64_t PlaybackCoordinator::lengthMs() const
{
    return m_player ? m_player->lengthMs() : 0;
}

std::int64_t PlaybackCoordinator::positionMs() const
{
    return m_player ? m_player->positionMs() : 0;
}
