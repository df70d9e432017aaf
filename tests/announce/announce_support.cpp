/*
 * Builds predictable wave sounds for the announcement tests: one function makes the bytes, and the
 * other two write them to a file or load them into a CWave, so equal arguments give equal sound in
 * each form.
 */
#include "AnnounceTestSupport.h"

#include "support/WaveBytes.h"

#include <QBuffer>
#include <QFile>

namespace testsupport {

QByteArray waveFileBytes(std::uint32_t rate, std::uint16_t channels, std::uint32_t frames, int seed)
{
    // Widened before multiplying, so the count cannot wrap at 32 bits.
    std::vector<std::int16_t> samples(std::size_t(frames) * channels);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::int16_t(std::uint16_t(i * 31 + std::size_t(std::uint32_t(seed)) * 1000 + 1));
    // Two bytes a sample: 9000 mono frames give 18000 data bytes.
    return waveHeader(rate, channels, std::uint32_t(samples.size() * 2)) + sampleBytes(samples);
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
    // The buffer reads from bytes without owning it, so bytes has to outlive the load.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    CWave wave;
    wave.Load(buffer);
    return wave;
}

} // namespace testsupport
