#pragma once

#include "platform/WaveInput.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

namespace platform {

// Flags of a playback chunk; the device sets them, the owner reads and clears them.
enum WaveOutFlag : std::uint32_t {
    kWaveOutDone = 0x01, // played (or returned by reset); the owner may reuse it
    kWaveOutPrepared = 0x02, // usable by the device
    kWaveOutQueued = 0x10, // handed to the device, not yet done
};

// One playback chunk. The owner keeps the memory (it points into the owner's sound);
// the device only reads it between write() and the chunk's completion.
struct WaveOutHeader {
    const char* data = nullptr;
    std::uint32_t length = 0;
    // Atomic: the owner may look at a chunk while the device completes it.
    std::atomic<std::uint32_t> flags { 0 };
    void* user = nullptr;
};

// Called once per chunk handed back (played, or returned by reset), kWaveOutDone set,
// on the device's own callback thread (never the caller's, never the audio server's).
// It may call prepare, unprepare, write and setVolume; not reset, close or destruction.
using WaveOutCallback = void (*)(void* instance, WaveOutHeader* header);

// An opened playback stream.
// Thread rules: any thread. reset(), close() and the destructor wait for the callbacks
// of the chunks they hand back (on the GUI thread they keep answering message boxes
// meanwhile) and answer WrongThread on the callback thread.
class WaveOutDevice {
public:
    virtual ~WaveOutDevice() = default;
    virtual WaveResult prepare(WaveOutHeader* header) = 0;
    virtual WaveResult unprepare(WaveOutHeader* header) = 0; // StillQueued while queued
    // Queues at the back; chunks play in the order written, each completes on its own.
    virtual WaveResult write(WaveOutHeader* header) = 0;
    // Stops at once and hands every queued chunk back, done.
    virtual WaveResult reset() = 0;
    // value 0..65535, the same on every channel.
    virtual WaveResult setVolume(std::uint16_t value) = 0;
    // Fails with StillQueued while chunks are queued (reset first).
    virtual WaveResult close() = 0;
};

// The playback devices and the way to open one.
// Thread rules: any thread; the list is a snapshot taken by deviceCount().
class WaveOutput {
public:
    virtual ~WaveOutput() = default;
    virtual int deviceCount() = 0;
    virtual std::optional<WaveDeviceCaps> deviceCaps(int index) = 0;
    virtual WaveResult open(int index, const WaveFormat& format, WaveOutCallback callback, void* instance,
        std::unique_ptr<WaveOutDevice>* device)
        = 0;
};

// The PulseAudio implementation, shared by the whole process.
WaveOutput& systemWaveOutput();

} // namespace platform
