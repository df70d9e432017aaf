#pragma once

#include <QString>

#include <cstdint>

namespace platform {
class WaveOutput;
}

// Names a wave output device by its identifier: the position in the output layer's
// device list (sinks ordered by the audio server's index).
// Thread rules: the GUI thread.
class CWaveDevice {
public:
    static constexpr std::uint32_t WAVE_MAPPER = 0xFFFFFFFFu;
    static constexpr int kMaxNameLength = 31;

    CWaveDevice() = default;
    explicit CWaveDevice(std::uint32_t deviceId)
        : m_deviceId(deviceId)
    {
    }
    virtual ~CWaveDevice() = default;

    std::uint32_t GetDevice() const { return m_deviceId; }
    void SetDevice(std::uint32_t deviceId) { m_deviceId = deviceId; }

    // The number of output devices; takes a fresh list each time.
    static int waveOutGetNumDevs(platform::WaveOutput& output);
    // The device's name from the last list (at most 31 characters), or empty.
    static QString GetOutDeviceName(platform::WaveOutput& output, std::uint32_t deviceId);

private:
    std::uint32_t m_deviceId = WAVE_MAPPER;
};
