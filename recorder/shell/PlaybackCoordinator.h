#pragma once

#include "recorder/views/CFormPlayback.h"
#include "recorder/views/PlaybackSeams.h"

#include <cstdint>
#include <functional>

class CRecordDatabase;
class CRFMainView;
class ExitSequence;
class RecordListController;
struct CRecordData;

// The main window's side of listening: the playback bar's host (the current record, the
// list selection it plays, its mark and memo) and a wrapper around the recording player
// that counts a play as work in flight for the exit and knows which record is playing,
// so the delete command can stop it and recycling can leave it alone.
//
// The real player reports the end of a play to onPlayEnded.
//
// Threads: GUI thread only; owned by the main window.
class PlaybackCoordinator final : public views::PlaybackHost, public views::PlaybackPlayer {
public:
    PlaybackCoordinator(
        CRecordData& currentRecord, RecordListController& lists, CRecordDatabase& database, ExitSequence& exit);

    // Once the window's parts exist.
    void attach(views::PlaybackPlayer& player, CRFMainView* view, CFormPlayback* bar);

    // The record being played or paused, -1 when nothing plays.
    std::int64_t playingRecordId() const;
    // The bar stops (a record about to be deleted must not stay open).
    void stopPlaybackForDelete();
    // The exit closes whatever plays, so the quit need not wait for its end.
    void stopForExit();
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
    bool isOpen() const override;
    bool isPaused() const override;
    std::int64_t lengthMs() const override;
    std::int64_t positionMs() const override;

    int playingTab() const { return m_playingTab; }
    // Told the record id when a play opens and again when it closes (recycling leaves a
    // playing record alone).
    void setPlayingHandler(std::function<void(std::int64_t id, bool playing)> handler)
    {
        m_playingHandler = std::move(handler);
    }

private:
    void setCounted(bool playing);

    CRecordData& m_current;
    RecordListController& m_lists;
    CRecordDatabase& m_database;
    ExitSequence& m_exit;
    views::PlaybackPlayer* m_player = nullptr;
    CRFMainView* m_view = nullptr;
    CFormPlayback* m_bar = nullptr;
    std::int64_t m_playingId = -1;
    int m_playingTab = 0;
    // A play is open and counted by the exit.
    bool m_counted = false;
    std::int64_t m_heldId = -1;
    std::function<void(std::int64_t id, bool playing)> m_playingHandler;
};
