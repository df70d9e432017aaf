#include "recorder/shell/PlaybackCoordinator.h"

#include "recorder/shell/ArchiveSearch.h"
#include "recorder/station/Station.h"
#include "recorder/views/RFMainView.h"
#include "recorder/views/RecordListController.h"
#include "recorder/views/RecordTableModel.h"

#include <limits>

namespace {

// Records are numbered in 32 bits in the database.
bool fitsRowId(std::int64_t id)
{
    return id > 0 && id <= std::numeric_limits<int>::max();
}

} // namespace

PlaybackCoordinator::PlaybackCoordinator(RecordListController& lists, Station& station, ArchiveSearch* archive)
    : m_lists(lists)
    , m_station(station)
    , m_archive(archive)
{
}

void PlaybackCoordinator::attach(views::PlaybackPlayer& player, CRFMainView* view, CFormPlayback* bar)
{
    m_player = &player;
    m_bar = bar;
    m_player->setEndHandler([this](views::PlayEnd end) { onPlayEnded(end); });
    if (!view || !bar)
        return;
    if (m_archive) {
        // The fetched audio plays if the bar still holds that recording.
        QObject::connect(m_archive, &ArchiveSearch::fetched, bar, [bar](const CRecordData& record, bool searched) {
            const std::optional<CRecordData>& held = bar->record();
            if (held && held->nID == record.nID && held->strStation == record.strStation && held->strFile.isEmpty())
                bar->playRecord(record, searched);
        });
    }
    QObject::connect(view, &CRFMainView::recordActivated, bar, &CFormPlayback::playRecord);
    QObject::connect(view, &CRFMainView::recordsSelected, bar, &CFormPlayback::selectRecords);
    // A record changed in a list (its mark, memo, or the file its conversion made)
    // changes in the bar too.
    for (RecordTableModel* model : { m_lists.recent(), m_lists.searchResults() }) {
        QObject::connect(model, &QAbstractItemModel::dataChanged, bar,
            [model, bar](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                const QList<CRecordData>& records = model->records();
                for (int row = topLeft.row(); row <= bottomRight.row() && row < records.size(); ++row)
                    bar->recordChanged(records.at(row));
            });
        // Lists filled afresh after a deletion or recycling: a record the bar holds but
        // nothing plays, and that no list shows any more, may be gone; the bar lets it go
        // rather than mark or annotate a row that is not there.
        QObject::connect(model, &QAbstractItemModel::modelReset, bar, [this, bar] {
            const std::optional<CRecordData>& held = bar->record();
            if (!held || isOpen())
                return;
            if (m_lists.recent()->rowOf(held->nID) < 0 && m_lists.searchResults()->rowOf(held->nID) < 0)
                bar->releaseRecord();
        });
    }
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
        const std::optional<CRecordData> held = m_bar ? m_bar->record() : std::nullopt;
        m_heldArchived = held && !held->strStation.isEmpty();
        // The exit waits for any play; only a local recording is kept from deletion.
        m_station.playbackStarted(m_heldArchived ? -1 : int(m_heldId));
    } else {
        m_station.playbackEnded(m_heldArchived ? -1 : int(m_heldId));
        m_heldId = -1;
        m_heldArchived = false;
    }
}

void PlaybackCoordinator::playingRecord(std::int64_t id)
{
    m_playingId = id;
    m_lists.setPlaying(id);
}

bool PlaybackCoordinator::storeMark(std::int64_t recordId, bool mark)
{
    if (!fitsRowId(recordId))
        return false;
    const int id = static_cast<int>(recordId);
    // The row only changes when the database took the change, so the list never shows
    // a mark that the next start would not find.
    if (!m_station.setMark(id, mark))
        return false;
    m_lists.setMark(id, mark);
    return true;
}

bool PlaybackCoordinator::storeMemo(std::int64_t recordId, const QString& memo)
{
    if (!fitsRowId(recordId))
        return false;
    const int id = static_cast<int>(recordId);
    if (!m_station.setMemo(id, memo))
        return false;
    m_lists.setMemo(id, memo);
    return true;
}

QString PlaybackCoordinator::recordingPath(const QString& strFile) const
{
    return m_station.recordingPath(strFile);
}

void PlaybackCoordinator::fetchRecord(const CRecordData& record, bool searched)
{
    if (m_archive)
        m_archive->fetch(record, searched);
}

void PlaybackCoordinator::openBaseDevice()
{
    if (m_player)
        m_player->openBaseDevice();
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
