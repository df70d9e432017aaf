#pragma once

#include "platform/CallbackThread.h"
#include "platform/PulseConnection.h"
#include "platform/PulseStream.h"
#include "platform/WaveInput.h"

#include <cstdint>
#include <memory>

namespace platform {

// The rates a wave device accepts, in samples a second.
constexpr std::uint32_t kMinSampleRate = 1000;
constexpr std::uint32_t kMaxSampleRate = 192000;

// What every wave device over the audio server shares with its stream's callbacks (the
// mainloop thread) and its callback thread. Lock order: the mainloop lock before mutex,
// never the reverse.
template <typename Block> struct PulseDeviceState : CallbackQueue<Block> {
    bool lost = false; // the stream failed: nothing more passes
    bool closed = false;
    pa_stream* stream = nullptr; // under the mainloop lock
};

// Shuts the device's stream. Under the mainloop lock and then mutex, `release` may refuse
// (any answer but Ok keeps the device open) or forget what the device still holds; then
// the device is closed and its stream dropped. InvalidHandle when it was closed before.
// Not from the mainloop thread.
template <typename Block, typename Release> WaveResult shutPulseDevice(PulseDeviceState<Block>& state, Release release)
{
    PulseConnection::Lock pulse(PulseConnection::instance());
    {
        std::lock_guard lock(state.mutex);
        if (state.closed)
            return WaveResult::InvalidHandle;
        if (const WaveResult answer = release(); answer != WaveResult::Ok)
            return answer;
        state.closed = true;
    }
    releaseStream(state.stream);
    return WaveResult::Ok;
}

// The last step of opening, with the mainloop lock held: once the stream is connected and
// has settled, the device is made (which starts its callback thread). On any failure the
// stream is dropped and the answer is OpenFailed.
template <typename Made, typename Device, typename State, typename... Args>
WaveResult finishPulseOpen(PulseConnection& connection, bool connected, const std::shared_ptr<State>& state,
    std::unique_ptr<Device>* device, Args... args)
{
    if (!connected || !awaitStreamReady(connection, state->stream)) {
        releaseStream(state->stream);
        return WaveResult::OpenFailed;
    }
    try {
        *device = std::make_unique<Made>(state, args...);
    } catch (...) {
        // No callback thread could be started.
        releaseStream(state->stream);
        return WaveResult::OpenFailed;
    }
    return WaveResult::Ok;
}

} // namespace platform
