#pragma once

#include "recorder/views/CFormPlayback.h"
#include "recorder/store/RecordData.h"
#include "recorder/views/PlaybackSeams.h"

#include <cstdint>

class CRFMainView;
class RecordListController;
class Station;

// The main window's side of listening: the playback bar's host (the current record, the
// list selection it plays, its mark and memo) and a wrapper around the recording player
// that tells the station which record plays, so the exit waits for it and recycling and
// deleting leave it alone. The current record holds its file's full path.
//
// The real player reports the end of a play to onPlayEnded.
//
// Threads: GUI thread only; owned by the main window.
class PlaybackCoordinator final : public views::PlaybackHost, public views::PlaybackPlayer {
public:
    PlaybackCoordinator(RecordListController& lists, Station& station);

    // Once the window's parts exist.
    void attach(views::PlaybackPlayer& player, CRFMainView* view, CFormPlayback* bar);

    // The record being played or paused, -1 when nothing plays.
    std::int64_t playingRecordId() const;
    // The bar stops (a record about to be deleted must not stay open).
    void stopPlaybackForDelete();
    // The exit closes whatever plays, so the quit need not wait for its end.
    void stopForExit();
    // A list row was activated: the bar plays the selected record.
    void playSelected();
    // The player's report: a play came to its end or was cut short.
    void onPlayEnded(CFormPlayback::PlayEnd end);

    // views::PlaybackHost
    Selection AdoptPlayingSelection() override;
    bool GetSelectedRecord() override;
    const CRecordData& currentRecord() const override { return m_current; }
    void ToggleCurrentMark() override;
    void StoreCurrentMemo(const QString& memo) override;

    // views::PlaybackPlayer, forwarded to the real player.
    bool play(const QString& path, std::int64_t fromMs) override;
    void pause() override;
    void resume() override;
    void close() override;
    // The coordinator takes the real player's end itself (attach); the bar hears of it from there.
    void setEndHandler(EndHandler) override { }
    bool isOpen() const override;
    bool isPaused() const override;
    std::int64_t lengthMs() const override;
    std::int64_t positionMs() const override;

    int playingTab() const { return m_playingTab; }

private:
    void setCounted(bool playing);

    CRecordData m_current;
    RecordListController& m_lists;
    Station& m_station;
    views::PlaybackPlayer* m_player = nullptr;
    CRFMainView* m_view = nullptr;
    CFormPlayback* m_bar = nullptr;
    std::int64_t m_playingId = -1;
    int m_playingTab = 0;
    // A play is open and counted by the exit.
    bool m_counted = false;
    std::int64_t m_heldId = -1;
};
