#pragma once

#include "platform/WaveInput.h"
#include "recorder/announce/CWaveBuffer.h"

#include <QString>

#include <cstdint>
#include <optional>

class QIODevice;

// A wave sound in memory: a format and its sample frames. Reads RIFF/WAVE files by the
// station's rules (platform/RiffWaveReader) and writes the 44-byte canonical form.
// Thread rules: one thread at a time (the GUI thread in the station).
class CWave : public CWaveBuffer {
public:
    CWave() = default;
    CWave(const CWave& other);
    CWave& operator=(const CWave& other);

    // Reads a whole sound from a seekable device; the number of data bytes read, or
    // nullopt with the reason in *error ("'name' is not a valid wave file: ..."). A
    // rejected file leaves the sound as it was.
    std::optional<std::uint32_t> Load(QIODevice& file, QString* error = nullptr);
    // Opens the path read-only and loads it; the file is closed on every way out.
    std::optional<std::uint32_t> Load(const QString& path, QString* error = nullptr);

    // The canonical form: RIFF, a 16-byte "fmt " chunk, "data". False on a write error.
    bool Save(QIODevice& file) const;

    const platform::WaveFormat& GetFormat() const { return m_waveFormat; }
    bool isEmpty() const { return GetNumSamples() == 0; }

    static constexpr int kCanonicalHeaderBytes = 44;

private:
    platform::WaveFormat m_waveFormat { 1, 0, 0, 0, 0, 0, 0 };
};
