#pragma once

#include "recorder/views/PlaybackSeams.h"

#include <QImage>
#include <QWidget>

#include <cstdint>

class CButtonST;
class CMySliderControl;
class CTransparentStatic2;
class QLineEdit;
class QPushButton;

// The playback bar: plays the recording selected in the list that is showing, counts
// its position, and lets the operator pause, stop, seek, mark, write a memo, save a
// copy and open its folder. Its controls carry their template numbers as object names.
//
// The main window calls PlaySelected for a double-click on a list row, as the Play button
// does, and hands the player's end-of-play reports to onPlayEnded: Successful only when
// the recording played to its end, Aborted when a close or a new play cut it short.
//
// Threads: GUI thread only. The player's end of play must reach onPlayEnded on the GUI
// thread (connect it queued when the player reports from elsewhere).
class CFormPlayback : public QWidget {
    Q_OBJECT
public:
    using PlayEnd = views::PlayEnd;

    CFormPlayback(views::PlaybackPlayer& player, views::PlaybackHost& host,
        views::PlaybackDesktop& desktop = views::systemDesktop(), QWidget* parent = nullptr);
    ~CFormPlayback() override;

    // Play button, and a double-click on a list row.
    void PlaySelected();
    void StopPlayback();
    void PausePlayback();
    // The slider's thumb was let go.
    void SeekPlayback();
    void SaveMemo();
    void SaveRecordingAs();
    void OpenRecordingFolder();
    // The player's report that a play came to its end (or was cut short).
    void onPlayEnded(PlayEnd end);

    std::uint32_t lengthSeconds() const { return m_lengthSeconds; }
    std::int32_t positionSeconds() const { return m_positionSeconds; }
    // The one-second position timer; 0 while it is stopped. Exposed so a test can deliver ticks.
    int positionTimerId() const { return m_positionTimer; }

    QSize sizeHint() const override;

protected:
    void timerEvent(QTimerEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildControls();
    // The template's places, narrowed where the bar is narrower than the template.
    void layoutControls();
    // PlaySelected's work; false when there was no file to take up.
    bool takeUpSelected();
    void showPlaying();
    void showPaused();
    void showStopped();
    void startPositionTimer();
    void stopPositionTimer();
    void setRange();
    // The current record's file exists; shows the missing-file box when it does not.
    // False also, without a box, for a path too short to name a file.
    bool currentFileReady();
    void copyRecording(const QString& source, const QString& target);
    void onMarkClicked();

    views::PlaybackPlayer& m_player;
    views::PlaybackHost& m_host;
    views::PlaybackDesktop& m_desktop;
    std::uint32_t m_lengthSeconds = 0;
    std::int32_t m_positionSeconds = 0;
    int m_positionTimer = 0;
    bool m_autoStart = true;
    QString m_positionText;

    QImage m_playIcon;
    QImage m_pauseIcon;
    CButtonST* m_play = nullptr;
    CButtonST* m_pause = nullptr;
    CButtonST* m_stop = nullptr;
    CMySliderControl* m_slider = nullptr;
    CTransparentStatic2* m_listTitle = nullptr;
    CTransparentStatic2* m_recordId = nullptr;
    CTransparentStatic2* m_position = nullptr;
    CTransparentStatic2* m_length = nullptr;
    CButtonST* m_mark = nullptr;
    QLineEdit* m_memo = nullptr;
    QPushButton* m_storeMemo = nullptr;
};
