#include "AnnounceTestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QtEndian>

namespace testsupport {

QByteArray waveFileBytes(std::uint32_t rate, std::uint16_t channels, std::uint32_t frames, int seed)
{
    const std::uint32_t align = channels * 2u;
    const std::uint32_t data = frames * align;
    QByteArray bytes(44 + int(data), 0);
    char* p = bytes.data();
    memcpy(p, "RIFF", 4);
    qToLittleEndian<std::uint32_t>(36 + data, p + 4);
    memcpy(p + 8, "WAVEfmt ", 8);
    qToLittleEndian<std::uint32_t>(16, p + 16);
    qToLittleEndian<std::uint16_t>(1, p + 20);
    qToLittleEndian<std::uint16_t>(channels, p + 22);
    qToLittleEndian<std::uint32_t>(rate, p + 24);
    qToLittleEndian<std::uint32_t>(rate * align, p + 28);
    qToLittleEndian<std::uint16_t>(std::uint16_t(align), p + 32);
    qToLittleEndian<std::uint16_t>(16, p + 34);
    memcpy(p + 36, "data", 4);
    qToLittleEndian<std::uint32_t>(data, p + 40);
    for (std::uint32_t i = 0; i < data / 2; ++i)
        qToLittleEndian<std::uint16_t>(std::uint16_t(i * 31 + std::uint32_t(seed) * 1000 + 1), p + 44 + 2 * i);
    return bytes;
}

bool writeWaveFile(const QString& path, std::uint32_t rate, std::uint16_t channels, std::uint32_t frames, int seed)
{
    QFile file(path);
    const QByteArray bytes = waveFileBytes(rate, channels, frames, seed);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

CWave makeWave(std::uint32_t rate, std::uint16_t channels, std::uint32_t frames, int seed)
{
    QByteArray bytes = waveFileBytes(rate, channels, frames, seed);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    CWave wave;
    wave.Load(buffer);
    return wave;
}

} // namespace testsupport
