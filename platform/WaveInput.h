#pragma once

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace platform {

// Result codes of the wave-input and wave-output layers.
enum class WaveResult {
    Ok,
    BadDeviceId, // no device at that index
    BadFormat, // the device cannot capture or play that format
    NoDriver, // the audio server cannot be reached
    OpenFailed, // the stream could not be created or connected
    InvalidHandle, // the device is closed or gone
    InvalidParam, // a null or wrongly sized buffer
    Unprepared, // the buffer was not prepared
    StillQueued, // the buffer is still queued (unprepare/close while capturing)
    DeviceLost, // the source disappeared; the stream failed
    WrongThread, // close() called from the device's own callback thread
};

QString waveResultText(WaveResult result);

// A 16-bit PCM format as the callers describe it; 18 bytes on disk (extraSize included).
struct WaveFormat {
    std::uint16_t formatTag = 1;
    std::uint16_t channels = 1;
    std::uint32_t samplesPerSec = 16000;
    std::uint32_t avgBytesPerSec = 32000;
    std::uint16_t blockAlign = 2;
    std::uint16_t bitsPerSample = 16;
    std::uint16_t extraSize = 0;
};

// One capture buffer. The caller owns the memory; the layer fills data and sets bytesRecorded.
struct WaveBuffer {
    char* data = nullptr;
    std::uint32_t length = 0;
    std::uint32_t bytesRecorded = 0;
    std::uintptr_t user = 0;
    bool prepared = false;
    bool queued = false;
    bool done = false;
};

struct WaveDeviceCaps {
    QString productName; // the device's description
    // What names the same hardware across replugs and restarts (bus path, serial or the
    // device's name); a box's input and output report the same one when the server knows it.
    QString identity;
};

// Called once per buffer handed back by the device (filled, or returned by reset), on the
// device's own capture thread, in order, one at a time: never on the caller's thread, never on
// the GUI thread. The callback should hand the buffer on quickly; it may block (a message
// box), and what arrives meanwhile is held for a moment and then dropped, as a capture device
// does. It may call prepare, unprepare, addBuffer (re-queue), start, stop and reset; it must
// not call close() or destroy the device.
using WaveInCallback = void (*)(void* instance, WaveBuffer* buffer);

// Called once a period on a device's capture thread (see WaveInDevice::startTicks); false
// ends the ticks. It must not call close() or destroy the device.
using WaveInTick = bool (*)(void* instance);

// An opened capture stream.
// Thread rules: every call may come from any thread; close() and destruction not
// from the callback thread. reset() and close() wait for the callbacks of the buffers
// handed back (reset() on the callback thread cannot, and returns at once); while
// they wait on the GUI thread they keep answering message boxes, so a callback blocked
// on a box never deadlocks them (see MessageBoxService::serviceWhileWaiting).
class WaveInDevice {
public:
    virtual ~WaveInDevice() = default;
    virtual WaveResult prepare(WaveBuffer* buffer) = 0;
    virtual WaveResult unprepare(WaveBuffer* buffer) = 0;
    virtual WaveResult addBuffer(WaveBuffer* buffer) = 0; // queue at the back
    virtual WaveResult start() = 0;
    virtual WaveResult stop() = 0; // pause capture; queued buffers stay queued
    // Stop, and hand every queued buffer back through the callback, done, with what it holds.
    virtual WaveResult reset() = 0;
    // Release the stream. Fails with StillQueued while buffers are queued (reset first).
    virtual WaveResult close() = 0;
    // Calls tick(instance) on the capture thread once every period from now on (each period
    // counted from the end of the last tick; a due tick may wait up to a quarter period for a
    // wake-up the thread makes anyway for the buffers), never beside a buffer callback,
    // whether buffers come or not (a stalled, lost or stopped stream ticks on), until a tick
    // answers false or the device is closed: a watch on the stream that costs no thread of its
    // own. A second call replaces the first. close() and destruction wait for a tick in flight.
    virtual WaveResult startTicks(std::chrono::milliseconds period, WaveInTick tick, void* instance) = 0;
};

// A watch on the capture devices (WaveInput::watchDevices); it ends when destroyed, and once
// the destructor has returned its callback is not called again. Not destroyed on a thread of
// the audio layer's own.
class DeviceWatch {
public:
    virtual ~DeviceWatch() = default;
    // Whether devices appearing and going are told now. While they are not (the audio server
    // is not reached), the owner looks for itself; a look (deviceCount) that reaches the server
    // again brings the watch back, and says so through the callback.
    virtual bool isWatching() const = 0;
};

// Told by a DeviceWatch on a thread of the audio layer: watching true when devices appeared
// or went or the watch came back (look at the list now), false when the watch lapsed. It must
// return at once (hand the look to the owner's thread) and must not touch the watch.
using DeviceWatchCallback = std::function<void(bool watching)>;

// The device list and the way to open one.
// Thread rules: any thread, one call at a time per object.
class WaveInput {
public:
    virtual ~WaveInput() = default;
    // Tells of capture devices plugged in or out from now on; nullptr where the layer cannot
    // (the owner then looks now and then).
    virtual std::unique_ptr<DeviceWatch> watchDevices(DeviceWatchCallback changed)
    {
        static_cast<void>(changed);
        return nullptr;
    }
    // Takes a fresh snapshot of the capture sources in index order (monitors excluded).
    virtual int deviceCount() = 0;
    // Reads the snapshot of the last deviceCount(); nullopt for an index outside it.
    virtual std::optional<WaveDeviceCaps> deviceCaps(int index) = 0;
    // Asks without opening; BadFormat when the device cannot capture the format.
    virtual WaveResult queryFormat(int index, const WaveFormat& format) = 0;
    virtual WaveResult open(int index, const WaveFormat& format, WaveInCallback callback, void* instance,
        std::unique_ptr<WaveInDevice>* device)
        = 0;
};

// The PulseAudio implementation, shared by the whole process: the station's recording
// streams, and the level meter's (named as such to the server and the desktop).
WaveInput& systemWaveInput();
WaveInput& levelMeterWaveInput();

} // namespace platform
