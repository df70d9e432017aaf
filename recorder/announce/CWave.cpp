#include "recorder/announce/CWave.h"

#include "platform/RiffWaveReader.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <cstring>

CWave::CWave(const CWave& other)
    : CWaveBuffer()
{
    *this = other;
}

CWave& CWave::operator=(const CWave& other)
{
    if (this == &other)
        return *this;
    if (!replaceBuffer(other.GetNumSamples(), other.m_waveFormat.blockAlign))
        return *this;
    m_waveFormat = other.m_waveFormat;
    SetBuffer(other.GetBuffer(), other.GetNumSamples(), other.m_waveFormat.blockAlign);
    return *this;
}

std::optional<std::uint32_t> CWave::Load(QIODevice& file, QString* error)
{
    auto fail = [&](const QString& reason) -> std::optional<std::uint32_t> {
        if (error) {
            QString name = file.objectName();
            if (const auto* f = qobject_cast<const QFile*>(&file))
                name = QFileInfo(f->fileName()).fileName();
            *error = QStringLiteral("'%1' is not a valid wave file: %2.").arg(name, reason);
        }
        return std::nullopt;
    };

    platform::RiffWaveInfo info;
    const platform::RiffWaveError header = platform::readRiffWaveHeader(file, &info);
    if (header != platform::RiffWaveError::None)
        return fail(platform::riffWaveErrorText(header));

    // Only what the file really holds: a stated length beyond its end neither allocates
    // nor plays bytes that are not there. A partial last frame is dropped.
    const std::uint32_t frames = info.dataPresent / info.format.blockAlign;
    if (!replaceBuffer(frames, info.format.blockAlign))
        return fail(QStringLiteral("not enough memory for %1 frames").arg(frames));
    m_waveFormat = info.format;

    const qint64 bytes = qint64(frames) * info.format.blockAlign;
    if (!file.seek(info.dataOffset))
        return fail(QStringLiteral("its data cannot be read"));
    const qint64 got = bytes > 0 ? file.read(writableBuffer(), bytes) : 0;
    if (got < 0)
        return fail(QStringLiteral("its data cannot be read"));
    return std::uint32_t(got);
}

std::optional<std::uint32_t> CWave::Load(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("'%1' cannot be opened: %2.").arg(QFileInfo(path).fileName(), file.errorString());
        return std::nullopt;
    }
    return Load(file, error);
}

bool CWave::Save(QIODevice& file) const
{
    const std::uint64_t dataBytes64 = std::uint64_t(m_waveFormat.blockAlign) * GetNumSamples();
    if (dataBytes64 > 0xFFFFFFFFull - 36)
        return false; // a RIFF size field cannot hold it
    const auto dataBytes = std::uint32_t(dataBytes64);
    char header[kCanonicalHeaderBytes];
    std::copy_n("RIFF", 4, header);
    qToLittleEndian<std::uint32_t>(36 + dataBytes, header + 4);
    std::copy_n("WAVEfmt ", 8, header + 8);
    qToLittleEndian<std::uint32_t>(16, header + 16);
    qToLittleEndian<std::uint16_t>(m_waveFormat.formatTag, header + 20);
    qToLittleEndian<std::uint16_t>(m_waveFormat.channels, header + 22);
    qToLittleEndian<std::uint32_t>(m_waveFormat.samplesPerSec, header + 24);
    qToLittleEndian<std::uint32_t>(m_waveFormat.avgBytesPerSec, header + 28);
    qToLittleEndian<std::uint16_t>(m_waveFormat.blockAlign, header + 32);
    qToLittleEndian<std::uint16_t>(m_waveFormat.bitsPerSample, header + 34);
    std::copy_n("data", 4, header + 36);
    qToLittleEndian<std::uint32_t>(dataBytes, header + 40);
    if (file.write(header, sizeof header) != qint64(sizeof header))
        return false;
    // Written as held: a sound loaded from a file keeps its frame size as block alignment.
    const std::uint64_t held = byteSize();
    if (held > 0
        && file.write(GetBuffer(), qint64(std::min<std::uint64_t>(held, dataBytes)))
            != qint64(std::min<std::uint64_t>(held, dataBytes)))
        return false;
    return true;
}
