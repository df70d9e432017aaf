#include "recorder/station/Channel.h"

#include "platform/MessageBoxService.h"
#include "recorder/common/EventLog.h"

Channel::Channel(DORA_CHANNEL_INFO_TAG info, Devices devices, Timing timing, QObject* parent)
    : QObject(parent)
    , m_info(std::move(info))
    , m_timing(timing)
    , m_recorder(devices.input, devices.clock)
    , m_notice(devices.output, devices.noticeFolder)
    , m_heartbeat(timing.heartbeat)
{
    m_info.nState = ChannelState::Disconnected;
    m_recorder.setLimits(timing.limits);
    m_recorder.setBoxIdentity(m_info.strDeviceId);
    m_notice.player().setBoxIdentity(m_info.strDeviceId);
    m_notice.player().setLogTag(&m_logTag);
    m_heartbeat.setLogTag(&m_logTag);
    m_recorder.sink = [this](RecorderEvent code) { return onRecorderEvent(code); };
    keepRowForCalls();
    m_recorder.callDetails = [this] { return callDetails(); };
    m_recorder.onSamples = [this](const std::int16_t* samples, std::size_t count) {
        // The capture thread: the decoder reads each buffer before the level decides on it.
        if (!m_decoder)
            return;
        m_bufferStartMs = m_decoder->positionMs();
        m_decoder->feed(std::span<const std::int16_t>(samples, count));
    };
    m_recorder.onTick = [this] { return onHeartbeatTick(); };
    m_recorder.onFileFailure = [this](const QString& text) {
        // The capture thread: handed to the GUI thread, dropped if the channel is gone by then.
        QMetaObject::invokeMethod(
            this, [this, text] { emit fileFailed(text); }, Qt::QueuedConnection);
    };
    m_recorder.onStoringChanged = [this](bool storing, const QString& why) {
        QMetaObject::invokeMethod(
            this,
            [this, storing, why] {
                m_storing = storing;
                emit storingChanged(storing, why);
            },
            Qt::QueuedConnection);
    };
    // The stored announcement settings hold from the start, box or no box: a channel whose box
    // is away shows (and keeps) them, and the operator's change is a change of them.
    m_notice.configure(m_info);
    m_reconnectTimer.setInterval(timing.reconnectPeriod);
    connect(&m_reconnectTimer, &QTimer::timeout, this, [this] {
        WriteLog("Reconnect...%s", m_logTag.get().constData());
        emit reconnectDue();
    });
}

Channel::~Channel()
{
    m_heartbeat.requestStop();
    auto gate = lockRecorder();
    m_recorder.CloseDevice();
}

std::unique_lock<std::mutex> Channel::lockRecorder()
{
    // A handle that is lost while its callback waits on a message box must still close:
    // the GUI thread polls the gate and answers boxes meanwhile.
    std::unique_lock lock(m_recorderGate, std::defer_lock);
    platform::serviceWhileWaiting([&lock] { return lock.try_lock(); });
    return lock;
}

void Channel::setSettings(const DORA_CHANNEL_INFO_TAG& info)
{
    const ChannelState state = m_info.nState;
    const QString box = m_info.strDeviceId;
    m_info = info;
    m_info.nState = state;
    m_info.strDeviceId = box;
    keepRowForCalls();
}

void Channel::keepRowForCalls()
{
    std::lock_guard lock(m_rowLock);
    m_rowChannel = m_info.nChannel;
    m_rowName = m_info.strName;
}

CallDetails Channel::callDetails()
{
    CallDetails details;
    {
        std::lock_guard lock(m_rowLock);
        details.nChannel = m_rowChannel;
        details.strName = m_rowName;
    }
    // The capture thread, between buffers: the numbers are its own.
    const linesignals::CallNumbersResult numbers = m_numbers.soFar(m_decoder ? m_decoder->positionMs() : 0);
    details.strCallerID = numbers.callerId;
    details.strCallerName = numbers.callerName;
    details.strDTMF = numbers.dtmf;
    details.strCalleeID = numbers.calleeId;
    return details;
}

void Channel::setBoxIdentity(const QString& identity)
{
    m_info.strDeviceId = identity;
    auto gate = lockRecorder();
    if (!m_recorder.isOpen)
        m_recorder.setBoxIdentity(identity);
    m_notice.player().setBoxIdentity(identity);
}

