#pragma once

#include "platform/PulseIdentity.h"

#include <pulse/sample.h>
#include <pulse/volume.h>

#include <cstdint>

struct pa_context;
struct pa_stream;

namespace platform {

class PulseConnection;

// The stream plumbing every audio class shares. Each call wants the connection's
// mainloop lock held by a thread other than the mainloop's.

// A new stream of that kind (its name and role) for the format; nullptr when it cannot be
// made, with *badFormat set when the channel count is what the server cannot map.
pa_stream* newPulseStream(pa_context* context, PulseStreamKind kind, pa_sample_format_t sampleFormat,
    std::uint32_t rate, std::uint8_t channels, bool* badFormat);

// Every channel at full volume: what a playback stream opens with, so that no volume the
// server remembers for another stream, or for an earlier one, applies to it.
pa_cvolume fullPulseVolume(std::uint8_t channels);

// Waits for a freshly connected stream to settle; true when it is ready to use.
bool awaitStreamReady(PulseConnection& connection, pa_stream* stream);

bool streamReady(const pa_stream* stream);

// Pauses or resumes a ready stream and waits for the server to confirm it.
bool corkStream(PulseConnection& connection, pa_stream* stream, bool paused);

// Detaches every callback, disconnects and drops the stream; stream is left nullptr.
void releaseStream(pa_stream*& stream);

} // namespace platform
