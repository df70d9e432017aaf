#pragma once

#include "recorder/common/CallSideFile.h"
#include "recorder/common/LogTag.h"
#include "recorder/evidence/DigitsPolicy.h"
#include "recorder/linesignals/CallNumbers.h"
#include "recorder/linesignals/LineSignalDecoder.h"
#include "recorder/recording/VoxRecorder.h"
#include "recorder/station/ChannelInfo.h"
#include "recorder/station/Heartbeat.h"
#include "recorder/station/NoticeController.h"
#include "recorder/station/PauseCodes.h"

#include <QObject>
#include <QTimer>

#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

namespace platform {
class Clock;
class WaveInput;
class WaveOutput;
} // namespace platform

// One recorder box and what works per box: its capture (the VOX recorder), the line's
// signals read on the capture thread (caller IDs and dialled digits, stored with each
// recording), the gate that serialises calls on the recorder, the heartbeat that notices a
// silent box, the reconnect timer, and the announcements played into its own line. Its row of
// the channel table is kept here; the station stores what changes.
//
// The recorder reports on the box's capture thread; this class turns each report into a
// queued, typed signal on the GUI thread, once: opened, recordingStarted, recordingStopped
// (with the finished recording's figures as taken at the stop), lost.
//
// Threads: the GUI thread owns the channel and makes every call. The capture callback only
// logs, beats and queues; the heartbeat's look runs on the capture thread too, and hands a
// lost box to the GUI thread, which closes it under the gate. The GUI thread takes the gate
// while still answering message boxes, so a callback waiting on a box never deadlocks it.
class Channel : public QObject {
    Q_OBJECT
public:
    struct Timing {
        Heartbeat::Timing heartbeat;
        std::chrono::milliseconds reconnectPeriod { 1500 };
        RecordingLimits limits;
        // A caller ID decoded up to this long before a recording starts is that recording's.
        std::chrono::milliseconds callerIdBeforeStart { 10000 };
    };
    struct Devices {
        platform::WaveInput& input;
        platform::WaveOutput& output;
        platform::Clock& clock;
        QString noticeFolder; // where "auto_notice.wav" and "multinotice" are
    };

    Channel(DORA_CHANNEL_INFO_TAG info, Devices devices, Timing timing, QObject* parent = nullptr);
    ~Channel() override;

    const DORA_CHANNEL_INFO_TAG& info() const { return m_info; }
    int index() const { return m_info.nIndex; }
    ChannelState state() const { return m_info.nState; }
    // The row's settings as the operator changed them (nState and the box stay as they are).
    void setSettings(const DORA_CHANNEL_INFO_TAG& info);
    // The box this channel records from now on (a box seen for the first time).
    void setBoxIdentity(const QString& identity);

    // Opens the channel's box, starts capturing into folder at the VOX level with the row's
    // stop delay, and opens the announcement output into the same box. False, with the
    // channel disconnected, when the box cannot be opened.
    bool open(const QString& folder, int level);
    bool isOpen() const;
    // For the exit: no more reconnects or heartbeat; closes the box when open. True when it
    // was open, so its closing signals (a stop, then lost) are still to come.
    bool closeForExit();

    void startReconnecting();
    // A reconnect attempt opened the box: no more attempts; logs it.
    void reconnected();
    bool isReconnecting() const { return m_reconnectTimer.isActive(); }
    bool isStoring() const { return m_storing; }

    NoticeController& notices() { return m_notice; }

    // What the lines its box logs add to name its channel (see LogTag); any thread reads it.
    void setLogTag(const QByteArray& tag) { m_logTag.set(tag); }
    QByteArray logTag() const { return m_logTag.get(); }

