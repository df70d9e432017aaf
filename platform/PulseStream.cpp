/*
 * Makes, awaits, pauses and releases the libpulse streams of the audio classes. A stream from
 * newPulseStream is not connected yet: the caller sets its callbacks and connects it,
 * awaitStreamReady waits for the outcome, and releaseStream ends it whatever state it is in.
 */
#include "platform/PulseStream.h"

#include "platform/PulseConnection.h"

#include <pulse/pulseaudio.h>

namespace platform {

pa_stream* newPulseStream(pa_context* context, PulseStreamKind kind, pa_sample_format_t sampleFormat,
    std::uint32_t rate, std::uint8_t channels, bool* badFormat)
{
    *badFormat = false;
    const pa_sample_spec sampleSpec { sampleFormat, rate, channels };
    pa_channel_map map;
    // badFormat is set here alone: a property list or stream that cannot be made also gives
    // nullptr, but leaves it false.
    if (!pa_channel_map_init_auto(&map, sampleSpec.channels, PA_CHANNEL_MAP_DEFAULT)) {
        *badFormat = true;
        return nullptr;
    }
    pa_proplist* properties = newPulseStreamProperties(kind);
    if (!properties)
        return nullptr;
    pa_stream* stream
        = pa_stream_new_with_proplist(context, pulseStreamIdentity(kind).name, &sampleSpec, &map, properties);
    pa_proplist_free(properties);
    return stream;
}

pa_cvolume fullPulseVolume(std::uint8_t channels)
{
    pa_cvolume volume;
    pa_cvolume_set(&volume, channels, PA_VOLUME_NORM);
    return volume;
}

bool awaitStreamReady(PulseConnection& connection, pa_stream* stream)
{
    // The wait ends on ready or on any state that is no longer good, so a refused connect does not
    // use up the timeout; the second look tells the two apart. An unconnected stream counts as not
    // good, so connect it first.
    const bool settled = connection.wait(
        [stream] {
            const pa_stream_state_t now = pa_stream_get_state(stream);
            return now == PA_STREAM_READY || !PA_STREAM_IS_GOOD(now);
        },
        PulseConnection::kTimeoutMs);
    return settled && pa_stream_get_state(stream) == PA_STREAM_READY;
}

bool streamReady(const pa_stream* stream)
{
    return stream && pa_stream_get_state(stream) == PA_STREAM_READY;
}

bool corkStream(PulseConnection& connection, pa_stream* stream, bool paused)
{
    // A failed stream may have lost its context: libpulse must not be asked about it.
    if (!streamReady(stream))
        return false;
    struct Result {
        bool success = false;
    } result;
    pa_operation* operation = pa_stream_cork(
        stream, paused ? 1 : 0,
        [](pa_stream*, int success, void* userdata) { static_cast<Result*>(userdata)->success = success != 0; },
        &result);
    // Both must hold: the operation finished within the timeout, and the server accepted the
    // change.
    return connection.finish(operation, PulseConnection::kTimeoutMs) && result.success;
}

void releaseStream(pa_stream*& stream)
{
    if (!stream)
        return;
    // Callbacks go first: the disconnect changes the stream's state, and the caller may free their
    // userdata as soon as this returns.
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    pa_stream_set_underflow_callback(stream, nullptr, nullptr);
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    // A failed or terminated stream is not disconnected again, but its reference still has to be
    // dropped.
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
        pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    stream = nullptr;
}

} // namespace platform
