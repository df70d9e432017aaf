#pragma once

#include "platform/Clock.h"
#include "platform/WaveInput.h"
#include "recorder/common/CallSideFile.h"
#include "recorder/recording/CensorStage.h"
#include "recorder/recording/RecordingFile.h"

#include <QString>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// Event codes delivered to CVoxRecorder::sink, with the numbers the owner knows them by.
enum class RecorderEvent : int {
    Opened = 100, // the device was opened and its buffers queued
    Started = 101, // a loud buffer started a recording and its file was created
    Stopped = 102, // a recording ended and its file was finished
    Closed = 104, // the device was closed
    Level = 200, // a buffer was processed: the owner's heartbeat
};
inline constexpr RecorderEvent REC_EVENT_OPENED = RecorderEvent::Opened;
inline constexpr RecorderEvent REC_EVENT_STARTED = RecorderEvent::Started;
inline constexpr RecorderEvent REC_EVENT_STOPPED = RecorderEvent::Stopped;
inline constexpr RecorderEvent REC_EVENT_CLOSED = RecorderEvent::Closed;
inline constexpr RecorderEvent REC_EVENT_LEVEL = RecorderEvent::Level;

// What OpenDevice answers, with the numbers the station has always used.
enum class OpenResult : int {
    Opened = 0, // or already open
    NoBox = -1, // no "USB Audio Device" input (with the identity asked for)
    FormatRejected = -2,
    OpenFailed = -3,
    BuffersFailed = -4, // a buffer could not be prepared or queued; the device is closed again
};

// What the owner needs of one finished recording. It travels with the stop event,
// so a recording that starts before the owner handled the stop cannot replace it.
struct FinishedRecording {
    std::int64_t startTime = 0; // seconds since 1970, UTC
    std::int32_t lastDuration = 0; // whole seconds of the clock, file creation to completion
    QString currentFile;
    // What the line said about the call, when the owner reads it (empty: nothing decoded).
    QString callerId;
    QString callerName;
    QString dtmf;
    QString calleeId;
    // The stretches that were paused, relative to the file's start (pausesText gives the
    // row's form), each with the digits recognised meanwhile.
    std::vector<PausedSpan> pauses;
};

// Limits of the recording files; tests and benchmarks shorten them.
struct RecordingLimits {
    // Audio bytes after which the header's two size fields are brought up to date while
    // recording, so a file cut short by a crash or power cut stays readable to within
    // that much: half a second at the capture format, so that with the buffer in hand
    // and the sound server's latency still less than a second of a killed call is lost.
    std::uint32_t sizeRefreshBytes = 16000;
    // The most audio one file takes (its RIFF size counts 38 header bytes besides);
    // a call that goes on continues in a new file, stored as a recording of its own.
    std::uint64_t maxDataBytes = 0xFFFFFFFFull - 38;
    // How long closing waits for the callbacks to hand the buffers back.
    std::chrono::milliseconds bufferReturnWait { std::chrono::seconds(30) };
};

// The voice-operated recorder: captures the recorder box in 100 ms buffers, starts a
// recording file on a loud buffer and finishes it after the stop delay of silence.
//
// Threads:
// - The owner's thread (GUI) calls OpenDevice, StartCapture and startTicks; CloseDevice may
//   come from the GUI thread or any other but the callback's, one call at a time.
//   CloseDevice on the GUI thread keeps answering message boxes while it waits for
//   the capture callback, so a callback blocked on a box (through sink) never
//   deadlocks it. The recorder's own box ("Unable to create directory") is posted to
//   the GUI thread and never waited for.
// - The wave-input layer's callback thread runs OnBufferDone: level, start/stop
//   decision, file writes; it delivers 200, 101 and 102 through sink. It also runs onTick.
// - The callback gives each buffer back to the device itself once it is done with it:
//   no thread of the recorder's own sits between two buffers.
// - takeFinishedRecording is safe from any thread.
// sink must be set before OpenDevice and must be safe to call from the callback thread.
// startTime, lastDuration and currentFile are written by the callback thread; read
// them from takeFinishedRecording rather than directly.
class CVoxRecorder {
public:
    static constexpr int kBufferCount = 3;

    explicit CVoxRecorder(
        platform::WaveInput& input = platform::systemWaveInput(), platform::Clock& clock = platform::systemClock());
    ~CVoxRecorder();
    CVoxRecorder(const CVoxRecorder&) = delete;
    CVoxRecorder& operator=(const CVoxRecorder&) = delete;