bool Channel::open(const QString& folder, int level)
{
    m_notice.configure(m_info);
    OpenResult opened = OpenResult::NoBox;
    {
        auto gate = lockRecorder();
        opened = m_recorder.OpenDevice();
    }
    if (opened != OpenResult::Opened) {
        setState(ChannelState::Disconnected);
        return false;
    }
    // Opened but not started: no buffer can reach the capture thread before StartCapture.
    linesignals::CallNumbersSettings numbers;
    numbers.callerIdBeforeStartMs = m_timing.callerIdBeforeStart.count();
    m_numbers = linesignals::CallNumbers(numbers);
    m_decoder = std::make_unique<linesignals::LineSignalDecoder>(
        [this](const linesignals::LineEvent& event) { m_numbers.add(event); });
    // The recorder's censor hears the tones as the receiver does, before the buffer is written.
    m_decoder->setToneSink([this](const linesignals::ToneActivity& tone) {
        CensorStage& censor = m_recorder.censor();
        switch (tone.kind) {
        case linesignals::ToneActivity::Kind::Heard:
            censor.toneHeard(tone.startSample);
            break;
        case linesignals::ToneActivity::Kind::Recognised:
            censor.digitRecognised(tone.startSample);
            break;
        case linesignals::ToneActivity::Kind::Ended:
            censor.toneEnded(tone.digit != 0, tone.startSample, tone.endSample);
            break;
        }
    });
    if (!m_decoderProblemsLogged) {
        // Recording goes on without whatever receiver could not start; said once.
        for (const QString& problem : m_decoder->startProblems())
            WriteLog("MAIN_MSG: line signals: %s", qUtf8Printable(problem));
        m_decoderProblemsLogged = true;
    }
    {
        auto gate = lockRecorder();
        m_recorder.StartCapture(folder, m_info.nRecStopDelaySec, level);
    }
    // After the capture runs: nothing the announcements meet (a box about a bad sound file)
    // may hold off the first call.
    m_notice.InitNotice();
    m_heartbeat.start();
    {
        auto gate = lockRecorder();
        // A device that cannot tick is watched by nothing: said, and the box records on.
        if (!m_recorder.startTicks(m_timing.heartbeat.checkPeriod))
            WriteLog("Heartbeat not started: the capture cannot tick%s", m_logTag.get().constData());
    }
    return true;
}

bool Channel::onHeartbeatTick()
{
    // The capture thread, between two buffers: it looks, and hands a lost box to the GUI
    // thread, which closes it (the capture thread cannot close its own device).
    if (!m_heartbeat.check())
        return m_heartbeat.isRunning();
    QMetaObject::invokeMethod(
        this,
        [this] {
            auto gate = lockRecorder();
            m_recorder.CloseDevice();
        },
        Qt::QueuedConnection);
    return false;
}

bool Channel::isOpen() const
{
    return m_recorder.isOpen;
}

bool Channel::closeForExit()
{
    m_exiting = true;
    m_heartbeat.requestStop();
    // No reconnection may reopen the box behind the exit.
    m_reconnectTimer.stop();
    auto gate = lockRecorder();
    if (!m_recorder.isOpen)
        return false;
    m_recorder.CloseDevice();
    return true;
}

void Channel::startReconnecting()
{
    if (!m_exiting)
        m_reconnectTimer.start();
}

void Channel::reconnected()
{
    m_reconnectTimer.stop();
    WriteLog("Connected !%s", m_logTag.get().constData());
}

void Channel::setState(ChannelState state)
{
    m_info.nState = state;
    emit stateChanged(state);
}

int Channel::onRecorderEvent(RecorderEvent code)
{
    // The capture thread's callback (or the thread closing the box): it only logs, beats and
    // queues, and lets nothing escape.
    try {
        switch (code) {
        case RecorderEvent::Opened:
            QMetaObject::invokeMethod(
                this,
                [this] {
                    setState(ChannelState::Idle);
                    emit opened();
                },
                Qt::QueuedConnection);
            break;
        case RecorderEvent::Started: {
            m_numbers.recordingStarted(m_bufferStartMs);
            const QString caller
                = m_numbers.callerId() ? linesignals::CallNumbers::callerText(*m_numbers.callerId()) : QString();
            QMetaObject::invokeMethod(
                this, [this, caller] { onStarted(caller); }, Qt::QueuedConnection);
            break;
        }
        case RecorderEvent::Stopped: {
            WriteLog("MAIN_MSG: ZEV REC STOP%s", m_logTag.get().constData());
            std::optional<FinishedRecording> finished = m_recorder.takeFinishedRecording();
            // Whatever thread reports the stop, no buffer is being handled meanwhile.
            const linesignals::CallNumbersResult numbers
                = m_numbers.recordingStopped(m_decoder ? m_decoder->positionMs() : 0);
            if (finished) {
                finished->callerId = numbers.callerId;
                finished->callerName = numbers.callerName;
                finished->dtmf = numbers.dtmf;
                finished->calleeId = numbers.calleeId;
            }
            QMetaObject::invokeMethod(
                this, [this, finished] { onStopped(finished); }, Qt::QueuedConnection);
            break;
        }
        case RecorderEvent::Closed:
            QMetaObject::invokeMethod(
                this, [this] { onClosed(); }, Qt::QueuedConnection);
            break;
        case RecorderEvent::Level:
            // Stamped here rather than when the GUI thread gets to it: a busy window is no lost box.
            m_heartbeat.beat();
            break;
        }
    } catch (...) {
        WriteLog("MAIN_MSG: recorder event %d could not be passed on", static_cast<int>(code));
    }
    return 0;
}

void Channel::onStarted(const QString& caller)
{
    setState(ChannelState::Recording);
    emit recordingStarted(caller);
}

void Channel::onStopped(const std::optional<FinishedRecording>& recording)
{
    emit recordingStopped(recording);
    // The box may have gone meanwhile: a stop never makes a lost channel look idle.
    if (m_info.nState == ChannelState::Recording)
        setState(ChannelState::Idle);
}

void Channel::onClosed()
{
    setState(ChannelState::Disconnected);
    emit lost();
    if (!m_exiting) {
        WriteLog("MAIN_MSG: Start Reconnect...%s", m_logTag.get().constData());
        startReconnecting();
    }
}
