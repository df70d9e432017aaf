/*
 * Plays chunks owned by the caller on a chosen sink and hands each one back when done with it.
 * write puts a header in the queue, and pump copies its bytes into the stream as the server makes
 * room; a header whose last byte is in moves to deliveries, for the callback thread. The mainloop
 * lock guards the stream, the state's mutex the queue, flags and deliveries; where both are held,
 * the mainloop lock is taken first. A header must be prepared before it is written, and its memory
 * must stay valid until it is handed back.
 */
#include "platform/PulseWaveOutput.h"

#include "platform/PulseDeviceState.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <vector>

namespace platform {

namespace {

// Shared by the device, its callback thread and the stream's callbacks. frontOffset belongs to
// queue.front() alone, so it returns to 0 when pump or handBackAll takes that header away.
struct PlaybackState : PulseDeviceState<WaveOutHeader> {
    std::deque<WaveOutHeader*> queue; // written, not yet all in the stream
    std::size_t frontOffset = 0; // bytes of queue.front() already in the stream
    std::size_t leadInBytes = 0; // silence before a start from idle
    bool idleStream = true; // nothing in the stream: the next data starts it

    // With mutex held.
    void handBack(WaveOutHeader* header)
    {
        // The prepared bit is kept, so the owner can write the same header again without preparing
        // it anew.
        header->flags = (header->flags.load() & ~std::uint32_t(kWaveOutQueued)) | kWaveOutDone;
        deliveries.push_back(header);
    }

    // With mutex held.
    void handBackAll()
    {
        for (WaveOutHeader* header : queue)
            handBack(header);
        queue.clear();
        frontOffset = 0;
        changed.notify_all();
    }

    bool holds(const WaveOutHeader* header) const
    {
        // Deliveries count too: a header still waiting for its callback must not be queued a
        // second time.
        return std::find(queue.begin(), queue.end(), header) != queue.end()
            || std::find(deliveries.begin(), deliveries.end(), header) != deliveries.end();
    }
};

// Mainloop thread (or a thread holding the mainloop lock): moves queued bytes into the
// stream, up to what the server asks for.
void pump(PlaybackState& state)
{
    pa_stream* stream = state.stream;
    // Nothing is lost while the stream is not ready: the chunks stay queued, and the server's
    // write request calls pump again once it is up.
    if (!streamReady(stream))
        return;
    std::size_t room = pa_stream_writable_size(stream);
    // libpulse's error value; taken as a size it would be an enormous amount of room.
    if (room == std::size_t(-1))
        return;
    bool wrote = false;
    // Taken here, so a caller must not hold the mutex already.
    std::lock_guard lock(state.mutex);
    if (state.idleStream && !state.queue.empty() && state.leadInBytes > 0) {
        // The server starts an idle stream by rewinding the sink; a monitor of that sink
        // has already passed on those few milliseconds, so the first samples would be
        // missing there. A moment of silence takes their place.
        std::vector<char> silence(state.leadInBytes, 0);
        if (pa_stream_write(stream, silence.data(), silence.size(), nullptr, 0, PA_SEEK_RELATIVE) < 0)
            return;
        // The lead-in may be longer than the room; room then becomes 0 and the samples wait for
        // the next request.
        room -= std::min(room, silence.size());
    }
    if (!state.queue.empty())
        state.idleStream = false;
    // With room for 3000 bytes and two chunks of 2000, the first goes in whole and is handed back,
    // while the second gives 1000 bytes and stays in front with frontOffset 1000. The next call
    // goes on from there.
    while (room > 0 && !state.queue.empty()) {
        WaveOutHeader* header = state.queue.front();
        const std::size_t left = header->length - state.frontOffset;
        const std::size_t n = std::min(left, room);
        if (n > 0) {
            // With no free callback given, libpulse copies the bytes, which is why a header can go
            // back before its sound is heard. After a failed write the offset is unchanged and the
            // header stays queued.
            if (pa_stream_write(stream, header->data + state.frontOffset, n, nullptr, 0, PA_SEEK_RELATIVE) < 0)
                return;
            wrote = true;
        }
        state.frontOffset += n;
        room -= n;
        if (state.frontOffset == header->length) {
            state.queue.pop_front();
            state.frontOffset = 0;
            state.handBack(header);
            state.changed.notify_all();
        }
    }
    // A sound shorter than the server's start threshold must not wait for more.
    if (wrote && state.queue.empty())
        if (pa_operation* operation = pa_stream_trigger(stream, nullptr, nullptr))
            pa_operation_unref(operation);
}

void streamWritable(pa_stream*, std::size_t, void* userdata)
{
    pump(*static_cast<PlaybackState*>(userdata));
}

void streamUnderflow(pa_stream*, void* userdata)
{
    auto* state = static_cast<PlaybackState*>(userdata);
    std::lock_guard lock(state->mutex);
    // The stream has run dry, so the next data counts as a start from idle and gets the lead-in
    // again.
    state->idleStream = true;
}

void streamStateChanged(pa_stream* stream, void* userdata)
{
    auto* state = static_cast<PlaybackState*>(userdata);
    const pa_stream_state_t now = pa_stream_get_state(stream);
    if (now == PA_STREAM_FAILED || now == PA_STREAM_TERMINATED) {
        // Nothing queued will ever play: hand it back so the owner is not left waiting.
        std::lock_guard lock(state->mutex);
        // From here on write and setVolume answer DeviceLost.
        state->lost = true;
        state->handBackAll();
    }
    PulseConnection::instance().signal();
}

class PulseWaveOutDevice final : public WaveOutDevice {
public:
    PulseWaveOutDevice(std::shared_ptr<PlaybackState> state, std::uint8_t channels)
        : m_state(std::move(state))
        , m_channels(channels)
        , m_thread(m_state, "wave-out", "wave-output")
    {
    }

