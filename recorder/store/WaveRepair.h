#pragma once

#include <QString>

#include <cstdint>

// Makes a recording file that was not finished (the program was killed, the power went)
// a valid WAV again: the RIFF and data sizes are set from the file's length, counting whole
// sample frames only; a part of a frame at the end is cut off. The audio itself is never
// changed. Thread rules: any thread, one call per file at a time.
struct WaveRepair {
    enum class Outcome {
        Valid, // the sizes already matched the file
        Repaired, // the sizes were written
        TooShort, // the file ends before its headers do: nothing to repair
        NotAWave, // no RIFF/WAVE header with a usable format before the data
        Failed, // the file could not be opened or written
    };
    Outcome outcome = Outcome::Failed;
    std::int64_t dataBytes = 0; // audio bytes the data chunk now counts
    std::uint32_t bytesPerSecond = 0; // from the format
    std::uint16_t blockAlign = 0; // bytes of one sample frame, from the format

    bool usable() const { return outcome == Outcome::Valid || outcome == Outcome::Repaired; }
    std::int64_t frames() const { return blockAlign ? dataBytes / blockAlign : 0; }
    // Whole seconds of audio.
    std::int32_t seconds() const { return bytesPerSecond ? std::int32_t(dataBytes / bytesPerSecond) : 0; }
};

enum class WaveFlush {
    Now, // a repaired file is on the disk when the call returns
    Later, // the caller flushes a batch of repairs at once (flushFileSystem)
};

WaveRepair repairWaveFile(const QString& path, WaveFlush flush = WaveFlush::Now);

// Everything written on the file system holding path reaches the disk: file contents, names
// and links. One call makes a batch of repairs or renames durable. False when the flush
// failed.
bool flushFileSystem(const QString& path);
