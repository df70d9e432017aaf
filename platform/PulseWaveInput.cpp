#include "platform/PulseWaveInput.h"

#include "platform/BlockCutter.h"
#include "platform/PulseDeviceState.h"

#include <pulse/pulseaudio.h>

#include <algorithm>

namespace platform {

namespace {

struct CaptureState : PulseDeviceState<WaveBuffer> {
    BlockCutter cutter; // queued buffers
    bool capturing = false;

    // Mainloop thread.
    void feed(const char* data, std::size_t size)
    {
        std::lock_guard lock(mutex);
        if (!capturing || lost || closed)
            return;
        bool completed = false;
        // What finds no queued buffer is dropped, as a capture device does.
        cutter.feed(data, size, [&](WaveBuffer* buffer) {
            deliveries.push_back(buffer);
            completed = true;
        });
        if (completed)
            changed.notify_all();
    }

    bool handedBack(const WaveBuffer* buffer) const
    {
        return std::find(deliveries.begin(), deliveries.end(), buffer) != deliveries.end();
    }
};

void streamReadable(pa_stream* stream, std::size_t, void* userdata)
{
    auto* state = static_cast<CaptureState*>(userdata);
    while (pa_stream_readable_size(stream) > 0) {
        const void* data = nullptr;
        std::size_t size = 0;
        if (pa_stream_peek(stream, &data, &size) < 0 || size == 0)
            return;
        // A hole (no data, a length) is kept as silence so what follows stays in place.
        try {
            state->feed(static_cast<const char*>(data), size);
        } catch (...) {
            // Out of memory for the hand-over queue: this chunk is lost, the stream goes on.
        }
        if (pa_stream_drop(stream) < 0)
            return;
    }
}

void streamStateChanged(pa_stream* stream, void* userdata)
{
    auto* state = static_cast<CaptureState*>(userdata);
    const pa_stream_state_t now = pa_stream_get_state(stream);
    if (now == PA_STREAM_FAILED || now == PA_STREAM_TERMINATED) {
        std::lock_guard lock(state->mutex);
        state->lost = true;
        state->capturing = false;
        state->changed.notify_all();
    }
    PulseConnection::instance().signal();
}

class PulseWaveInDevice final : public WaveInDevice {
public:
    explicit PulseWaveInDevice(std::shared_ptr<CaptureState> state)
        : m_state(std::move(state))
        , m_thread(m_state, "wave-in", "wave-input")
    {
    }

    ~PulseWaveInDevice() override
    {
        if (!m_thread.running())
            return;
        shutPulseDevice(*m_state, [this] {
            // The owner may free the blocks as soon as we return: forget them unseen.
            m_state->capturing = false;
            m_state->cutter.abandon();
            m_state->deliveries.clear();
            return WaveResult::Ok;
        });
        m_thread.end();
    }

    WaveResult prepare(WaveBuffer* buffer) override
    {
        if (!isValid(buffer))
            return WaveResult::InvalidParam;
        std::lock_guard lock(m_state->mutex);
        if (m_state->closed)
            return WaveResult::InvalidHandle;
        buffer->prepared = true;
        return WaveResult::Ok;
    }

    WaveResult unprepare(WaveBuffer* buffer) override
    {
        if (!buffer)
            return WaveResult::InvalidParam;
        std::lock_guard lock(m_state->mutex);
        if (m_state->closed)
            return WaveResult::InvalidHandle;
        if (m_state->cutter.isQueued(buffer) || m_state->handedBack(buffer))
            return WaveResult::StillQueued;
        buffer->prepared = false;
        return WaveResult::Ok;
    }

    WaveResult addBuffer(WaveBuffer* buffer) override
    {
        if (!isValid(buffer))
            return WaveResult::InvalidParam;
        std::lock_guard lock(m_state->mutex);
        if (m_state->closed)
            return WaveResult::InvalidHandle;
        if (!buffer->prepared)
            return WaveResult::Unprepared;
        if (m_state->cutter.isQueued(buffer) || m_state->handedBack(buffer))
            return WaveResult::StillQueued;
        if (m_state->lost)
            return WaveResult::DeviceLost;
        m_state->cutter.queue(buffer);
        return WaveResult::Ok;
    }

    WaveResult start() override
    {
        PulseConnection& connection = PulseConnection::instance();
        PulseConnection::Lock pulse(connection);
        {
            std::lock_guard lock(m_state->mutex);
            if (m_state->closed)
                return WaveResult::InvalidHandle;
            if (m_state->lost || !m_state->stream)
                return WaveResult::DeviceLost;
            if (m_state->capturing)
                return WaveResult::Ok;
        }
        // Whatever is still in the stream's own buffer belongs to before the start.
        discardReadable();
        {
            std::lock_guard lock(m_state->mutex);
            m_state->capturing = true;
        }
        if (!cork(false)) {
            std::lock_guard lock(m_state->mutex);
            m_state->capturing = false;
            return WaveResult::DeviceLost;
        }
        return WaveResult::Ok;
    }

