#include "platform/MediaSource.h"

#include "platform/MediaPlayer.h"
#include "platform/Mp3FileHandle.h"
#include "platform/Mp3FrameIndex.h"
#include "platform/RiffWaveReader.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <mpg123.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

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
        m_end = m_frames;
        return m_file.seek(m_dataOffset + qint64(m_frame * m_format.blockAlign));
    }

    std::int64_t read(char* out, std::size_t bytes) override
    {
        const std::uint64_t frames = std::min<std::uint64_t>(bytes / m_format.blockAlign, m_end - m_frame);
        if (frames == 0)
            return 0;
        const qint64 wanted = qint64(frames) * m_format.blockAlign;
        const qint64 got = m_file.read(out, wanted);
        if (got < 0)
            return -1;
        // A file cut short while playing (being replaced) simply ends here.
        const qint64 whole = got / m_format.blockAlign * m_format.blockAlign;
        m_frame += std::uint64_t(whole) / m_format.blockAlign;
        if (whole < got)
            m_file.seek(m_dataOffset + qint64(m_frame * m_format.blockAlign));
        if (whole == 0)
            m_end = m_frame;
        return whole;
    }

private:
    QFile m_file;
    WaveFormat m_format;
    std::int64_t m_dataOffset = 0;
    std::uint64_t m_frames = 0; // fixed once opened: read by other threads
    std::uint64_t m_end = 0; // where reading stops (earlier when the file was cut short)
    std::uint64_t m_frame = 0;
};

// The exact length and frame index of an MP3 file, found by a full scan. Kept for the
// files played last, so a seek (which reopens the file) does not scan again.
struct Mp3Scan {
    bool ok = false;
    std::uint64_t frames = 0;
    std::vector<off_t> index;
    off_t step = 0;
};

class Mp3ScanCache {
public:
    static Mp3ScanCache& instance()
    {
        static Mp3ScanCache cache;
        return cache;
    }

    std::optional<Mp3Scan> find(const QString& key)
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [k, scan] : m_entries)
            if (k == key)
                return scan;
        return std::nullopt;
    }

    void put(const QString& key, const Mp3Scan& scan)
    {
        std::lock_guard lock(m_mutex);
        if (m_entries.size() >= kEntries)
            m_entries.erase(m_entries.begin());
        m_entries.emplace_back(key, scan);
    }

private:
    static constexpr std::size_t kEntries = 8;
    std::mutex m_mutex;
    std::vector<std::pair<QString, Mp3Scan>> m_entries;
};

constexpr long kSeekPreframes = 16;
// Frame offsets handed to the decoder every so many frames: it reads its way through the
// rest, a handful of frames.
constexpr std::int64_t kWalkStep = 16;
constexpr std::uint64_t kWalkBeyond = 32;
constexpr int kScanNice = 10;

// Every rate and channel count, always 16-bit: what the file has, unconverted.
void configureDecoder(mpg123_handle* handle)
{
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_GAPLESS, 0);
    // At low bit rates a frame's data reaches back over many frames (the bit reservoir):
    // a seek decodes enough of them first that the first sample heard is the right one.
    mpg123_param(handle, MPG123_PREFRAMES, kSeekPreframes, 0);
    mpg123_format_none(handle);
    const long* rates = nullptr;
    std::size_t count = 0;
    mpg123_rates(&rates, &count);
    for (std::size_t i = 0; i < count; ++i)
        mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
}

Mp3Scan scanFile(const QString& path)
{
    Mp3Scan scan;
    Mp3FileHandle decoder;
    mpg123_handle* handle = decoder.get();
    if (!handle)
        return scan;
    configureDecoder(handle);
    if (!decoder.open(path) || mpg123_scan(handle) != MPG123_OK)
        return scan;
    const off_t length = mpg123_length(handle);
    off_t* offsets = nullptr;
    std::size_t fill = 0;
    if (length >= 0 && mpg123_index(handle, &offsets, &scan.step, &fill) == MPG123_OK) {
        scan.frames = std::uint64_t(length);
        scan.index.assign(offsets, offsets + fill);
        scan.ok = true;
    }
    return scan;
}

// Plays at once; the exact length (a scan of the whole file) is found on a thread of its
// own meanwhile, started after the first positioning, and only a question for the length
// (or a later seek) waits for it.
class Mp3Source final : public MediaSource {
public:
    ~Mp3Source() override
    {
        if (m_scan.valid())
            m_scan.wait();
    }

