#pragma once

#include "recorder/announce/NoticeOption.h"
#include "recorder/station/ChannelInfo.h"

#include <QPixmap>
#include <QStringList>
#include <QWidget>

#include <cstdint>

class ChannelTiles;
class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSlider;

namespace platform {
class Clock;
}

// The status panel: the box's state, the clock, the totals, the length of the
// recording in progress and the announcement controls. With several boxes, one tile per
// channel takes the place of the box's state; a click on a tile chooses the channel whose
// recording in progress the panel's length shows and whose announcements (and device
// settings) its controls act on. Its parts keep their places and sizes whatever they say.
//
// Threads: GUI thread only. The main window calls the methods; the panel answers
// the operator's announcement choices with signals the main window connects.
// It keeps no settings of its own.
class CFormInfo : public QWidget {
    Q_OBJECT
public:
    // Connection states as the main window passes them.
    static constexpr int kStateDisconnected = 0;
    static constexpr int kStateIdle = 1;
    static constexpr int kStateRecording = 3;

    explicit CFormInfo(QWidget* parent = nullptr);
    // The clock seam decides what the current-time label shows.
    explicit CFormInfo(const platform::Clock& clock, QWidget* parent = nullptr);
    ~CFormInfo() override;

    // 0 disconnected, 1 idle (stops and clears the recording clock), 3 recording
    // (starts it); any other value changes nothing. The one box's state.
    void SetChannelState(int state);
    void SetChannelState(ChannelState state) { SetChannelState(static_cast<int>(state)); }
    // One channel's state: on its tile, and on the panel's own state for the first channel;
    // the recording's length follows the chosen channel. A state other than recording clears
    // the channel's caller.
    void SetChannelState(int channel, ChannelState state);
    // Who calls on the channel's recording in progress, as the line told it (empty: unknown).
    void SetCaller(int channel, const QString& caller);
    // Whether calls are being stored; while they are not, the panel says so in red (with why
    // as its tooltip).
    void SetStoring(bool storing, const QString& why);
    // The channel's recording in progress is paused: its tile (or the panel's state, for the
    // first channel) says so, and its Pause button becomes Resume.
    void SetPaused(int channel, bool paused);
    // The record database cannot be used: the panel says so, with a button to start a new one.
    void SetDatabaseBroken(bool broken);
    // Shown unchanged: the main window formats both.
    void SetTotals(const QString& countText, const QString& lengthText);
    // Adds the announcement names (without emptying the list first), sets the volume
    // slider (1..5) and the autoplay box (2 = no default announcement: unchecked, disabled).
    void FillNoticeControls(const QStringList& names, int volume, int autoplay);
    // The volume and autoplay of another channel (the names are the same for every box).
    void SetNoticeSettings(int volume, int autoplay);

    // The station's channels as they are now: one shows its name under the panel's state;
    // several show as tiles.
    void setChannels(const ChannelTable& table);
    const ChannelTable& channels() const { return m_channels; }
    void setDeviceName(const QString& name);

    // The channel the panel's length and announcement controls are about (the chosen tile's).
    int shownChannel() const;
    // Seconds of the shown channel's recording in progress.
    std::int64_t recordSeconds() const;
    int noticeVolume() const { return m_volume; }
    int noticeAutoplay() const { return m_autoplay; }

    // Timer 1 (clock, every second while the panel is shown: hidden in the tray nothing
    // repaints; 0 while hidden) and timer 2 (recording clock, every second while recording;
    // 0 when stopped). Exposed so a test can deliver ticks.
    int clockTimerId() const { return m_clockTimer; }
    int recordTimerId() const { return m_recordTimer; }

signals:
    // Play pressed with an announcement selected. Stands for a posted message:
    // connect it queued.
    void playNoticeRequested(int index);
    // Autoplay (0 or 1) from the check box; volume (1..5) whenever the operator moves the
    // slider (mouse or keys): the handle, the number and the volume move together.
    // Stands for a direct call.
    void noticeOptionChanged(NoticeOption kind, int value);
    // A channel's tile was clicked.
    void channelChosen(int channel);
    // A channel's Pause (or Resume) button was pressed.
    void pauseToggled(int channel);
    // The button offered while the database cannot be used was pressed.
    void freshDatabaseRequested();

protected:
    void timerEvent(QTimerEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildControls();
    void showClock();
    void onPlayClicked();
    void onVolumeMoved(int volume);
    void onAutoplayClicked(bool checked);
    // The first channel's state text and its pause button.
    void showFirstPause();
    void showPanelState(int state);
    void runRecordClock(int state);
    // With several boxes: the chosen tile's recording in progress, or "-".
    void showChosenRecording();
    bool hasTiles() const { return m_channels.size() > 1; }

    const platform::Clock& m_clock;
    ChannelTable m_channels;
    ChannelTiles* m_tiles = nullptr;
    QWidget* m_stateColumn = nullptr;
    std::int64_t m_recordSeconds = 0;
    int m_volume = 0;
    int m_autoplay = 0;
    bool m_showingVolume = false; // the slider is set, not moved by the operator
    int m_clockTimer = 0;
    int m_recordTimer = 0;
    int m_state = kStateDisconnected; // the first channel's
    bool m_paused = false; // the first channel's

    QLabel* m_picture = nullptr;
    QLabel* m_stateText = nullptr;
    QLabel* m_deviceName = nullptr;
    QLabel* m_caller = nullptr;
    QLabel* m_currentTime = nullptr;
    QLabel* m_totalCount = nullptr;
    QLabel* m_totalLength = nullptr;
    QLabel* m_recordLength = nullptr;
    QLabel* m_storingAlarm = nullptr;
    QPushButton* m_pauseButton = nullptr;
    QLabel* m_databaseAlarm = nullptr;
    QPushButton* m_freshDatabase = nullptr;
    QLabel* m_volumeValue = nullptr;
    QSlider* m_volumeSlider = nullptr;
    QCheckBox* m_autoplayBox = nullptr;
    QListWidget* m_noticeList = nullptr;
    QPushButton* m_playButton = nullptr;
    QPixmap m_pictures[3]; // recording, idle, disconnected
};
