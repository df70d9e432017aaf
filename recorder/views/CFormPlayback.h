#pragma once

#include "recorder/store/RecordData.h"
#include "recorder/views/PlaybackSeams.h"

#include <QImage>
#include <QList>
#include <QWidget>

#include <cstdint>
#include <optional>

class CButtonST;
class CMySliderControl;
class CTransparentStatic2;
class QLineEdit;
class QPushButton;

// The playback bar: plays a recording, counts its position, and lets the operator pause,
// stop, seek, mark, write a memo, save a copy and open its folder. Its controls carry
// their template numbers as object names.
//
// The bar holds one record, shown by its ID and start time, and every button acts on
// that record: the one played last, or, while nothing plays, the one selected last in
// the lists. The lists hand records in (playRecord for an activated row, selectRecords
// for the selection); the bar never reads a list. The player's end-of-play reports come
// to onPlayEnded: Successful when the recording played to its end, Aborted when a close
// or a new play cut it short, Failed when the file or the sound output failed midway.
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

    // A row was activated (double-click, Enter, Space): the bar takes its record and plays it.
    // searched: the row is on the search results tab.
    void playRecord(const CRecordData& record, bool searched);
    // The selection of the list that is showing (in row order; empty: none). The first
    // becomes the bar's record unless a record is playing or paused.
    void selectRecords(const QList<CRecordData>& selected, bool searched);
    // A listed record changed (its mark, memo or file): the bar shows it if it is its own.
    void recordChanged(const CRecordData& record);
    // Drops the bar's record after it has gone (deleted): the bar holds nothing.
    void releaseRecord();

    // Play button: the record selected last, else the bar's own record, from the start.
    void PlaySelected();
    void StopPlayback();
    void PausePlayback();
    // The slider's thumb was let go.
    void SeekPlayback();
    void SaveMemo();
    void SaveRecordingAs();
    void OpenRecordingFolder();
    // The player's report that a play came to its end (or was cut short, or failed).
    void onPlayEnded(PlayEnd end);

    // The record the bar holds and shows.
    const std::optional<CRecordData>& record() const { return m_record; }
    std::uint32_t lengthSeconds() const { return m_lengthSeconds; }
    std::int32_t positionSeconds() const { return m_positionSeconds; }
    // The one-second position timer; 0 while it is stopped. Exposed so a test can deliver ticks.
    int positionTimerId() const { return m_positionTimer; }

    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildControls();
    // The template's places, narrowed where the bar is narrower than the template.
    void layoutControls();
    // Shows record as the bar's own, ready to play from its start.
    void takeUp(const CRecordData& record, bool searched);
    // Closes what plays, with the stopped look.
    void closePlay();
    bool playFrom(std::int32_t second);
    void showPlaying();
    void showPaused();
    void showStopped();
    void showPosition(std::int32_t seconds);
    void startPositionTimer();
    void stopPositionTimer();
    // Slider range and length label from the open file (the stored length when none is open).
    void setRange();
    // The bar's file exists; shows the missing-file box when it does not. False also,
    // without a box, for no record or a path too short to name a file.
    bool fileReady();
    // The full path of the record's file.
    QString recordPath() const;
    void copyRecording(const QString& source, const QString& target);
    void onMarkClicked();
    void onThumbMoved(int value);

    views::PlaybackPlayer& m_player;
    views::PlaybackHost& m_host;
    views::PlaybackDesktop& m_desktop;
    std::optional<CRecordData> m_record;
    bool m_recordSearched = false;
    std::optional<CRecordData> m_selected;
    bool m_selectedSearched = false;
    std::uint32_t m_lengthSeconds = 0;
    // The length shown, in whole seconds: the count never passes it.
    std::int32_t m_shownLength = 0;
    std::int32_t m_positionSeconds = 0;
    int m_positionTimer = 0;
    bool m_firstUpdate = true;
    QString m_positionText;

    QImage m_playIcon;
    QImage m_pauseIcon;
    CButtonST* m_play = nullptr;
    CButtonST* m_pause = nullptr;
    CButtonST* m_stop = nullptr;
    CMySliderControl* m_slider = nullptr;
    CTransparentStatic2* m_listTitle = nullptr;
    CTransparentStatic2* m_recordId = nullptr;
    CTransparentStatic2* m_startTime = nullptr;
    CTransparentStatic2* m_position = nullptr;
    CTransparentStatic2* m_length = nullptr;
    CButtonST* m_mark = nullptr;
    QLineEdit* m_memo = nullptr;
    QPushButton* m_storeMemo = nullptr;
};
