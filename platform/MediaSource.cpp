#include "platform/MediaSource.h"

#include "platform/MediaPlayer.h"
#include "platform/RiffWaveReader.h"

#include <QFile>

#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace platform {

namespace {

class WavSource final : public MediaSource {
public:
    bool open(const QString& path, std::uint32_t* error)
    {
        m_file.setFileName(path);
        if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            *error = kMediaFileNotFound;
            return false;
        }
        RiffWaveInfo info;
        if (readRiffWaveHeader(m_file, &info) != RiffWaveError::None) {
            *error = kMediaInvalidFile;
            return false;
        }
        const WaveFormat& f = info.format;
        const bool playable = f.formatTag == 1 && (f.bitsPerSample == 8 || f.bitsPerSample == 16)
            && (f.channels == 1 || f.channels == 2) && f.blockAlign == f.channels * f.bitsPerSample / 8
            && f.samplesPerSec >= 1000 && f.samplesPerSec <= 192000;
        if (!playable) {
            *error = kMediaInvalidFile;
            return false;
        }
        m_format = f;
        m_dataOffset = info.dataOffset;
        m_frames = info.dataPresent / f.blockAlign;
        return seek(0);
    }

    std::uint32_t rate() const override { return m_format.samplesPerSec; }
    std::uint16_t channels() const override { return m_format.channels; }
    std::uint16_t bitsPerSample() const override { return m_format.bitsPerSample; }
    std::uint64_t frames() const override { return m_frames; }

    bool seek(std::uint64_t frame) override
    {
        m_frame = std::min(frame, m_frames);
        return m_file.seek(m_dataOffset + qint64(m_frame * m_format.blockAlign));
    }

    std::int64_t read(char* out, std::size_t bytes) override
    {
        const std::uint64_t frames = std::min<std::uint64_t>(bytes / m_format.blockAlign, m_frames - m_frame);
        if (frames == 0)
            return 0;
        const qint64 wanted = qint64(frames * m_format.blockAlign);
        const qint64 got = m_file.read(out, wanted);
        if (got < 0)
            return -1;
        // A file cut short while playing (being replaced) simply ends here.
        const qint64 whole = got / m_format.blockAlign * m_format.blockAlign;
        m_frame += std::uint64_t(whole) / m_format.blockAlign;
        if (whole < got)
            m_file.seek(m_dataOffset + qint64(m_frame * m_format.blockAlign));
        if (whole == 0)
            m_frames = m_frame;
        return whole;
    }

private:
    QFile m_file;
    WaveFormat m_format;
    std::int64_t m_dataOffset = 0;
    std::uint64_t m_frames = 0;
    std::uint64_t m_frame = 0;
};

class Mp3Source final : public MediaSource {
public:
    ~Mp3Source() override
    {
        if (m_handle) {
            mpg123_close(m_handle);
            mpg123_delete(m_handle);
        }
    }

    bool open(const QString& path, std::uint32_t* error)
    {
        static std::once_flag initialised;
        std::call_once(initialised, [] { mpg123_init(); });
        int result = MPG123_OK;
        m_handle = mpg123_new(nullptr, &result);
        if (!m_handle) {
            *error = kMediaHardwareError;
            return false;
        }
        mpg123_param(m_handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0);
        // Every rate and channel count, always 16-bit: what the file has, unconverted.
        mpg123_format_none(m_handle);
        const long* rates = nullptr;
        std::size_t count = 0;
        mpg123_rates(&rates, &count);
        for (std::size_t i = 0; i < count; ++i)
            mpg123_format(m_handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
        if (mpg123_open(m_handle, QFile::encodeName(path).constData()) != MPG123_OK) {
            *error = QFile::exists(path) ? kMediaInvalidFile : kMediaFileNotFound;
            return false;
        }
        // Without a full scan the length is an estimate, and seeks are not exact.
        long rate = 0;
        int channels = 0;
        int encoding = 0;
        if (mpg123_scan(m_handle) != MPG123_OK
            || mpg123_getformat(m_handle, &rate, &channels, &encoding) != MPG123_OK
            || encoding != MPG123_ENC_SIGNED_16 || rate <= 0 || channels < 1 || channels > 2) {
            *error = kMediaInvalidFile;
            return false;
        }
        const off_t length = mpg123_length(m_handle);
        if (length < 0) {
            *error = kMediaInvalidFile;
            return false;
        }
        m_rate = std::uint32_t(rate);
        m_channels = std::uint16_t(channels);
        m_frames = std::uint64_t(length);
        return seek(0);
    }

    std::uint32_t rate() const override { return m_rate; }
    std::uint16_t channels() const override { return m_channels; }
    std::uint16_t bitsPerSample() const override { return 16; }
    std::uint64_t frames() const override { return m_frames; }

    bool seek(std::uint64_t frame) override
    {
        return mpg123_seek(m_handle, off_t(std::min(frame, m_frames)), SEEK_SET) >= 0;
    }

    std::int64_t read(char* out, std::size_t bytes) override
    {
        const std::size_t whole = bytes / frameBytes() * frameBytes();
        std::size_t total = 0;
        while (total < whole) {
            std::size_t done = 0;
            const int result = mpg123_read(m_handle, reinterpret_cast<unsigned char*>(out) + total, whole - total, &done);
            total += done;
            if (result == MPG123_DONE)
                break;
            if (result == MPG123_NEW_FORMAT)
                continue;
            if (result != MPG123_OK)
                return total > 0 ? std::int64_t(total) : -1;
            if (done == 0)
                break;
        }
        return std::int64_t(total / frameBytes() * frameBytes());
    }

private:
    mpg123_handle* m_handle = nullptr;
    std::uint32_t m_rate = 0;
    std::uint16_t m_channels = 0;
    std::uint64_t m_frames = 0;
};

} // namespace

std::unique_ptr<MediaSource> openMediaSource(const QString& path, std::uint32_t* error)
{
    QFile probe(path);
    if (!probe.open(QIODevice::ReadOnly)) {
        *error = kMediaFileNotFound;
        return nullptr;
    }
    const QByteArray magic = probe.read(4);
    probe.close();
    if (magic == "RIFF") {
        auto source = std::make_unique<WavSource>();
        if (!source->open(path, error))
            return nullptr;
        return source;
    }
    auto source = std::make_unique<Mp3Source>();
    if (!source->open(path, error))
        return nullptr;
    return source;
}

} // namespace platform
