#pragma once

#include "recorder/announce/NoticePlayer.h"

#include <QString>

class CRecordDatabase;
struct DORA_CHANNEL_INFO_TAG;

namespace platform {
class WaveOutput;
}

// Whether an announcement plays when a recording starts, with the station's numbers.
enum class NoticeAutoplay : int { Off = 0, On = 1, NoDefaultFile = 2 };

// A channel's announcements: the announcement player into its box with the steps the
// recording flow runs at fixed points, the channel's stored settings going in at the
// start and coming back out at the exit.
//
// Threads: GUI thread only; owned by the channel.
class NoticeController {
public:
    // The default announcement file, relative to the working directory.
    static inline const QString kDefaultFile = QString::fromLatin1(NoticePlayer::kDefaultFile);

    // output: where the box's line is looked for; folder: where the sounds are.
    explicit NoticeController(
        platform::WaveOutput& output = platform::systemWaveOutput(), const QString& folder = QStringLiteral("."));

    // At start-up, before the recorder opens: without the default file autoplay is off for good.
    void checkDefaultFile() { m_player.checkDefaultFile(); }
    // Takes the stored settings of its channel row, once:
    // later opens keep what the operator set meanwhile, still to be stored at the exit.
    void configure(const DORA_CHANNEL_INFO_TAG& channel);
    // At the exit: stores autoplay and volume when the operator changed them.
    void storeChanges(CRecordDatabase& database) const;

    NoticeAutoplay autoplay() const { return NoticeAutoplay(m_player.noticeAutoplay()); }
    int volume() const { return m_player.noticeVolume(); }
    NoticePlayer& player() { return m_player; }

    // The player's operations.
    bool InitNotice() { return m_player.InitNotice(); }
    void PlayNotice() { m_player.PlayNotice(); }
    void StopNotice() { m_player.StopNotice(); }
    void LoadNoticeList() { m_player.LoadNoticeList(); }
    int PlayNoticeFile(int index) { return m_player.PlayNoticeFile(index); }
    void SetNoticeOption(NoticeOption kind, int value) { m_player.SetNoticeOption(kind, value); }

    // A recording started and shows: plays the default announcement when autoplay is on.
    void onRecordingStarted() { m_player.playDefaultNotice(); }
    // The box is gone: its output goes with it.
    void closeOutput() { m_player.closeOutput(); }

private:
    NoticePlayer m_player;
    int m_channelId = 1;
    bool m_configured = false;
};