    // The censor of this channel's recordings (taken at the next buffer): tone removal
    // silences every DTMF digit keyed on the line in the file; a pause writes silence of the
    // same length until resumed or until the recording ends. recordingStopped's recording
    // lists the paused stretches and holds none of the digits keyed within them.
    void setToneRemoval(bool on) { m_recorder.setToneRemoval(on); }
    // False (nothing asked) while the channel does not record.
    bool pauseRecording();
    bool resumeRecording();
    // As the capture last took it (pausedChanged tells a change).
    bool isPaused() const { return m_paused; }
    // What the call's side file keeps of the digits (as its row will), and the codes keyed on
    // the line that pause and resume (off: none); taken from the next digit on.
    void setDigitsPolicy(evidence::DigitsPolicy policy);
    void setPauseCodes(bool on, const QString& pause, const QString& resume);

signals:
    void stateChanged(ChannelState state);
    void opened();
    // caller: the caller ID known when the recording started (empty: none yet).
    void recordingStarted(const QString& caller);
    // The finished recording's figures as taken when the recorder reported the stop; the
    // channel is idle again right after this signal.
    void recordingStopped(const std::optional<FinishedRecording>& recording);
    // The box is gone (closed, unplugged or silent). Unless the exit closed it, reconnecting
    // starts right after this signal.
    void lost();
    // A recording file could not be created or written (the recorder logged it already).
    void fileFailed(const QString& text);
    // Calls on this box stopped being stored (why says what failed), or are stored again.
    void storingChanged(bool storing, const QString& why);
    // Each reconnect period while the box is missing: the station looks for it.
    void reconnectDue();
    // The recording is paused now, or goes on again (byCode: keyed on the line).
    void pausedChanged(bool paused, bool byCode);

private:
    int onRecorderEvent(RecorderEvent code);
    // The capture thread's tick: false ends the ticks.
    bool onHeartbeatTick();
    void setState(ChannelState state);
    void onStarted(const QString& caller);
    void onStopped(const std::optional<FinishedRecording>& recording);
    void onClosed();
    std::unique_lock<std::mutex> lockRecorder();
    // The capture thread's: what the running call's side file holds.
    CallDetails callDetails();
    void keepRowForCalls();
    // The capture thread's: a digit keyed on the line, perhaps a pause code.
    void onLineDigit(char digit, std::int64_t startMs, std::int64_t endMs);
    // The capture thread's: the running recording's numbers without the digits keyed while
    // it was paused and without the pause codes.
    void dropPausedDigits(const std::vector<PausedSpan>& pauses);
    // The capture thread's, after each buffer: tells the GUI thread when the pause changed.
    void notePause();

    DORA_CHANNEL_INFO_TAG m_info;
    // Before what logs with it (the heartbeat, the announcements), so it outlives them.
    LogTag m_logTag;
    const Timing m_timing;
    // The capture thread's while the box is open (made afresh at each opening, while no
    // buffer can arrive): the line's signals and what they say about each recording.
    std::unique_ptr<linesignals::LineSignalDecoder> m_decoder;
    linesignals::CallNumbers m_numbers;
    std::int64_t m_bufferStartMs = 0;
    bool m_decoderProblemsLogged = false;
    // The row's number and name as the capture thread reads them for the side file, the
    // digits policy and the pause codes as the GUI thread last set them.
    std::mutex m_rowLock;
    int m_rowChannel = 0;
    QString m_rowName;
    evidence::DigitsPolicy m_rowDigits = evidence::DigitsPolicy::KeepAll;
    bool m_codesChanged = false;
    bool m_codesOn = false;
    PauseCodes::Code m_pauseCode;
    PauseCodes::Code m_resumeCode;
    // The capture thread's: the codes heard, the running recording's code spans (the
    // decoder's clock) and the pause as last told to the GUI thread.
    PauseCodes m_codes;
    struct CodeSpan {
        std::int64_t fromMs = 0;
        std::int64_t toMs = 0;
    };
    static constexpr std::size_t kMaxCodeSpans = 32;
    std::array<CodeSpan, kMaxCodeSpans> m_codeSpans {};
    std::size_t m_codeSpanCount = 0;
    bool m_pauseSeen = false;
    bool m_pauseByCode = false;
    // The GUI thread's: the pause as the capture last took it.
    bool m_paused = false;
    std::mutex m_recorderGate;
    CVoxRecorder m_recorder;
    NoticeController m_notice;
    QTimer m_reconnectTimer;
    bool m_exiting = false;
    bool m_storing = true;
    Heartbeat m_heartbeat;
};
