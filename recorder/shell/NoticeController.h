#pragma once

#include <QString>

class CRecordDatabase;
struct DORA_CHANNEL_INFO_TAG;

// Whether an announcement plays when a recording starts, with the station's numbers.
enum class NoticeAutoplay : int { Off = 0, On = 1, NoDefaultFile = 2 };

// The announcement side of the main window: its settings (autoplay, volume, the values
// last stored) and the steps the recording flow runs at fixed points. The player itself
// is not written yet: the steps do nothing, and the settings are kept and stored back.
//
// Threads: GUI thread only; owned by the main window.
class NoticeController {
public:
    // The default announcement file, relative to the working directory.
    static inline const QString kDefaultFile = QStringLiteral("auto_notice.wav");

    // At start-up, before the recorder opens: without the default file autoplay is off for good.
    void checkDefaultFile();
    // Takes the settings of the recorder's channel row (the row with id 1).
    void configure(const DORA_CHANNEL_INFO_TAG& channel);
    // At the exit: stores autoplay and volume when the operator changed them.
    void storeChanges(CRecordDatabase& database) const;

    NoticeAutoplay autoplay() const { return m_autoplay; }
    int volume() const { return m_volume; }

    // The player's operations.
    bool InitNotice();
    void PlayNotice();
    void StopNotice();
    void LoadNoticeList();
    int PlayNoticeFile(int index);
    void SetNoticeOption(int kind, int value);

    // A recording started: plays the default announcement when autoplay is on.
    void onRecordingStarted();
    // The box is gone: its output goes with it.
    void closeOutput();

private:
    void playDefault();

    bool m_ready = false;
    NoticeAutoplay m_autoplay = NoticeAutoplay::Off;
    int m_volume = 0;
    NoticeAutoplay m_storedAutoplay = NoticeAutoplay::Off;
    int m_storedVolume = 0;
    int m_channelId = 0;
};