    ~PulseWaveOutDevice() override
    {
        // A successful close has already shut the device and ended the thread.
        if (!m_thread.running())
            return;
        // Unlike in close, queued chunks are no reason to refuse: they are dropped with no done
        // flag and no delivery.
        shutPulseDevice(*m_state, [this] {
            // The owner may free the sound as soon as we return: forget the chunks unseen.
            m_state->queue.clear();
            m_state->deliveries.clear();
            return WaveResult::Ok;
        });
        m_thread.end();
    }

    WaveResult prepare(WaveOutHeader* header) override
    {
        if (!isValid(header))
            return WaveResult::InvalidParam;
        std::lock_guard lock(m_state->mutex);
        if (m_state->closed)
            return WaveResult::InvalidHandle;
        if (m_state->holds(header))
            return WaveResult::StillQueued;
        header->flags = header->flags.load() | kWaveOutPrepared;
        return WaveResult::Ok;
    }

    WaveResult unprepare(WaveOutHeader* header) override
    {
        if (!header)
            return WaveResult::InvalidParam;
        std::lock_guard lock(m_state->mutex);
        if (m_state->closed)
            return WaveResult::InvalidHandle;
        // Only the queue is searched, where prepare and write look in deliveries as well: a header
        // whose bytes are all in the stream can be unprepared before its callback has run.
        if (std::find(m_state->queue.begin(), m_state->queue.end(), header) != m_state->queue.end())
            return WaveResult::StillQueued;
        header->flags = header->flags.load() & ~std::uint32_t(kWaveOutPrepared);
        return WaveResult::Ok;
    }

    WaveResult write(WaveOutHeader* header) override
    {
        if (!isValid(header))
            return WaveResult::InvalidParam;
        // Mainloop lock first, then the mutex: the stream's callbacks take them in that order too,
        // and the reverse could deadlock.
        PulseConnection::Lock pulse(PulseConnection::instance());
        {
            std::lock_guard lock(m_state->mutex);
            if (m_state->closed)
                return WaveResult::InvalidHandle;
            if (!(header->flags.load() & kWaveOutPrepared))
                return WaveResult::Unprepared;
            if (m_state->holds(header))
                return WaveResult::StillQueued;
            if (m_state->lost)
                return WaveResult::DeviceLost;
            // Both bits change in one store, so an owner polling the flags does not see a done
            // left over from an earlier write.
            header->flags = (header->flags.load() & ~std::uint32_t(kWaveOutDone)) | kWaveOutQueued;
            m_state->queue.push_back(header);
        }
        // The block above has let go of the mutex, since pump locks it. Pumping now matters when
        // the server asked for data while the queue was empty: that request wrote nothing and may
        // not come again.
        pump(*m_state);
        return WaveResult::Ok;
    }