    // Opens the box (see setBoxIdentity); does not start the capture.
    OpenResult OpenDevice();
    // Which box OpenDevice opens: the "USB Audio Device" input with this identity (see
    // platform::WaveDeviceCaps), or the first one for an empty text. While closed only.
    void setBoxIdentity(const QString& identity) { m_boxIdentity = identity; }
    // Applies the settings and starts the capture; does nothing unless the device is open.
    // A level of 0 or above 500 (a negative level counts as above) becomes 500.
    void StartCapture(const QString& folder, int stopDelaySeconds, int level);
    // Stops the capture, finishes a running recording (102), closes the device (104).
    // When a callback does not hand its buffer back in time, the recording is left to
    // it: the next OpenDevice answers -3 until it has returned, then finishes the file (102).
    void CloseDevice();

    // Runs onTick on the capture thread once every period from now on, until it answers false
    // or the device closes (see platform::WaveInDevice::startTicks). False when no device is
    // open or it refuses. Same thread rules as StartCapture.
    bool startTicks(std::chrono::milliseconds period);

    // While closed only.
    void setLimits(const RecordingLimits& limits) { m_limits = limits; }

    // From any thread, taken from the next buffer on. Tone removal: every DTMF digit keyed on
    // the line is replaced by silence in the file, which then lags the line by
    // CensorStage::kDelayMs (a killed station loses that much more). The VOX decision, the
    // level and onSamples always see the live line. A pause: what the line carries meanwhile
    // is written as silence of the same length, and the finished recording lists the paused
    // stretches. A pause belongs to the recording it was asked for in: it lasts until resumed or
    // until that recording ends (a file split off a long call goes on paused), so the next call
    // never starts in silence; asked for while nothing records, it is no pause.
    void setToneRemoval(bool on) { m_censor.setToneRemoval(on); }
    void pauseRecording() { m_censor.pause(); }
    void resumeRecording() { m_censor.resume(); }
    bool isPaused() const { return m_censor.isPaused(); }
    // The stage the tones go to: its tone calls on the callback thread only, from onSamples,
    // in positions of the line since OpenDevice (the samples onSamples has been given).
    CensorStage& censor() { return m_censor; }
    // The running recording's paused stretches so far (none while nothing records); on the
    // callback thread, for what is kept beside the file (callDetails).
    std::vector<PausedSpan> pausesSoFar() const;

    // The file side of the callback (callback thread, or while nothing is captured).
    // Creates the day folder and a new wave file named by the start time; a taken name
    // gets a numbered sibling ("..._2.wav"), an existing file is never replaced.
    // A folder that cannot be made is logged and "Unable to create directory" is posted
    // to the GUI thread without waiting for it, once per folder until one can be made.
    bool StartRecordingFile(const QString& folder);
    // Writes the chunk sizes and closes the file; true also when no file was open.
    bool FinishRecordingFile();

    // The oldest finished recording not yet taken; pushed just before its 102.
    std::optional<FinishedRecording> takeFinishedRecording();

    // Offline replay (benchmarks, tools): one filled buffer through the same per-buffer
    // path as the capture callback (level, events, start/stop, file writes), on the
    // caller's thread. Only for a device that delivers nothing itself, after
    // OpenDevice and StartCapture; CloseDevice finishes the last recording as usual.
    void replayBuffer(const platform::WaveBuffer& buffer);

    // Mean absolute sample; -32768 counts 32768.
    static std::uint32_t levelOf(const std::int16_t* samples, std::size_t count);

