#include "platform/RiffWaveReader.h"

#include <QIODevice>

#include <cstring>

namespace platform {

namespace {

std::uint32_t le32(const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
}

std::uint16_t le16(const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return std::uint16_t(b[0] | b[1] << 8);
}

// Reads exactly n bytes; false on a short read or an error.
bool readExact(QIODevice& device, char* out, qint64 n)
{
    return device.read(out, n) == n;
}

// A 32-bit field; a field cut off by the end of the stream reads as 0.
std::uint32_t readLength(QIODevice& device)
{
    char bytes[4];
    return readExact(device, bytes, 4) ? le32(bytes) : 0;
}

// Moves forward by a chunk's stated length; a length past the end stops at the end.
bool skip(QIODevice& device, std::uint64_t bytes)
{
    const qint64 size = device.size();
    const std::uint64_t target = std::uint64_t(device.pos()) + bytes;
    return device.seek(target > std::uint64_t(size) ? size : qint64(target));
}

} // namespace

QString riffWaveErrorText(RiffWaveError error)
{
    switch (error) {
    case RiffWaveError::None:
        return QStringLiteral("no error");
    case RiffWaveError::NotRiff:
        return QStringLiteral("it does not begin with a RIFF header");
    case RiffWaveError::NoFormatFirst:
        return QStringLiteral("the format chunk does not directly follow the WAVE header");
    case RiffWaveError::TruncatedFormat:
        return QStringLiteral("the format chunk is cut off");
    case RiffWaveError::NoData:
        return QStringLiteral("it has no data chunk");
    case RiffWaveError::ZeroBlockAlign:
        return QStringLiteral("its block alignment is 0");
    case RiffWaveError::ReadFailed:
        return QStringLiteral("it cannot be read");
    }
    return QStringLiteral("unknown wave error");
}

RiffWaveError readRiffWaveHeader(QIODevice& device, RiffWaveInfo* info)
{
    if (!device.isReadable() || device.isSequential() || !device.seek(0))
        return RiffWaveError::ReadFailed;

    char head[12];
    if (!readExact(device, head, 4) || std::memcmp(head, "RIFF", 4) != 0)
        return RiffWaveError::NotRiff;
    readLength(device); // the RIFF length is not trusted
    if (!readExact(device, head, 8) || std::memcmp(head, "WAVEfmt ", 8) != 0)
        return RiffWaveError::NoFormatFirst;

    const std::uint32_t formatLength = readLength(device);
    char fields[16];
    if (!readExact(device, fields, 16))
        return RiffWaveError::TruncatedFormat;
    WaveFormat format;
    format.formatTag = le16(fields);
    format.channels = le16(fields + 2);
    format.samplesPerSec = le32(fields + 4);
    format.avgBytesPerSec = le32(fields + 8);
    format.blockAlign = le16(fields + 12);
    format.bitsPerSample = le16(fields + 14);
    format.extraSize = 0;
    if (formatLength != 16) {
        // The skip follows the extra-size field, not the chunk length.
        char extra[2];
        if (!readExact(device, extra, 2))
            return RiffWaveError::TruncatedFormat;
        if (!skip(device, le16(extra)))
            return RiffWaveError::ReadFailed;
    }

    RiffWaveInfo found;
    bool dataSeen = false;
    while (!(dataSeen && found.factSeen)) {
        char id[4];
        if (!readExact(device, id, 4))
            break; // end of the stream
        if (std::memcmp(id, "fact", 4) == 0) {
            const std::uint32_t length = readLength(device);
            found.factSeen = true;
            found.factSamples = readLength(device);
            if (!skip(device, length > 4 ? length - 4 : 0))
                return RiffWaveError::ReadFailed;
        } else if (std::memcmp(id, "data", 4) == 0) {
            found.dataLength = readLength(device);
            found.dataOffset = device.pos();
            dataSeen = true;
            if (!skip(device, found.dataLength))
                return RiffWaveError::ReadFailed;
        } else if (!skip(device, readLength(device))) {
            return RiffWaveError::ReadFailed;
        }
    }
    if (!dataSeen)
        return RiffWaveError::NoData;
    if (format.blockAlign == 0)
        return RiffWaveError::ZeroBlockAlign;

    const std::int64_t remaining = std::max<std::int64_t>(0, device.size() - found.dataOffset);
    found.dataPresent = std::uint32_t(std::min<std::int64_t>(found.dataLength, remaining));
    found.format = format;
    *info = found;
    return RiffWaveError::None;
}

} // namespace platform
