#include "recorder/station/Channel.h"

#include "platform/MessageBoxService.h"
#include "recorder/common/EventLog.h"

#include <utility>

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
        notePause();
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
    evidence::DigitsPolicy policy = evidence::DigitsPolicy::KeepAll;
    {
        std::lock_guard lock(m_rowLock);
        details.nChannel = m_rowChannel;
        details.strName = m_rowName;
        policy = m_rowDigits;
    }
    // The capture thread, between buffers: the numbers are its own. The side file holds what
    // the row would: no digit keyed while paused, none the digits policy does not keep.
    const std::vector<PausedSpan> pauses = m_recorder.pausesSoFar();
    dropPausedDigits(pauses);
    const linesignals::CallNumbersResult numbers = m_numbers.soFar(m_decoder ? m_decoder->positionMs() : 0);
    details.strCallerID = numbers.callerId;
    details.strCallerName = numbers.callerName;
    details.strDTMF = evidence::keptDigits(numbers.dtmf, numbers.calleeId, policy);
    details.strCalleeID = numbers.calleeId;
    details.strPauses = pausesText(pauses);
    return details;
}

void Channel::dropPausedDigits(const std::vector<PausedSpan>& pauses)
{
    for (const PausedSpan& pause : pauses)
        m_numbers.dropDigitsBetween(pause.lineStartMs, pause.lineEndMs);
    for (std::size_t i = 0; i < m_codeSpanCount; ++i)
        m_numbers.dropDigitsBetween(m_codeSpans[i].fromMs, m_codeSpans[i].toMs);
}

void Channel::setDigitsPolicy(evidence::DigitsPolicy policy)
{
    std::lock_guard lock(m_rowLock);
    m_rowDigits = policy;
}

void Channel::setPauseCodes(bool on, const QString& pause, const QString& resume)
{
    const std::optional<PauseCodes::Code> pauseCode = PauseCodes::parse(pause);
    const std::optional<PauseCodes::Code> resumeCode = PauseCodes::parse(resume);
    std::lock_guard lock(m_rowLock);
    m_codesOn = on && pauseCode && resumeCode && PauseCodes::usable(pause, resume);
    m_pauseCode = pauseCode.value_or(PauseCodes::Code {});
    m_resumeCode = resumeCode.value_or(PauseCodes::Code {});
    m_codesChanged = true;
}

bool Channel::pauseRecording()
{
    if (m_info.nState != ChannelState::Recording)
        return false;
    m_recorder.pauseRecording();
    return true;
}

bool Channel::resumeRecording()
{
    if (m_info.nState != ChannelState::Recording)
        return false;
    m_recorder.resumeRecording();
    return true;
}

void Channel::onLineDigit(char digit, std::int64_t startMs, std::int64_t endMs)
{
    {
        std::lock_guard lock(m_rowLock);
        if (m_codesChanged) {
            m_codes.setCodes(m_codesOn, m_pauseCode, m_resumeCode);
            m_codesChanged = false;
        }
    }
    if (!m_codes.isOn())
        return;
    // Only a call being recorded can be paused.
    if (!m_numbers.isRecording()) {
        m_codes.clear();
        return;
    }
    const PauseCodes::Match match = m_codes.add(digit, startMs, endMs);
    if (match.action == PauseCodes::Action::None)
        return;
    // A code is no digit of the call.
    if (m_codeSpanCount < kMaxCodeSpans)
        m_codeSpans[m_codeSpanCount++] = { match.startMs, match.endMs };
    const bool pause = match.action == PauseCodes::Action::Pause;
    if (pause == m_recorder.isPaused())
        return;
    m_pauseByCode = true;
    if (pause)
        m_recorder.pauseRecording();
    else
        m_recorder.resumeRecording();
}

void Channel::notePause()
{
    // Read as the censor took it for this buffer (a pause asked for meanwhile shows next time).
    const bool paused = m_recorder.isPaused();
    if (paused == m_pauseSeen)
        return;
    m_pauseSeen = paused;
    const bool byCode = std::exchange(m_pauseByCode, false);
    QMetaObject::invokeMethod(
        this,
        [this, paused, byCode] {
            if (m_paused == paused)
                return;
            m_paused = paused;
            emit pausedChanged(paused, byCode);
        },
        Qt::QueuedConnection);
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
    m_decoder = std::make_unique<linesignals::LineSignalDecoder>([this](const linesignals::LineEvent& event) {
        m_numbers.add(event);
        if (event.kind == linesignals::LineEvent::Kind::Digit) {
            onLineDigit(event.digit, event.startMs, event.endMs);
        } else if (event.callerId.standard == linesignals::CallerIdStandard::Dtmf) {
            // Keyed as fast as an exchange: still keyed, perhaps a code.
            for (const char digit : event.callerId.dtmfDigits.view())
                onLineDigit(digit, event.startMs, event.endMs);
        }
    });
    m_codes.clear();
    m_codeSpanCount = 0;
    m_pauseSeen = false;
    m_pauseByCode = false;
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
            m_codeSpanCount = 0;
            m_codes.clear();
            const QString caller
                = m_numbers.callerId() ? linesignals::CallNumbers::callerText(*m_numbers.callerId()) : QString();
            QMetaObject::invokeMethod(
                this, [this, caller] { onStarted(caller); }, Qt::QueuedConnection);
            break;
        }
        case RecorderEvent::Stopped: {
            WriteLog("MAIN_MSG: ZEV REC STOP%s", m_logTag.get().constData());
            std::optional<FinishedRecording> finished = m_recorder.takeFinishedRecording();
            // Whatever thread reports the stop, no buffer is being handled meanwhile. No digit
            // keyed while paused is the recording's.
            if (finished)
                dropPausedDigits(finished->pauses);
            m_codeSpanCount = 0;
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
    // No capture, no pause: a box back later starts unpaused.
    if (m_paused) {
        m_paused = false;
        emit pausedChanged(false, false);
    }
    setState(ChannelState::Disconnected);
    emit lost();
    if (!m_exiting) {
        WriteLog("MAIN_MSG: Start Reconnect...%s", m_logTag.get().constData());
        startReconnecting();
    }
}
