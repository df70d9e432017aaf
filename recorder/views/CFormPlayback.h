#pragma once

#include "recorder/views/PlaybackController.h"
#include "recorder/views/PlaybackSeams.h"

#include <QImage>
#include <QWidget>

#include <cstdint>

class CButtonST;
class CMySliderControl;
class CTransparentStatic2;
class QLabel;
class QLineEdit;
class QPushButton;

// The playback bar: shows a PlaybackController (the record it holds, by its ID and start
// time; the play state in the buttons' looks; the position and the length) and forwards the
// operator's clicks to it: play, pause, stop, seek, mark, memo, save a copy, open the folder.
// Its controls carry their template numbers as object names.
//
// Threads: GUI thread only.
class CFormPlayback : public QWidget {
    Q_OBJECT
public:
    CFormPlayback(views::PlaybackController& controller, views::PlaybackDesktop& desktop = views::systemDesktop(),
        QWidget* parent = nullptr);

    views::PlaybackController& controller() const { return m_controller; }

    // The buttons' and the slider's handlers.
    void PlaySelected();
    void StopPlayback();
    void PausePlayback();
    // The slider's thumb was let go.
    void SeekPlayback();
    void SaveMemo();
    void SaveRecordingAs();
    void OpenRecordingFolder();

    QSize sizeHint() const override;
    // As narrow as the slider and the memo may become with every control in view.
    QSize minimumSizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildControls();
    // The template's places, narrowed where the bar is narrower than the template.
    void layoutControls();
    void showRecord();
    void showRecordUpdate(bool memoChanged);
    void showState(views::PlaybackController::State state);
    void showPosition(std::int32_t second);
    void showRange();
    void showPositionText(std::int32_t second);
    // Whether the recording shown is unchanged since recorded, and where it was paused.
    void showIntegrity();
    void showPauses();
    void onMarkClicked();

    views::PlaybackController& m_controller;
    views::PlaybackDesktop& m_desktop;
    bool m_firstUpdate = true;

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
    QLabel* m_integrity = nullptr;
};