    WaveResult reset() override
    {
        // The callback thread cannot wait for itself to become idle, as the end of this method
        // would have it do.
        if (m_thread.isCurrent())
            return WaveResult::WrongThread;
        {
            PulseConnection& connection = PulseConnection::instance();
            PulseConnection::Lock pulse(connection);
            {
                std::lock_guard lock(m_state->mutex);
                if (m_state->closed)
                    return WaveResult::InvalidHandle;
                // Chunks not yet played are handed back as done, so the owner gets a delivery for
                // each of them.
                m_state->handBackAll();
                m_state->idleStream = true;
            }
            // What the server still holds is dropped too: a reset is silent at once.
            if (streamReady(m_state->stream))
                connection.finish(pa_stream_flush(m_state->stream, nullptr, nullptr), PulseConnection::kTimeoutMs);
        }
        // Both locks are released by now, so a callback that calls write can get through and
        // finish.
        m_thread.waitIdle();
        return WaveResult::Ok;
    }

    WaveResult setVolume(std::uint16_t value) override
    {
        PulseConnection& connection = PulseConnection::instance();
        PulseConnection::Lock pulse(connection);
        {
            std::lock_guard lock(m_state->mutex);
            if (m_state->closed)
                return WaveResult::InvalidHandle;
            if (m_state->lost)
                return WaveResult::DeviceLost;
        }
        pa_context* context = connection.context();
        // Checked before the index is asked for, since the server gives a stream its index only
        // when it is created there.
        if (!streamReady(m_state->stream) || !context)
            return WaveResult::DeviceLost;
        // The server's volumes are cubic: map the linear 16-bit value, on every channel.
        pa_cvolume volume;
        // 65535 gives full volume and 0 none; 8192, about an eighth in linear terms, becomes about
        // half on the cubic scale. The channel count has to match the stream's.
        pa_cvolume_set(&volume, m_channels, pa_sw_volume_from_linear(value / 65535.0));
        struct Result {
            bool success = false;
        } result;
        pa_operation* operation = pa_context_set_sink_input_volume(
            context, pa_stream_get_index(m_state->stream), &volume,
            [](pa_context*, int success, void* userdata) { static_cast<Result*>(userdata)->success = success != 0; },
            &result);
        if (!connection.finish(operation, PulseConnection::kTimeoutMs) || !result.success)
            return WaveResult::DeviceLost;
        return WaveResult::Ok;
    }

    WaveResult close() override
    {
        if (m_thread.isCurrent())
            return WaveResult::WrongThread;
        // Refused with StillQueued while a chunk is not wholly in the stream, and the thread then
        // keeps running; reset first to give up what is left.
        const WaveResult shut = shutPulseDevice(
            *m_state, [this] { return m_state->queue.empty() ? WaveResult::Ok : WaveResult::StillQueued; });
        if (shut != WaveResult::Ok)
            return shut;
        m_thread.end();
        return WaveResult::Ok;
    }

private:
    static bool isValid(const WaveOutHeader* header) { return header && header->data && header->length > 0; }

