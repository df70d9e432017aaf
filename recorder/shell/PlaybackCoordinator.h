#pragma once

#include "recorder/views/CFormPlayback.h"
#include "recorder/views/PlaybackSeams.h"

#include <cstdint>

class ArchiveSearch;
class CRFMainView;
class RecordListController;
class Station;

// The main window's side of listening: it joins the record lists to the playback bar
// (an activated row's record goes to the bar once, the selection follows it, a changed
// record reaches it), has the station store the bar's marks and memos, and wraps the
// recording player so the station knows what plays: the exit waits for it, and recycling
// and deleting leave it alone.
//
// The real player reports the end of a play to onPlayEnded.
//
// Threads: GUI thread only; owned by the main window.
class PlaybackCoordinator final : public views::PlaybackHost, public views::PlaybackPlayer {
public:
    // archive: where an archived recording's audio is fetched from (may be null).
    PlaybackCoordinator(RecordListController& lists, Station& station, ArchiveSearch* archive = nullptr);

    // Once the window's parts exist: connects the view's lists to the bar.
    void attach(views::PlaybackPlayer& player, CRFMainView* view, CFormPlayback* bar);

    // The record being played or paused, -1 when nothing plays.
    std::int64_t playingRecordId() const;
    // The bar stops (a record about to be deleted must not stay open).
    void stopPlaybackForDelete();
    // The exit closes whatever plays, so the quit need not wait for its end.
    void stopForExit();
    // The player's report: a play came to its end, was cut short or failed.
    void onPlayEnded(CFormPlayback::PlayEnd end);

    // views::PlaybackHost
    void playingRecord(std::int64_t id) override;
    bool storeMark(std::int64_t id, bool mark) override;
    bool storeMemo(std::int64_t id, const QString& memo) override;
    QString recordingPath(const QString& strFile) const override;
    void fetchRecord(const CRecordData& record, bool searched) override;

    // views::PlaybackPlayer, forwarded to the real player.
    void openBaseDevice() override;
    bool play(const QString& path, std::int64_t fromMs) override;
    void pause() override;
    void resume() override;
    void close() override;
    bool isOpen() const override;
    bool isPaused() const override;
    std::int64_t lengthMs() const override;
    std::int64_t positionMs() const override;
    // The coordinator takes the real player's end itself (attach); the bar hears of it from there.
    void setEndHandler(EndHandler) override { }

private:
    void setCounted(bool playing);

    RecordListController& m_lists;
    Station& m_station;
    ArchiveSearch* m_archive = nullptr;
    views::PlaybackPlayer* m_player = nullptr;
    CFormPlayback* m_bar = nullptr;
    std::int64_t m_playingId = -1;
    // A play is open and counted by the exit.
    bool m_counted = false;
    std::int64_t m_heldId = -1;
    bool m_heldArchived = false; // what plays is an archived recording: no row here is busy
};
