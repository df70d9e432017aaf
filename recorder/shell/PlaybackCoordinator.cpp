#include "recorder/shell/PlaybackCoordinator.h"

#include "recorder/shell/ArchiveSearch.h"
#include "recorder/station/Station.h"
#include "recorder/views/PlaybackController.h"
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

// The station's number of a record that plays: none for an archived one (no row here is it).
int localId(const CRecordData& record)
{
    return record.strStation.isEmpty() ? record.nID : -1;
}

} // namespace

PlaybackCoordinator::PlaybackCoordinator(RecordListController& lists, Station& station, ArchiveSearch* archive)
    : m_lists(lists)
    , m_station(station)
    , m_archive(archive)
{
}

void PlaybackCoordinator::attach(views::PlaybackController& controller, CRFMainView* view)
{
    views::PlaybackController* playback = &controller;
    if (m_archive) {
        // The fetched audio plays if the controller still holds that recording.
        QObject::connect(
            m_archive, &ArchiveSearch::fetched, playback, [playback](const CRecordData& record, bool searched) {
                const std::optional<CRecordData>& held = playback->record();
                if (held && held->nID == record.nID && held->strStation == record.strStation && held->strFile.isEmpty())
                    playback->playRecord(record, searched);
            });
    }
    if (!view)
        return;
    QObject::connect(view, &CRFMainView::recordActivated, playback, &views::PlaybackController::playRecord);
    QObject::connect(view, &CRFMainView::recordsSelected, playback, &views::PlaybackController::selectRecords);
    // A record changed in a list (its mark, memo, or the file its conversion made)
    // changes in the bar too.
    for (RecordTableModel* model : { m_lists.recent(), m_lists.searchResults() }) {
        QObject::connect(model, &QAbstractItemModel::dataChanged, playback,
            [model, playback](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                const QList<CRecordData>& records = model->records();
                for (int row = topLeft.row(); row <= bottomRight.row() && row < records.size(); ++row)
                    playback->recordChanged(records.at(row));
            });
        // Lists filled afresh after a deletion or recycling: a record held but not played,
        // that no list shows any more, may be gone; it is let go rather than marked or
        // annotated where no row is.
        QObject::connect(model, &QAbstractItemModel::modelReset, playback, [this, playback] {
            const std::optional<CRecordData>& held = playback->record();
            if (!held || playback->playingRecordId() >= 0)
                return;
            if (m_lists.recent()->rowOf(held->nID) < 0 && m_lists.searchResults()->rowOf(held->nID) < 0)
                playback->releaseRecord();
        });
    }
}

void PlaybackCoordinator::playingRecord(std::int64_t id)
{
    m_lists.setPlaying(id);
}

void PlaybackCoordinator::playOpened(const CRecordData& record)
{
    // The exit waits for any play; only a local recording is kept from deletion.
    m_station.playbackStarted(localId(record));
}

void PlaybackCoordinator::playStarted(const CRecordData& record)
{
    m_station.playStarted(record);
}

void PlaybackCoordinator::playClosed(const CRecordData& record)
{
    m_station.playbackEnded(localId(record));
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

void PlaybackCoordinator::verifyRecord(const CRecordData& record)
{
    if (record.strStation.isEmpty())
        m_station.verifyRecording(record.nID);
}

void PlaybackCoordinator::fetchRecord(const CRecordData& record, bool searched)
{
    if (m_archive)
        m_archive->fetch(record, searched);
}
