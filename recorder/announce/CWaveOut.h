#pragma once

#include "platform/WaveOutput.h"
#include "recorder/announce/CWave.h"
#include "recorder/announce/CWaveDevice.h"

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

// Plays a CWave through one wave output device in 4096-byte chunks, three in flight,
// each pointing into the sound's own sample array.
//
// Threads: the owner (GUI) thread makes every call. OnOutputDone runs on the output
// layer's callback thread; it and the owner's calls share the queue state under one
// lock, which is never held while the owner waits for the device (reset, close), so
// a completion in flight always finishes.
class CWaveOut {
public:
    static constexpr std::uint32_t kChunkSize = 4096;
    static constexpr int kHeaderCount = 3;

    explicit CWaveOut(platform::WaveOutput& output = platform::systemWaveOutput());
    virtual ~CWaveOut();
    CWaveOut(const CWaveOut&) = delete;
    CWaveOut& operator=(const CWaveOut&) = delete;

    // Opens the device with the wave's format; a handle open before is closed first.
    bool Open();
    // Plays the wave from its first byte: true when the whole sound was handed over or
    // is being handed over chunk by chunk; false on a device error (see GetErrorText).
    // An open handle of another format than the wave's is reopened with the wave's.
    bool Play();
    // Stops at once; true without a handle.
    bool Stop();
    bool IsPlaying() const;
    // Level 1..5 by the volume table; applied to every channel when a handle is open.
    // True when the device took it.
    bool SetVolume(int level);
    // The device's text for the last result, empty after success.
    QString GetErrorText() const;
    // Stops and releases the handle (the box was lost); true when it is gone.
    bool Close();

    // Replaces the sound; a play of the old one is stopped first, as its chunks point
    // into it. False when that stop failed (the old sound stays).
    bool SetWave(const CWave& wave);
    const CWave& wave() const { return m_wave; }
    CWaveDevice& device() { return m_device; }
    const CWaveDevice& device() const { return m_device; }

    bool isOpen() const { return m_outHandle != nullptr; }
    platform::WaveOutput& outputLayer() const { return m_output; }
    platform::WaveResult lastResult() const;

    static std::uint16_t volumeValue(int level);

private:
    enum class Queued { Yes, NothingLeft, Failed };

    static void OnOutputDone(void* instance, platform::WaveOutHeader* header);
    void outputDone(platform::WaveOutHeader* header);
    Queued QueueNextChunk(); // with m_mutex held
    platform::WaveResult resetDevice();
    bool closeHandle();

    platform::WaveOutput& m_output;
    std::unique_ptr<platform::WaveOutDevice> m_outHandle; // written by the owner under m_mutex
    std::optional<platform::WaveFormat> m_openFormat;
    std::optional<std::uint16_t> m_volumeSet; // given to the open device, kept for a reopen

    mutable std::mutex m_mutex;
    std::uint32_t m_totalBytes = 0;
    std::uint32_t m_queuedBytes = 0;
    platform::WaveResult m_lastResult = platform::WaveResult::Ok;
    int m_currentHeader = -1;
    std::array<platform::WaveOutHeader, kHeaderCount> m_headers;

    CWave m_wave;
    CWaveDevice m_device;
};
