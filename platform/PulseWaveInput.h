#pragma once

#include "platform/PulseDevices.h"
#include "platform/WaveInput.h"

namespace platform {

// Wave input over PulseAudio: the capture sources of the shared PulseConnection, in
// index order, monitors left out.
//
// A device opened here records S16LE at the requested rate and channel count from one
// source and never follows another (DONT_MOVE): when its source disappears the stream
// fails and buffers simply stop coming. What arrives is cut into exactly buffer-sized
// blocks (BlockCutter) on the audio server's thread; filled buffers are handed to the
// caller's callback on the device's own callback thread, in order, one at a time.
//
// Threads of a device:
//  - prepare, unprepare, addBuffer, start, stop and reset may be called from any thread,
//    the callback thread included (the level meter re-queues from its callback);
//  - reset() returns once every buffer it handed back has been through the callback,
//    so the caller may free the blocks afterwards; called from the callback thread it
//    cannot wait for itself and returns at once;
//  - close() and the destructor must not run on the callback thread (close() answers
//    WrongThread there). Both wait for a callback in flight; on the GUI thread they
//    keep answering message boxes meanwhile. After close() no callback runs.
//  - Destroying a device without close() abandons its queued buffers untouched.
// Thread of this object: any, one call at a time is not required (the list is locked).
class PulseWaveInput final : public WaveInput {
public:
    int deviceCount() override;
    std::optional<WaveDeviceCaps> deviceCaps(int index) override;
    WaveResult queryFormat(int index, const WaveFormat& format) override;
    WaveResult open(int index, const WaveFormat& format, WaveInCallback callback, void* instance,
        std::unique_ptr<WaveInDevice>* device) override;

    // The checks every format goes through: 16-bit PCM, mono or stereo, a sane rate,
    // and block alignment and byte rate that agree with them.
    static bool isSupportedFormat(const WaveFormat& format);

private:
    PulseDeviceList m_sources { PulseDeviceKind::Source };
};

} // namespace platform
