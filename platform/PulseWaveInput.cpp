/*
 * Lists the server's capture sources, checks formats, opens capture devices and watches for
 * changes among the sources. deviceCount takes a fresh list, and an index given to the other calls
 * refers to the list last taken, so call it first. Opening turns the index into the source's name
 * and leaves the recording to PulseCaptureDevice. A watch is an id registered on the shared
 * connection.
 */
#include "platform/PulseWaveInput.h"

#include "platform/PulseCaptureDevice.h"
#include "platform/PulseConnection.h"
#include "platform/PulseDeviceState.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <memory>

namespace platform {

// The derived fields must match exactly: 44100 Hz in stereo needs a blockAlign of 4 and an
// avgBytesPerSec of 176400.
bool PulseWaveInput::isSupportedFormat(const WaveFormat& format)
{
    return format.formatTag == 1 && format.bitsPerSample == 16 && (format.channels == 1 || format.channels == 2)
        && format.samplesPerSec >= kMinSampleRate && format.samplesPerSec <= kMaxSampleRate
        && format.blockAlign == format.channels * 2
        && format.avgBytesPerSec == format.samplesPerSec * format.blockAlign;
}

namespace {

// Owns one registration on the shared connection. The destructor removes it by id, so a copy would
// remove the same id twice.
class PulseSourceWatch final : public DeviceWatch {
public:
    explicit PulseSourceWatch(int id)
        : m_id(id)
    {
    }
    ~PulseSourceWatch() override
    {
        PulseConnection& connection = PulseConnection::instance();
        PulseConnection::Lock pulse(connection);
        connection.removeSourceWatch(m_id);
    }
    PulseSourceWatch(const PulseSourceWatch&) = delete;
    PulseSourceWatch& operator=(const PulseSourceWatch&) = delete;

    bool isWatching() const override
    {
        PulseConnection& connection = PulseConnection::instance();
        PulseConnection::Lock pulse(connection);
        return connection.watchingSources();
    }

private:
    const int m_id;
};

} // namespace

std::unique_ptr<DeviceWatch> PulseWaveInput::watchDevices(DeviceWatchCallback changed)
{
    PulseConnection& connection = PulseConnection::instance();
    // nullptr means that no callback was given or the connection cannot be used; a server that is
    // merely away still gets a watch.
    if (!changed || !connection.usable())
        return nullptr;
    PulseConnection::Lock pulse(connection);
    // Added before the server is tried, so the watch stays registered even when no context can be
    // had now.
    auto watch = std::make_unique<PulseSourceWatch>(connection.addSourceWatch(std::move(changed)));
    // Subscribes now where the server is there; where it is not, isWatching says so.
    static_cast<void>(connection.readyContext());
    return watch;
}

int PulseWaveInput::deviceCount()
{
    return m_sources.refresh();
}

std::optional<WaveDeviceCaps> PulseWaveInput::deviceCaps(int index)
{
    const std::optional<PulseDevice> source = m_sources.at(index);
    if (!source)
        return std::nullopt;
    return WaveDeviceCaps { source->description, source->identity };
}

WaveResult PulseWaveInput::queryFormat(int index, const WaveFormat& format)
{
    const std::optional<PulseDevice> source = m_sources.at(index);
    if (!source)
        return WaveResult::BadDeviceId;
    if (!isSupportedFormat(format))
        return WaveResult::BadFormat;
    PulseConnection& connection = PulseConnection::instance();
    PulseConnection::Lock pulse(connection);
    pa_context* context = connection.readyContext();
    if (!context)
        return WaveResult::NoDriver;
    bool found = false;
    // The callback runs for a match and again with eol set at the end of the answer. A name the
    // server no longer knows brings no info, so found stays false.
    pa_operation* operation = pa_context_get_source_info_by_name(
        context, source->name.c_str(),
        [](pa_context*, const pa_source_info* info, int eol, void* userdata) {
            if (eol == 0 && info)
                *static_cast<bool*>(userdata) = true;
        },
        &found);
    connection.finish(operation, PulseConnection::kTimeoutMs);
    // A source that went away since the list was taken cannot capture anything.
    return found ? WaveResult::Ok : WaveResult::BadFormat;
}

WaveResult PulseWaveInput::open(
    int index, const WaveFormat& format, WaveInCallback callback, void* instance, std::unique_ptr<WaveInDevice>* device)
{
    if (!device)
        return WaveResult::InvalidParam;
    // Cleared before the other checks, so a failed open never leaves the caller with an old
    // device.
    device->reset();
    const std::optional<PulseDevice> source = m_sources.at(index);
    if (!source)
        return WaveResult::BadDeviceId;
    if (!isSupportedFormat(format))
        return WaveResult::BadFormat;
    return PulseCaptureDevice::open(source->name, format, callback, instance, device, m_kind);
}

WaveInput& systemWaveInput()
{
    static PulseWaveInput input(PulseStreamKind::LineCapture);
    return input;
}

WaveInput& levelMeterWaveInput()
{
    // An instance with a device list of its own: deviceCount on systemWaveInput does not refresh
    // this one.
    static PulseWaveInput input(PulseStreamKind::LevelMeter);
    return input;
}

} // namespace platform
