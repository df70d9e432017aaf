#pragma once

#include "platform/PulseDevices.h"
#include "platform/PulseIdentity.h"
#include "platform/WaveInput.h"

namespace platform {

// Wave input over PulseAudio: the capture sources of the shared PulseConnection, in
// index order, monitors left out. Each opened device is a PulseCaptureDevice: a record
// stream with a main loop and thread of its own, which records S16LE at the requested rate
// and channel count from one source and never follows another; see that class for its
// thread rules.
// Thread of this object: any, one call at a time is not required (the list is locked).
class PulseWaveInput final : public WaveInput {
public:
    // kind: what the server is told its streams are (the station's recording or the meter).
    explicit PulseWaveInput(PulseStreamKind kind = PulseStreamKind::LineCapture)
        : m_kind(kind)
    {
    }

    // Subscribed to the server's source events on the shared connection.
    std::unique_ptr<DeviceWatch> watchDevices(DeviceWatchCallback changed) override;
    int deviceCount() override;
    std::optional<WaveDeviceCaps> deviceCaps(int index) override;
    WaveResult queryFormat(int index, const WaveFormat& format) override;
    WaveResult open(int index, const WaveFormat& format, WaveInCallback callback, void* instance,
        std::unique_ptr<WaveInDevice>* device) override;

    // The checks every format goes through: 16-bit PCM, mono or stereo, a sane rate,
    // and block alignment and byte rate that agree with them.
    static bool isSupportedFormat(const WaveFormat& format);

private:
    PulseStreamKind m_kind;
    PulseDeviceList m_sources { PulseDeviceKind::Source };
};

} // namespace platform
