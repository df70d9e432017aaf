#pragma once

#include "recorder/views/PlaybackSeams.h"

#include <cstdint>

class ArchiveSearch;
class CRFMainView;
class RecordListController;
class Station;

namespace views {
class PlaybackController;
}

// The main window's side of listening: it joins the record lists to the playback controller
// (an activated row's record goes to it once, the selection follows it, a changed record
// reaches it), has the station store the marks and memos, and tells the station what plays:
// the exit waits for it, and recycling and deleting leave it alone.
//
// Threads: GUI thread only; owned by the main window.
class PlaybackCoordinator final : public views::PlaybackHost {
public:
    // archive: where an archived recording's audio is fetched from (may be null).
    PlaybackCoordinator(RecordListController& lists, Station& station, ArchiveSearch* archive = nullptr);

    // Once the window's parts exist: connects the view's lists to the controller.
    void attach(views::PlaybackController& controller, CRFMainView* view);

    // views::PlaybackHost
    void playingRecord(std::int64_t id) override;
    void playOpened(const CRecordData& record) override;
    void playStarted(const CRecordData& record) override;
    void playClosed(const CRecordData& record) override;
    bool storeMark(std::int64_t id, bool mark) override;
    bool storeMemo(std::int64_t id, const QString& memo) override;
    QString recordingPath(const QString& strFile) const override;
    void verifyRecord(const CRecordData& record) override;
    void fetchRecord(const CRecordData& record, bool searched) override;

private:
    RecordListController& m_lists;
    Station& m_station;
    ArchiveSearch* m_archive = nullptr;
};