    std::function<int(RecorderEvent)> sink;
    // Every captured buffer's samples, before the level decides anything about them; on the
    // callback thread, and it must not block. Set before OpenDevice.
    std::function<void(const std::int16_t* samples, std::size_t count)> onSamples;
    // A recording file that cannot be created or written (a full disk), with a readable
    // text; once per failure: again only after a file could be created. Set before
    // OpenDevice; called on the callback thread, after the text was logged.
    std::function<void(const QString& text)> onFileFailure;
    // Whether calls are being stored: false, with why, when a call could not be recorded at all
    // or was cut short (a full disk, a folder that cannot be made); true again once a file
    // could be created. Told on changes only; every call lost is logged besides. Set before
    // OpenDevice; called on the callback thread.
    std::function<void(bool storing, const QString& why)> onStoringChanged;
    // What the call's row will need beyond the file (its channel, numbers, pauses): asked on
    // the callback thread once the recording has started and at each refresh of its header, and
    // kept beside the file when it changed (CallSideFile.h), so a crash loses none of it. The
    // owner removes the side file once the row is stored. Set before OpenDevice.
    std::function<CallDetails()> callDetails;
    // The owner's watch (its heartbeat), started by startTicks: on the callback thread, never
    // beside a buffer's callback; false ends it. Set before OpenDevice.
    std::function<bool()> onTick;
    platform::WaveFormat format;
    std::uint32_t threshold = 500;
    std::uint32_t stopDelayBuffers = 30;
    // Read by the owner while another thread may close the device.
    std::atomic<bool> isOpen { false };
    bool isRecording = false;
    std::uint32_t silentCount = 0;
    std::int64_t startTime = 0;
    std::int32_t lastDuration = 0;
    QString currentFile;
    QString folder;

private:
    static void captureCallback(void* instance, platform::WaveBuffer* buffer);
    static bool captureTick(void* instance);
    void OnBufferDone(platform::WaveBuffer* header);
    // False for an empty buffer, which leaves circulation.
    bool processBuffer(const platform::WaveBuffer& header);
    // Gives a processed buffer back to the device unless the device is being closed.
    void requeue(platform::WaveBuffer* buffer);
    // Gives every buffer back from the device and releases it; finishes a recording
    // (with 102 when events is true) once no callback can touch the file any more.
    void releaseDevice(bool finishRecording, bool events);
    void deliver(RecorderEvent event);
    // FinishRecordingFile without the device check: for the callback that owns the file. The
    // samples of the recording that still wait before upTo (-1: all) go in first.
    bool finishFile(std::int64_t upTo = -1);
    // Finishes the running recording and reports it (102).
    void endRecording(std::int64_t upTo = -1);
    // Hands on the censor's samples before upTo; those of the running recording go to its file.
    void drainTo(std::int64_t upTo);
    // One append of audio to the file, and the size fields brought up to date now and then.
    void writeAudio(const std::int16_t* samples, std::size_t count);
    void reportFolderFailure(const QString& path, int error);
    void reportFileFailure(const char* what, const QString& path, int error);
    void setStoring(bool storing);
    void pushFinished();
    // Writes callDetails beside the open file when they differ from what is there.
    void keepCallDetails();

    platform::WaveInput& m_input;
    platform::Clock& m_clock;
    QString m_boxIdentity;

    std::unique_ptr<platform::WaveInDevice> m_device;
    std::array<platform::WaveBuffer, kBufferCount> m_buffers {};
    std::array<std::unique_ptr<std::int16_t[]>, kBufferCount> m_blocks;
    RecordingFile m_file;
    RiffChunk m_riffChunk;
    RiffChunk m_dataChunk;
    RecordingLimits m_limits;
    CensorStage m_censor;
    std::int64_t m_fileStart = 0; // the line position of the file's first sample
    std::int64_t m_fileEnd = 0; // and of its end, once finished
    std::int64_t m_sizesWrittenAt = 0; // file size when the size fields were last written
    QString m_failedFolder; // the folder last reported as impossible to make; callback thread
    bool m_fileFailureReported = false; // since the last file that could be created; callback thread
    bool m_fileCut = false; // a write of the open file failed: it holds less than the call; callback thread
    // The open file's side file as written last, and whether writing it failed; callback thread.
    std::optional<CallDetails> m_keptDetails;
    bool m_keepFailed = false;
    // Callback thread: why the last file could not be made or written, whether storing fails,
    // and a call going unrecorded (loud, with no file) with the silence counted since.
    QString m_failure;
    bool m_storingFailed = false;
    bool m_losingCall = false;
    std::uint32_t m_lostSilence = 0;

    // Guards the settings the callback reads and m_stopRequested. The callback also holds
    // it while it gives a buffer back, so once CloseDevice has set m_stopRequested no
    // buffer is queued behind the reset that collects them.
    std::mutex m_lock;
    bool m_stopRequested = false;

    // Buffers the device holds or a callback is still working on.
    std::atomic<int> m_buffersOut { 0 };
    std::atomic<bool> m_eventsEnabled { true };

    std::mutex m_finishedLock;
    std::deque<FinishedRecording> m_finished;
};
