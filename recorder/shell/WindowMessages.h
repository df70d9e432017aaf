#pragma once

#include "recorder/recording/VoxRecorder.h"

#include <QCoreApplication>
#include <QEvent>

#include <cstdint>
#include <optional>

// The main window's own messages. They keep the numbers the station has always used;
// every one lies above QEvent::User, so each is a custom QEvent type of its own.
enum WindowMessage : int {
    WM_PLAY_SELECTED = 0x41E,
    WM_RECYCLE_STEP = 0x41F,
    WM_DISK_STATUS = 0x425,
    WM_PIPE_WAKE = 0x426,
    WM_RECYCLE_DONE = 0x427,
    WM_UPDATE_TOTALS = 0x428,
    WM_REC_STOP = 0x432,
    WM_REC_START = 0x433,
    WM_REC_OPENED = 0x434,
    WM_REC_CLOSED = 0x435,
    WM_REC_LEVEL = 0x436,
    WM_MP3_DONE = 0x43C,
    WM_REC_STORED = 0x43D,
    WM_PLAY_NOTICE_FILE = 0x43E,
    WM_APP_QUIT = 0x464,
    WM_DEVICE_LOST = 0x4C8,
};

static_assert(int(WM_PLAY_SELECTED) > int(QEvent::User) && int(WM_DEVICE_LOST) < int(QEvent::MaxUser));

// A posted message with its two parameters.
class WindowMessageEvent : public QEvent {
public:
    explicit WindowMessageEvent(int message, std::intptr_t wParam = 0, std::intptr_t lParam = 0)
        : QEvent(static_cast<QEvent::Type>(message))
        , m_wParam(wParam)
        , m_lParam(lParam)
    {
    }
    int message() const { return static_cast<int>(type()); }
    std::intptr_t wParam() const { return m_wParam; }
    std::intptr_t lParam() const { return m_lParam; }

private:
    std::intptr_t m_wParam;
    std::intptr_t m_lParam;
};

// Posts a message to a window; safe from any thread. The event loop owns the event.
inline void PostWindowMessage(QObject* window, int message, std::intptr_t wParam = 0, std::intptr_t lParam = 0)
{
    QCoreApplication::postEvent(window, new WindowMessageEvent(message, wParam, lParam));
}

// WM_REC_STOP carries the finished recording's figures, taken from the recorder right
// when it reported the stop, so a recording starting meanwhile cannot replace them.
class RecStopEvent : public WindowMessageEvent {
public:
    explicit RecStopEvent(std::optional<FinishedRecording> recording)
        : WindowMessageEvent(WM_REC_STOP)
        , m_recording(std::move(recording))
    {
    }
    const std::optional<FinishedRecording>& recording() const { return m_recording; }

private:
    std::optional<FinishedRecording> m_recording;
};

// WM_UPDATE_TOTALS from the totals loader: the figures it counted, to add to those of the
// recordings stored since start-up. A plain WM_UPDATE_TOTALS only redraws the totals.
class TotalsLoadedEvent : public WindowMessageEvent {
public:
    TotalsLoadedEvent(int count, std::int64_t seconds)
        : WindowMessageEvent(WM_UPDATE_TOTALS)
        , m_count(count)
        , m_seconds(seconds)
    {
    }
    int count() const { return m_count; }
    std::int64_t seconds() const { return m_seconds; }

private:
    int m_count;
    std::int64_t m_seconds;
};
