/*
 * Maps each result code of the audio layers to a fixed English phrase, with a numbered fallback
 * for any other value.
 */
#include "platform/WaveInput.h"

namespace platform {

QString waveResultText(WaveResult result)
{
    // The switch has no default label, so a compiler that checks enum switches can warn when a new
    // WaveResult has no text.
    switch (result) {
    case WaveResult::Ok:
        return QStringLiteral("no error");
    case WaveResult::BadDeviceId:
        return QStringLiteral("no audio device with that number");
    case WaveResult::BadFormat:
        return QStringLiteral("the audio device does not support the format");
    case WaveResult::NoDriver:
        return QStringLiteral("the audio server cannot be reached");
    case WaveResult::OpenFailed:
        return QStringLiteral("the audio stream could not be opened");
    case WaveResult::InvalidHandle:
        return QStringLiteral("the audio device is closed");
    case WaveResult::InvalidParam:
        return QStringLiteral("invalid audio buffer");
    case WaveResult::Unprepared:
        return QStringLiteral("the audio buffer is not prepared");
    case WaveResult::StillQueued:
        return QStringLiteral("audio buffers are still queued");
    case WaveResult::DeviceLost:
        return QStringLiteral("the audio device was lost");
    case WaveResult::WrongThread:
        return QStringLiteral("not allowed from the audio callback");
    }
    // Reached only by a value that is no enumerator, such as a cast integer: 42 gives "unknown
    // audio error 42".
    return QStringLiteral("unknown audio error %1").arg(int(result));
}

} // namespace platform
