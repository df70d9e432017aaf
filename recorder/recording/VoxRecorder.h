#pragma once

#include "platform/Clock.h"
#include "platform/WaveInput.h"
#include "recorder/recording/RecordingFile.h"

#include <QString>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

// Event codes delivered to CVoxRecorder::sink.
constexpr int REC_EVENT_OPENED = 100;
constexpr int REC_EVENT_STARTED = 101;
constexpr int REC_EVENT_STOPPED = 102;
constexpr int REC_EVENT_CLOSED = 104;
constexpr int REC_EVENT_LEVEL = 200;

// What the owner needs of one finished recording. It travels with the stop event,
// so a recording that starts before the owner handled the stop cannot replace it.
struct FinishedRecording {
    std::int64_t startTime = 0;    // seconds since 1970, UTC
    std::int32_t lastDuration = 0; // whole seconds of the clock, file creation to completion
    QString currentFile;
};

// The voice-operated recorder: captures the recorder box in 100 ms buffers, starts a
// recording file on a loud buffer and finishes it after the stop delay of silence.
//
// Threads:
// - The owner's thread (GUI) calls OpenDevice and StartCapture; CloseDevice may come
//   from the GUI thread or from the owner's heartbeat thread, one call at a time.
//   CloseDevice on the GUI thread keeps answering message boxes while it waits for
//   the capture callback, so a callback blocked on "Unable to create directory" never
//   deadlocks it.
// - The wave-input layer's callback thread runs OnBufferDone: level, start/stop
//   decision, file writes; it delivers 200, 101 and 102 through sink.
// - The re-queue thread (one per opening) gives completed buffers back to the device.
// - takeFinishedRecording is safe from any thread.
// sink must be set before OpenDevice and must be safe to call from the callback thread.
// startTime, lastDuration and currentFile are written by the callback thread; read
// them from takeFinishedRecording rather than directly.
class CVoxRecorder {
public:
    static constexpr int kBufferCount = 3;

    explicit CVoxRecorder(platform::WaveInput& input = platform::systemWaveInput(),
                          platform::Clock& clock = platform::systemClock());
    ~CVoxRecorder();
    CVoxRecorder(const CVoxRecorder&) = delete;
    CVoxRecorder& operator=(const CVoxRecorder&) = delete;

    // 0 on success or when already open; -1 no "USB Audio Device" input, -2 format
    // rejected, -3 open failed, -4 a buffer could not be prepared or queued (the
    // device is closed again). Does not start the capture.
    int OpenDevice();
    // Applies the settings and starts the capture; does nothing unless the device is open.
    // A level of 0 or above 500 (a negative level counts as above) becomes 500.
    void StartCapture(const QString& folder, int stopDelaySeconds, int level);
    // Stops the capture, finishes a running recording (102), closes the device (104).
    void CloseDevice();

    // The file side of the callback (callback thread, or while nothing is captured).
    // Creates the day folder and a new wave file named by the start time; a taken name
    // gets a numbered sibling ("..._2.wav"), an existing file is never replaced.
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

    std::function<int(int)> sink;
    platform::WaveFormat format;
    std::uint32_t threshold = 500;
    std::uint32_t stopDelayBuffers = 30;
    bool isOpen = false;
    bool isRecording = false;
    std::uint32_t silentCount = 0;
    std::int64_t startTime = 0;
    std::int32_t lastDuration = 0;
    QString currentFile;
    QString folder;

private:
    static void captureCallback(void* instance, platform::WaveBuffer* buffer);
    void OnBufferDone(platform::WaveBuffer* header);
    // False for an empty buffer, which leaves circulation.
    bool processBuffer(const platform::WaveBuffer& header);
    void requeueLoop();
    // Gives every buffer back from the device and releases it; finishes a recording
    // (with 102 when events is true) once no callback can touch the file any more.
    void releaseDevice(bool finishRecording, bool events);
    void deliver(int code);
    void pushFinished();

    platform::WaveInput& m_input;
    platform::Clock& m_clock;

    std::unique_ptr<platform::WaveInDevice> device;
    std::array<platform::WaveBuffer, kBufferCount> buffers{};
    std::array<std::unique_ptr<std::int16_t[]>, kBufferCount> m_blocks;
    RecordingFile file;
    RiffChunk riffChunk;
    RiffChunk dataChunk;

    // Guards the settings the callback reads, stopRequested and the hand-over queue.
    std::mutex lock;
    bool stopRequested = false;
    // Completed buffers waiting to go back to the device, oldest first. A queue rather
    // than one slot, so all three buffers keep circulating.
    std::array<platform::WaveBuffer*, kBufferCount> m_pending{};
    int m_pendingHead = 0;
    int m_pendingCount = 0;
    std::condition_variable bufferReady;
    std::thread m_requeueThread;

    // Buffers the device holds or a callback is still working on.
    std::atomic<int> m_buffersOut{0};
    std::atomic<bool> m_eventsEnabled{true};

    std::mutex m_finishedLock;
    std::deque<FinishedRecording> m_finished;
};