    WaveResult stop() override
    {
        PulseConnection::Lock pulse(PulseConnection::instance());
        return pauseLocked();
    }

    WaveResult reset() override
    {
        {
            PulseConnection::Lock pulse(PulseConnection::instance());
            if (const WaveResult paused = pauseLocked(); paused != WaveResult::Ok)
                return paused;
            std::lock_guard lock(m_state->mutex);
            for (WaveBuffer* buffer : m_state->cutter.takeAll())
                m_state->deliveries.push_back(buffer);
            m_state->changed.notify_all();
        }
        if (!m_thread.isCurrent())
            m_thread.waitIdle();
        return WaveResult::Ok;
    }

    WaveResult close() override
    {
        if (m_thread.isCurrent())
            return WaveResult::WrongThread;
        const WaveResult shut = shutPulseDevice(*m_state, [this] {
            if (!m_state->cutter.empty())
                return WaveResult::StillQueued;
            m_state->capturing = false;
            return WaveResult::Ok;
        });
        if (shut != WaveResult::Ok)
            return shut;
        // Buffers already handed back are still delivered, then the thread ends.
        m_thread.end();
        return WaveResult::Ok;
    }

private:
    // Stops capture; the caller holds the connection lock.
    WaveResult pauseLocked()
    {
        bool lost = false;
        {
            std::lock_guard lock(m_state->mutex);
            if (m_state->closed)
                return WaveResult::InvalidHandle;
            m_state->capturing = false;
            lost = m_state->lost;
        }
        // Waiting for the cork also lets the data sent before it arrive (and be dropped).
        if (!lost)
            static_cast<void>(cork(true));
        return WaveResult::Ok;
    }

    static bool isValid(const WaveBuffer* buffer) { return buffer && buffer->data && buffer->length > 0; }

    // With the mainloop lock held.
    bool cork(bool paused) { return corkStream(PulseConnection::instance(), m_state->stream, paused); }

    // With the mainloop lock held: the mainloop thread cannot read meanwhile.
    void discardReadable()
    {
        pa_stream* stream = m_state->stream;
        while (streamReady(stream) && pa_stream_readable_size(stream) > 0) {
            const void* data = nullptr;
            std::size_t size = 0;
            if (pa_stream_peek(stream, &data, &size) < 0 || size == 0 || pa_stream_drop(stream) < 0)
                return;
        }
    }

    std::shared_ptr<CaptureState> m_state;
    CallbackThread<WaveBuffer> m_thread;
};

} // namespace

bool PulseWaveInput::isSupportedFormat(const WaveFormat& format)
{
    return format.formatTag == 1 && format.bitsPerSample == 16 && (format.channels == 1 || format.channels == 2)
        && format.samplesPerSec >= kMinSampleRate && format.samplesPerSec <= kMaxSampleRate
        && format.blockAlign == format.channels * 2
        && format.avgBytesPerSec == format.samplesPerSec * format.blockAlign;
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
    return WaveDeviceCaps { source->description };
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
    device->reset();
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

    bool badFormat = false;
    pa_stream* stream = newPulseStream(
        context, "Capture", PA_SAMPLE_S16LE, format.samplesPerSec, std::uint8_t(format.channels), &badFormat);
    if (!stream)
        return badFormat ? WaveResult::BadFormat : WaveResult::OpenFailed;

    auto state = std::make_shared<CaptureState>();
    state->callback = callback;
    state->instance = instance;
    state->stream = stream;
    pa_stream_set_state_callback(stream, streamStateChanged, state.get());
    pa_stream_set_read_callback(stream, streamReadable, state.get());

    // Fragments of 50 ms: well inside one 100 ms buffer, few wake-ups.
    pa_buffer_attr attr {};
    attr.maxlength = std::uint32_t(-1);
    attr.tlength = std::uint32_t(-1);
    attr.prebuf = std::uint32_t(-1);
    attr.minreq = std::uint32_t(-1);
    attr.fragsize = std::max<std::uint32_t>(
        format.blockAlign, format.avgBytesPerSec / 20 / format.blockAlign * format.blockAlign);
    // DONT_MOVE: a lost box must fail the stream, not move it to whatever source is left.
    const auto flags = pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY);
    const bool connected = pa_stream_connect_record(stream, source->name.c_str(), &attr, flags) >= 0;
    return finishPulseOpen<PulseWaveInDevice>(connection, connected, state, device);
}

WaveInput& systemWaveInput()
{
    static PulseWaveInput input;
    return input;
}

} // namespace platform
