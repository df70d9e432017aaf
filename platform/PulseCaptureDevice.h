#pragma once

#include "platform/PulseIdentity.h"
#include "platform/WaveInput.h"

#include <memory>
#include <string>

namespace platform {

// One capture stream with a libpulse main loop of its own, run on a thread of its own (the
// device's capture thread): its read callback cuts what arrives into the caller's buffers and
// hands each full one to the caller's callback right there, so no second thread sits between
// the audio server and the owner, and one box never waits behind another.
//
// Threads:
//  - the capture thread makes every libpulse call of this stream and runs every callback,
//    in order, one at a time; it is never the caller's thread or the GUI thread;
//  - prepare, unprepare and addBuffer may come from any thread, the callback included;
//  - start, stop and reset from another thread are carried out by the capture thread while
//    the caller waits (on the GUI thread answering message boxes meanwhile, so a callback
//    waiting on one never deadlocks it); from the callback they act at once, and reset's
//    buffers come back through the callback right after it returns;
//  - startTicks may come from any thread; the ticks run on the capture thread between
//    iterations of its loop: a due tick runs after the next buffers the server sends, and the
//    loop's poll sleeps no longer than a quarter period past it, for a stream that sends none;
//  - close() and the destructor must not run on the capture thread (close() answers
//    WrongThread there); both wait for a callback in flight. After close() no callback runs.
//  - Destroying a device without close() abandons its queued buffers untouched.
class PulseCaptureDevice final : public WaveInDevice {
public:
    struct Shared;

    // Connects a record stream to the named source on a new capture thread and waits until it
    // is ready. The stream starts paused (start() resumes it) and never moves to another
    // source: when its source disappears it fails and buffers stop coming. kind names it to
    // the server (the station's recording or the level meter).
    static WaveResult open(const std::string& source, const WaveFormat& format, WaveInCallback callback, void* instance,
        std::unique_ptr<WaveInDevice>* device, PulseStreamKind kind = PulseStreamKind::LineCapture);

    explicit PulseCaptureDevice(std::shared_ptr<Shared> shared);
    ~PulseCaptureDevice() override;
    PulseCaptureDevice(const PulseCaptureDevice&) = delete;
    PulseCaptureDevice& operator=(const PulseCaptureDevice&) = delete;

    WaveResult prepare(WaveBuffer* buffer) override;
    WaveResult unprepare(WaveBuffer* buffer) override;
    WaveResult addBuffer(WaveBuffer* buffer) override;
    WaveResult start() override;
    WaveResult stop() override;
    WaveResult reset() override;
    WaveResult close() override;
    WaveResult startTicks(std::chrono::milliseconds period, WaveInTick tick, void* instance) override;

private:
    // Ends the capture thread and waits for it (detaches when called on it).
    void endThread();

    std::shared_ptr<Shared> m_shared;
};

} // namespace platform