    std::shared_ptr<PlaybackState> m_state;
    std::uint8_t m_channels;
    CallbackThread<WaveOutHeader> m_thread;
};

} // namespace

bool PulseWaveOutput::isSupportedFormat(const WaveFormat& format)
{
    // blockAlign must be 1 for 8-bit mono and 4 for 16-bit stereo, so open never divides by zero.
    // avgBytesPerSec is not looked at: open works out the byte rate from samplesPerSec and
    // blockAlign.
    return format.formatTag == 1 && (format.bitsPerSample == 8 || format.bitsPerSample == 16)
        && (format.channels == 1 || format.channels == 2) && format.samplesPerSec >= kMinSampleRate
        && format.samplesPerSec <= kMaxSampleRate && format.blockAlign == format.channels * format.bitsPerSample / 8;
}

int PulseWaveOutput::deviceCount()
{
    // An index given to deviceCaps or open refers to the list last taken here.
    return m_sinks.refresh();
}

std::optional<WaveDeviceCaps> PulseWaveOutput::deviceCaps(int index)
{
    const std::optional<PulseDevice> sink = m_sinks.at(index);
    if (!sink)
        return std::nullopt;
    return WaveDeviceCaps { sink->description, sink->identity };
}

WaveResult PulseWaveOutput::open(int index, const WaveFormat& format, WaveOutCallback callback, void* instance,
    std::unique_ptr<WaveOutDevice>* device)
{
    if (!device)
        return WaveResult::InvalidParam;
    device->reset();
    const std::optional<PulseDevice> sink = m_sinks.at(index);
    if (!sink)
        return WaveResult::BadDeviceId;
    if (!isSupportedFormat(format))
        return WaveResult::BadFormat;

    PulseConnection& connection = PulseConnection::instance();
    PulseConnection::Lock pulse(connection);
    pa_context* context = connection.readyContext();
    if (!context)
        return WaveResult::NoDriver;

    const auto channels = std::uint8_t(format.channels);
    bool badFormat = false;
    pa_stream* stream = newPulseStream(context, PulseStreamKind::Announcement,
        format.bitsPerSample == 8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16LE, format.samplesPerSec, channels, &badFormat);
    if (!stream)
        return badFormat ? WaveResult::BadFormat : WaveResult::OpenFailed;

    auto state = std::make_shared<PlaybackState>();
    state->callback = callback;
    state->instance = instance;
    state->stream = stream;
    // The callbacks get a bare pointer and no share of the state, so they must be detached before
    // the last shared_ptr goes. They are set before the connect so that no event is missed.
    pa_stream_set_state_callback(stream, streamStateChanged, state.get());
    pa_stream_set_write_callback(stream, streamWritable, state.get());
    pa_stream_set_underflow_callback(stream, streamUnderflow, state.get());

    // A short server buffer: a chunk's completion is close to its being heard, and a
    // reset leaves little behind.
    const std::uint32_t bytesPerMs = std::max<std::uint32_t>(1, format.samplesPerSec * format.blockAlign / 1000);
    // Dividing and then multiplying by blockAlign rounds down to whole frames: with a block of 4,
    // 1323 bytes become 1320. For 16-bit mono at 11025 Hz, bytesPerMs is 22050 / 1000, or 22.
    state->leadInBytes = std::size_t(kLeadInMs) * bytesPerMs / format.blockAlign * format.blockAlign;
    pa_buffer_attr attr {};
    attr.maxlength = std::uint32_t(-1);
    attr.tlength = std::uint32_t(kBufferMs) * bytesPerMs / format.blockAlign * format.blockAlign;
    attr.prebuf = std::uint32_t(-1);
    attr.minreq = std::uint32_t(-1);
    attr.fragsize = std::uint32_t(-1);
    // DONT_MOVE: a lost box must fail the stream, not play the announcement to the speakers.
    // Full volume and unmuted until setVolume says otherwise, whatever the server remembers.
    const auto flags = pa_stream_flags_t(PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_UNMUTED);
    const pa_cvolume volume = fullPulseVolume(channels);
    const bool connected = pa_stream_connect_playback(stream, sink->name.c_str(), &attr, flags, &volume, nullptr) >= 0;
    // A refused connect is not returned from here but passed on as connected, together with the
    // state that holds the stream.
    return finishPulseOpen<PulseWaveOutDevice>(connection, connected, state, device, channels);
}

WaveOutput& systemWaveOutput()
{
    static PulseWaveOutput output;
    return output;
}

} // namespace platform
