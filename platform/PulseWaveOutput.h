#pragma once

#include "platform/WaveOutput.h"

#include <QString>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

// Wave output over PulseAudio: the sinks of the shared PulseConnection, in index order.
//
// A device opened here plays to one sink and never follows another (DONT_MOVE): when
// the sink disappears the stream fails, the queued chunks are handed back and every
// later write reports DeviceLost. Chunks are copied into the stream as the server asks
// for data, in order, on the audio server's thread; the server holds only a short
// buffer (about 60 ms), so a chunk completes when the last of it enters that buffer,
// that much before it is heard. Completions reach the caller's callback on the device's
// own callback thread, in order, one at a time.
//
// Thread of this object: any; the list is locked.
class PulseWaveOutput final : public WaveOutput {
public:
    int deviceCount() override;
    std::optional<WaveDeviceCaps> deviceCaps(int index) override;
    WaveResult open(int index, const WaveFormat& format, WaveOutCallback callback, void* instance,
        std::unique_ptr<WaveOutDevice>* device) override;

    // 8- or 16-bit PCM, one or two channels, a sane rate, a block alignment that fits.
    static bool isSupportedFormat(const WaveFormat& format);

    // The server's buffer ahead of the listener.
    static constexpr int kBufferMs = 60;
    // Silence written before a sound that starts an idle stream.
    static constexpr int kLeadInMs = 30;

private:
    struct Sink {
        std::uint32_t index = 0;
        std::string name;
        QString description;
    };

    std::optional<Sink> sinkAt(int index);

    std::mutex m_mutex;
    std::vector<Sink> m_sinks;
};

} // namespace platform