    bool open(const QString& path, std::uint32_t* error)
    {
        m_handle = m_decoder.get();
        if (!m_handle) {
            *error = kMediaHardwareError;
            return false;
        }
        configureDecoder(m_handle);
        if (!m_decoder.open(path)) {
            *error = QFile::exists(path) ? kMediaInvalidFile : kMediaFileNotFound;
            return false;
        }
        long rate = 0;
        int channels = 0;
        int encoding = 0;
        if (mpg123_getformat(m_handle, &rate, &channels, &encoding) != MPG123_OK || encoding != MPG123_ENC_SIGNED_16
            || rate <= 0 || channels < 1 || channels > 2) {
            *error = kMediaInvalidFile;
            return false;
        }
        // The decoder's own index starts with its first frame, where a walk must start too.
        off_t* offsets = nullptr;
        off_t step = 0;
        std::size_t fill = 0;
        if (mpg123_index(m_handle, &offsets, &step, &fill) == MPG123_OK && fill > 0)
            m_firstFrame = offsets[0];
        m_rate = std::uint32_t(rate);
        m_channels = std::uint16_t(channels);

        const QFileInfo info(path);
        const QString key = info.absoluteFilePath() + '|' + QString::number(info.size()) + '|'
            + QString::number(info.lastModified().toMSecsSinceEpoch());
        m_path = path;
        m_key = key;
        if (const auto cached = Mp3ScanCache::instance().find(key)) {
            std::call_once(m_scanStarted, [&] {
                std::promise<Mp3Scan> ready;
                ready.set_value(*cached);
                m_scan = ready.get_future().share();
            });
        }
        return true;
    }

    std::uint32_t rate() const override { return m_rate; }
    std::uint16_t channels() const override { return m_channels; }
    std::uint16_t bitsPerSample() const override { return 16; }
    std::uint64_t frames() const override
    {
        startScan();
        const Mp3Scan& scan = m_scan.get();
        return scan.ok ? scan.frames : 0;
    }

    std::optional<std::uint64_t> knownFrames() const override
    {
        if (!m_scan.valid() || m_scan.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            return std::nullopt;
        return frames();
    }

    bool seek(std::uint64_t frame) override
    {
        if (!m_indexed && knownFrames()) {
            const Mp3Scan& scan = m_scan.get();
            if (!scan.ok)
                return false;
            // The scan's index covers the whole file: every later seek goes straight there.
            std::vector<off_t> index = scan.index;
            if (!index.empty())
                mpg123_set_index(m_handle, index.data(), scan.step, index.size());
            m_indexed = true;
        }
        if (!m_indexed && frame > 0)
            indexUpTo(frame);
        std::uint64_t to = frame;
        if (m_indexed)
            to = std::min(frame, m_scan.get().frames);
        return mpg123_seek(m_handle, off_t(to), SEEK_SET) >= 0;
    }

    std::int64_t read(char* out, std::size_t bytes) override
    {
        const std::size_t whole = bytes / frameBytes() * frameBytes();
        std::size_t total = 0;
        while (total < whole) {
            std::size_t done = 0;
            const int result
                = mpg123_read(m_handle, reinterpret_cast<unsigned char*>(out) + total, whole - total, &done);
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
        // Started only once the first block is out, so it does not hold up the first sound.
        startScan();
        return std::int64_t(total / frameBytes() * frameBytes());
    }

private:
    // Before the scan is done: the frame offsets up to the sample from a walk over the frame
    // headers, so the decoder jumps there instead of reading every frame before it (which it
    // still does, exactly, when the walk finds something it does not know).
    void indexUpTo(std::uint64_t sample)
    {
        mpg123_frameinfo info {};
        if (m_walkFailed || mpg123_info(m_handle, &info) != MPG123_OK)
            return;
        const std::uint64_t perFrame = info.layer == 1        ? 384
            : (info.layer == 2 || info.version == MPG123_1_0) ? 1152
                                                              : 576;
        // Beyond the frame itself: the encoder's and decoder's delay.
        const std::uint64_t frames = sample / perFrame + kWalkBeyond;
        if (frames <= m_walked)
            return;
        const std::optional<Mp3FrameIndex> walk = indexMp3Frames(m_path, frames, kWalkStep);
        if (!walk || walk->offsets.empty() || walk->offsets.front() != m_firstFrame) {
            m_walkFailed = true;
            return;
        }
        std::vector<off_t> offsets(walk->offsets.begin(), walk->offsets.end());
        if (mpg123_set_index(m_handle, offsets.data(), off_t(walk->step), offsets.size()) == MPG123_OK)
            m_walked = walk->frames;
    }

    // The scan of the whole file on a thread of its own, at a lower priority than playing;
    // once. Without a thread to be had, it runs when the length is asked.
    void startScan() const
    {
        std::call_once(m_scanStarted, [this] {
            auto scan = [path = m_path, key = m_key] {
                Mp3Scan result = scanFile(path);
                if (result.ok)
                    Mp3ScanCache::instance().put(key, result);
                return result;
            };
            try {
                m_scan = std::async(std::launch::async, [scan] {
                    setpriority(PRIO_PROCESS, ::gettid(), kScanNice);
                    return scan();
                }).share();
            } catch (const std::system_error&) {
                m_scan = std::async(std::launch::deferred, scan).share();
            }
        });
    }

    Mp3FileHandle m_decoder;
    mpg123_handle* m_handle = nullptr; // m_decoder's
    std::uint32_t m_rate = 0;
    std::uint16_t m_channels = 0;
    QString m_path;
    QString m_key;
    mutable std::once_flag m_scanStarted;
    mutable std::shared_future<Mp3Scan> m_scan;
    bool m_indexed = false; // the scan's index handed to the decoder
    off_t m_firstFrame = -1; // where the decoder found the first frame
    std::uint64_t m_walked = 0; // frames indexed by a walk
    bool m_walkFailed = false;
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
