#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>

#include <cstdint>
#include <vector>

namespace testsupport {

enum class WaveHeaderForm {
    Plain, // the common 44 bytes
    Station, // the 46 bytes the station's recorder writes: an 18-byte format chunk
};

// The header of a 16-bit PCM wave file holding dataBytes of samples.
inline QByteArray waveHeader(
    std::uint32_t rate, std::uint16_t channels, std::uint32_t dataBytes, WaveHeaderForm form = WaveHeaderForm::Plain)
{
    const bool station = form == WaveHeaderForm::Station;
    const std::uint32_t formatBytes = station ? 18 : 16;
    const auto align = std::uint16_t(channels * 2);
    char le[4];
    QByteArray bytes;
    auto le32 = [&](std::uint32_t value) {
        qToLittleEndian(value, le);
        bytes.append(le, 4);
    };
    auto le16 = [&](std::uint16_t value) {
        qToLittleEndian(value, le);
        bytes.append(le, 2);
    };
    bytes.append("RIFF");
    le32(4 + 8 + formatBytes + 8 + dataBytes);
    bytes.append("WAVEfmt ");
    le32(formatBytes);
    le16(1); // PCM
    le16(channels);
    le32(rate);
    le32(rate * align);
    le16(align);
    le16(16);
    if (station)
        le16(0); // no extra format bytes
    bytes.append("data");
    le32(dataBytes);
    return bytes;
}

// Samples as the file holds them, little-endian.
inline QByteArray sampleBytes(const std::vector<std::int16_t>& samples)
{
    QByteArray bytes(qsizetype(samples.size() * 2), Qt::Uninitialized);
    for (std::size_t i = 0; i < samples.size(); ++i)
        qToLittleEndian(samples[i], bytes.data() + 2 * i);
    return bytes;
}

// A mono 16-bit wave file of the samples; false when it could not be written whole.
inline bool writeWave(
    const QString& path, const std::vector<std::int16_t>& samples, std::uint32_t rate, WaveHeaderForm form)
{
    const QByteArray bytes = waveHeader(rate, 1, std::uint32_t(samples.size() * 2), form) + sampleBytes(samples);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace testsupport
