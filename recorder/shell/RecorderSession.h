#pragma once

#include "recorder/recording/VoxRecorder.h"
#include "recorder/shell/Heartbeat.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

class WindowMessageEvent;

namespace platform {
class Clock;
class WaveInput;
} // namespace platform

// The recorder box as the main window sees it: the recorder, the gate that serialises
// calls on it, the heartbeat that notices a silent box, and the reconnect timer.
//
// The recorder's callback posts the window's WM_REC_* messages to the window; the window
// hands them back through handleMessage, which emits opened / started / stopped / lost.
// This is the one place that knows the recorder's event codes.
//
// Threads: the GUI thread owns the session and makes every call. The capture callback
// (OnRecorderEvent) only logs, posts and beats; the heartbeat thread may close the device
// under the gate. The GUI thread takes the gate while still answering message boxes, so a
// callback waiting on a box never deadlocks it.
class RecorderSession : public QObject {
    Q_OBJECT
public:
    struct Timing {
        Heartbeat::Timing heartbeat;
        std::chrono::milliseconds reconnectPeriod { 1500 };
        RecordingLimits limits;
    };

    RecorderSession(platform::WaveInput& input, platform::Clock& clock, Timing timing, QObject* window);
    ~RecorderSession() override;

    // Opens the box; false (nothing open) when it cannot be opened.
    bool openDevice();
    // Starts capturing into folder and watching the heartbeat.
    void startCapture(const QString& folder, int stopDelaySeconds, int level);
    // For the exit: no more reconnects or heartbeat; closes the box when open. True when it
    // was open, so its closing events are still to come.
    bool closeForExit();

    // Called each reconnect period until it returns true.
    void setReconnectHandler(std::function<bool()> handler) { m_reconnect = std::move(handler); }
    void startReconnecting();
    void stopReconnecting();
    bool isReconnecting() const { return m_reconnectTimer.isActive(); }

    // A WM_REC_* or WM_DEVICE_LOST message posted by this session; false for any other.
    bool handleMessage(const WindowMessageEvent& message);

signals:
    void opened();
    void started();
    // The finished recording's figures as taken when the recorder reported the stop.
    void stopped(const std::optional<FinishedRecording>& recording);
    // The box is gone (closed, unplugged or silent). Unless the exit closed it, reconnecting
    // starts right after this signal.
    void lost();
    // A recording file could not be created or written (the recorder logged it already).
    void fileFailed(const QString& text);

private:
    int OnRecorderEvent(RecorderEvent code);
    void onReconnectTimer();
    std::unique_lock<std::mutex> lockRecorder();

    QObject* const m_window;
    std::mutex m_recorderGate;
    CVoxRecorder m_recorder;
    QTimer m_reconnectTimer;
    std::function<bool()> m_reconnect;
    bool m_exiting = false;
    // Last: stopped first on destruction, before the recorder it may close.
    Heartbeat m_heartbeat;
};
