#pragma once

#include "recorder/announce/CWave.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace testsupport {

// A canonical 16-bit PCM wave file's bytes: frames of a counting pattern, so every
// chunk of it is recognisable.
QByteArray waveFileBytes(std::uint32_t rate, std::uint16_t channels, std::uint32_t frames, int seed = 0);
bool writeWaveFile(const QString& path, std::uint32_t rate, std::uint16_t channels, std::uint32_t frames, int seed = 0);
CWave makeWave(std::uint32_t rate, std::uint16_t channels, std::uint32_t frames, int seed = 0);

} // namespace testsupport
