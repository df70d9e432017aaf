#include "recorder/shell/RecorderSession.h"

#include "platform/MessageBoxService.h"
#include "recorder/common/EventLog.h"
#include "recorder/shell/WindowMessages.h"

#include <QCoreApplication>

RecorderSession::RecorderSession(platform::WaveInput& input, platform::Clock& clock, Timing timing, QObject* window)
    : m_window(window)
    , m_recorder(input, clock)
    , m_heartbeat(timing.heartbeat)
{
    m_recorder.setLimits(timing.limits);
    m_reconnectTimer.setInterval(timing.reconnectPeriod);
    connect(&m_reconnectTimer, &QTimer::timeout, this, &RecorderSession::onReconnectTimer);
}

RecorderSession::~RecorderSession()
{
    m_heartbeat.stop();
    auto gate = lockRecorder();
    m_recorder.CloseDevice();
}

std::unique_lock<std::mutex> RecorderSession::lockRecorder()
{
    // A handle that is lost while its callback waits on a message box must still close:
    // the GUI thread polls the gate and answers boxes meanwhile.
    std::unique_lock lock(m_recorderGate, std::defer_lock);
    platform::serviceWhileWaiting([&lock] { return lock.try_lock(); });
    return lock;
}

bool RecorderSession::openDevice()
{
    auto gate = lockRecorder();
    m_recorder.sink = [this](RecorderEvent code) { return OnRecorderEvent(code); };
    m_recorder.onFileFailure = [this](const QString& text) {
        // The capture thread: handed to the GUI thread, dropped if the session is gone by then.
        QMetaObject::invokeMethod(
            this, [this, text] { emit fileFailed(text); }, Qt::QueuedConnection);
    };
    return m_recorder.OpenDevice() >= 0;
}

void RecorderSession::startCapture(const QString& folder, int stopDelaySeconds, int level)
{
    {
        auto gate = lockRecorder();
        m_recorder.StartCapture(folder, stopDelaySeconds, level);
    }
    m_heartbeat.start([this](Heartbeat::Age) {
        // The heartbeat's thread: a plain lock, the GUI thread never waits on this one blindly.
        std::lock_guard gate(m_recorderGate);
        m_recorder.CloseDevice();
    });
}

bool RecorderSession::closeForExit()
{
    m_exiting = true;
    m_heartbeat.requestStop();
    // No reconnection may reopen the box behind the exit.
    stopReconnecting();
    auto gate = lockRecorder();
    if (!m_recorder.isOpen)
        return false;
    m_recorder.CloseDevice();
    return true;
}

void RecorderSession::startReconnecting()
{
    m_reconnectTimer.start();
}

void RecorderSession::stopReconnecting()
{
    m_reconnectTimer.stop();
}

void RecorderSession::onReconnectTimer()
{
    WriteLog("Reconnect...");
    // A timer slot: nothing may leave it. A failed attempt is retried next period.
    bool connected = false;
    try {
        connected = m_reconnect && m_reconnect();
    } catch (const std::exception& error) {
        WriteLog("MAIN_MSG: reconnect failed: %s", error.what());
    } catch (...) {
        WriteLog("MAIN_MSG: reconnect failed");
    }
    if (connected) {
        stopReconnecting();
        WriteLog("Connected !");
    }
}

int RecorderSession::OnRecorderEvent(RecorderEvent code)
{
    // The capture thread's callback: it only logs and posts, and lets nothing escape.
    try {
        switch (code) {
        case REC_EVENT_OPENED:
            PostWindowMessage(m_window, WM_REC_OPENED);
            break;
        case REC_EVENT_STARTED:
            PostWindowMessage(m_window, WM_REC_START);
            break;
        case REC_EVENT_STOPPED:
            WriteLog("MAIN_MSG: ZEV REC STOP");
            QCoreApplication::postEvent(m_window, new RecStopEvent(m_recorder.takeFinishedRecording()));
            break;
        case REC_EVENT_CLOSED:
            PostWindowMessage(m_window, WM_REC_CLOSED);
            break;
        case REC_EVENT_LEVEL:
            // Stamped here rather than when the GUI thread gets to it: a busy window is no lost box.
            // The heartbeat is all the level event is for, so it wakes the GUI thread no more.
            m_heartbeat.beat();
            break;
        default:
            break;
        }
    } catch (...) {
        WriteLog("MAIN_MSG: recorder event %d could not be passed on", static_cast<int>(code));
    }
    return 0;
}

bool RecorderSession::handleMessage(const WindowMessageEvent& message)
{
    switch (message.message()) {
    case WM_REC_OPENED:
        emit opened();
        return true;
    case WM_REC_START:
        emit started();
        return true;
    case WM_REC_STOP: {
        // A bare stop message carries no figures: it still ends a recording in progress.
        const auto* stop = dynamic_cast<const RecStopEvent*>(&message);
        emit stopped(stop ? stop->recording() : std::nullopt);
        return true;
    }
    case WM_REC_CLOSED:
        PostWindowMessage(m_window, WM_DEVICE_LOST);
        return true;
    case WM_REC_LEVEL:
        return true;
    case WM_DEVICE_LOST:
        emit lost();
        if (!m_exiting) {
            WriteLog("MAIN_MSG: Start Reconnect...");
            startReconnecting();
        }
        return true;
    default:
        return false;
    }
}
