/*
 * Turns pieces of WAV or MP3 audio into a row of loudness bytes. feed() sends each piece to the
 * reader for the format; both readers end in addSamples(), which takes interleaved 16-bit samples
 * and closes a peak whenever a bucket is full. Part-filled buckets, cut frames and an unfinished
 * WAV header are kept in members between feeds, so pieces may be split anywhere but must come in
 * order. The first problem set stops further feeding; finish() is called after the last piece.
 */
#include "portal/PeakMaker.h"

#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace portal {

struct PeakMaker::Mp3 {
    mpg123_handle* handle = nullptr;
    int channels = 1;
    ~Mp3()
    {
        // The handle stays null when the decoder could not be made.
        if (handle) {
            mpg123_close(handle);
            mpg123_delete(handle);
        }
    }
};

namespace {

std::uint32_t le32(const char* p)
{
    // Each byte goes through an unsigned type first, or one of 0x80 and up would spread its sign
    // over the higher bits. The bytes 44 AC 00 00 give 0xAC44, which is 44100.
    return std::uint32_t(std::uint8_t(p[0])) | std::uint32_t(std::uint8_t(p[1])) << 8
        | std::uint32_t(std::uint8_t(p[2])) << 16 | std::uint32_t(std::uint8_t(p[3])) << 24;
}

std::uint16_t le16(const char* p)
{
    return std::uint16_t(std::uint8_t(p[0]) | std::uint8_t(p[1]) << 8);
}

// The RIFF header may be long (LIST chunks before the data); past this it is not a WAV we read.
constexpr qsizetype kLongestHeader = 1 << 16;

} // namespace

PeakMaker::PeakMaker(const QString& format)
    : m_format(format.toLower())
{
    // A constructor failure is left in m_problem, which feed() checks first, so feedMp3() never
    // runs with a null handle.
    if (m_format == u"mp3") {
        // A static local, so the library is initialised once per process, even when several
        // threads make their first PeakMaker together.
        static const bool ready = mpg123_init() == MPG123_OK;
        int error = MPG123_OK;
        m_mp3 = std::make_unique<Mp3>();
        if (ready)
            m_mp3->handle = mpg123_new(nullptr, &error);
        if (!m_mp3->handle || mpg123_param(m_mp3->handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0) != MPG123_OK
            || mpg123_format_none(m_mp3->handle) != MPG123_OK) {
            m_problem = QStringLiteral("the MP3 decoder cannot start");
            return;
        }
        // All output formats were cleared above; only signed 16-bit is allowed back, since
        // addSamples() takes nothing else.
        for (const long rate : { 8000L, 11025L, 12000L, 16000L, 22050L, 24000L, 32000L, 44100L, 48000L })
            mpg123_format(m_mp3->handle, rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
        if (mpg123_open_feed(m_mp3->handle) != MPG123_OK)
            m_problem = QStringLiteral("the MP3 decoder cannot start");
    } else if (m_format != u"wav") {
        m_problem = QStringLiteral("no waveform for audio of format \"%1\"").arg(format);
    }
}

// Defined here, where Mp3 is a complete type, as the unique_ptr needs that to delete it.
PeakMaker::~PeakMaker() = default;

void PeakMaker::setRate(long rate)
{
    m_rate = rate;
    // Frames to a peak: 44100 / 50 gives 882, and 11025 / 50 is cut from 220.5 to 220. At least 1,
    // so that a very low rate still fills buckets.
    m_bucketFrames = std::max<std::int64_t>(1, rate / kPeaksPerSecond);
}

// All channels share one peak, the loudest of them. A rate must have been set before, as the
// bucket's length comes from it.
void PeakMaker::addSamples(const std::int16_t* samples, std::int64_t frames, int channels)
{
    for (std::int64_t f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) {
            const int v = samples[f * channels + c];
            // Held as int, because -32768 negated does not fit in 16 bits.
            m_loudest = std::max(m_loudest, v < 0 ? -v : v);
        }
        if (++m_inBucket == m_bucketFrames) {
            // Scales 0..32768 to 0..255, rounded: a loudest sample of 64 gives 0, 65 gives 1, and
            // 32768 gives 255.
            m_peaks.append(char(std::min(255, (m_loudest * 255 + 16383) / 32768)));
            m_inBucket = 0;
            m_loudest = 0;
        }
    }
    m_frames += frames;
}

bool PeakMaker::feed(const QByteArray& bytes)
{
    if (!m_problem.isEmpty())
        return false;
    return m_format == u"mp3" ? feedMp3(bytes) : feedWave(bytes);
}

bool PeakMaker::feedWave(const QByteArray& bytes)
{
    QByteArray data = bytes;
    if (!m_inData) {
        // The header is scanned again from its start with each piece until the data chunk turns
        // up, which is why the local flag for the format may start as false every time.
        m_header += bytes;
        data.clear();
        // RIFF, a 4-byte size and WAVE make 12 bytes; too few is not yet an error.
        if (m_header.size() < 12)
            return true;
        if (!m_header.startsWith("RIFF") || m_header.mid(8, 4) != "WAVE") {
            m_problem = QStringLiteral("not a WAV file");
            return false;
        }
        qsizetype at = 12;
        bool format = false;
        while (at + 8 <= m_header.size()) {
            const QByteArray id = m_header.mid(at, 4);
            const std::uint32_t size = le32(m_header.constData() + at + 4);
            if (id == "data") {
                if (!format) {
                    m_problem = QStringLiteral("the WAV file has no format before its samples");
                    return false;
                }
                m_inData = true;
                m_dataLeft = size;
                data = m_header.mid(at + 8);
                m_header.clear();
                break;
            }
            // The chunk is not all here yet; wait for the next piece.
            if (at + 8 + qsizetype(size) > m_header.size())
                break;
            if (id == "fmt " && size >= 16) {
                const char* f = m_header.constData() + at + 8;
                const int tag = le16(f);
                m_channels = le16(f + 2);
                setRate(long(le32(f + 4)));
                m_bits = le16(f + 14);
                // The limits on channels and bits also keep the frame size below from being 0,
                // which would divide by zero.
                if (tag != 1 || m_channels < 1 || m_channels > 8 || m_rate <= 0 || (m_bits != 8 && m_bits != 16)) {
                    m_problem = QStringLiteral("the WAV file is not 8 or 16 bit PCM");
                    return false;
                }
                format = true;
            }
            // Chunks are padded to an even length: one of 25 bytes moves on by 8 + 25 + 1 = 34.
            at += 8 + qsizetype(size) + (size & 1);
        }
        if (!m_inData) {
            // Checked only after the scan, so a large first piece with its data chunk further in
            // is still accepted.
            if (m_header.size() > kLongestHeader) {
                m_problem = QStringLiteral("the WAV file's samples were not found");
                return false;
            }
            return true;
        }
    }
    // A file still being written, or whose size field was never set, runs to its end.
    if (m_dataLeft > 0 && data.size() > m_dataLeft)
        data.truncate(qsizetype(m_dataLeft));
    if (m_dataLeft > 0)
        m_dataLeft -= data.size();
    // A piece may end inside a frame. With 16-bit stereo a frame is 4 bytes, so 10 bytes give 2
    // frames and the last 2 wait in m_carry for the next piece.
    QByteArray all = m_carry + data;
    const int frameBytes = m_channels * m_bits / 8;
    const std::int64_t frames = all.size() / frameBytes;
    std::vector<std::int16_t> samples(std::size_t(frames * m_channels));
    const char* p = all.constData();
    // 8-bit WAV samples are unsigned with silence at 128: 0 becomes -32768, 128 becomes 0 and 255
    // becomes 32512.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = m_bits == 16 ? std::int16_t(le16(p + 2 * i)) : std::int16_t((std::uint8_t(p[i]) - 128) << 8);
    addSamples(samples.data(), frames, m_channels);
    m_carry = all.mid(qsizetype(frames * frameBytes));
    return true;
}

bool PeakMaker::feedMp3(const QByteArray& bytes)
{
    std::vector<unsigned char> out(1 << 16);
    const unsigned char* in = reinterpret_cast<const unsigned char*>(bytes.constData());
    std::size_t inSize = std::size_t(bytes.size());
    for (;;) {
        std::size_t done = 0;
        // The input is handed over once; later rounds pass none and only draw out what the decoder
        // still holds, until it asks for more.
        const int r = mpg123_decode(m_mp3->handle, in, inSize, out.data(), out.size(), &done);
        in = nullptr;
        inSize = 0;
        if (r == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0;
            int encoding = 0;
            mpg123_getformat(m_mp3->handle, &rate, &channels, &encoding);
            setRate(rate);
            m_mp3->channels = std::max(1, channels);
        }
        // Samples are taken before the result is judged, since a call that asks for more input may
        // also have delivered some.
        if (done > 0 && m_rate > 0) {
            const std::size_t frameBytes = std::size_t(2 * m_mp3->channels);
            std::vector<std::int16_t> samples(done / 2);
            std::memcpy(samples.data(), out.data(), samples.size() * 2);
            addSamples(samples.data(), std::int64_t(done / frameBytes), m_mp3->channels);
        }
        if (r == MPG123_NEED_MORE || r == MPG123_DONE)
            return true;
        if (r != MPG123_OK && r != MPG123_NEW_FORMAT) {
            m_problem = QStringLiteral("the MP3 cannot be decoded: %1")
                            .arg(QString::fromUtf8(mpg123_strerror(m_mp3->handle)));
            return false;
        }
    }
}

bool PeakMaker::finish()
{
    // The last bucket is rarely full. Setting its count to 0 keeps a second finish() from adding
    // the peak again.
    if (m_inBucket > 0) {
        m_peaks.append(char(std::min(255, (m_loudest * 255 + 16383) / 32768)));
        m_inBucket = 0;
    }
    // The rate stays 0 until a format has been read, so it tells whether there was audio at all.
    if (m_rate <= 0 && m_problem.isEmpty())
        m_problem = QStringLiteral("no audio could be decoded");
    return m_rate > 0 && m_problem.isEmpty();
}

std::int64_t PeakMaker::durationMs() const
{
    // Whole milliseconds, cut down: 88200 frames at 44100 give 2000. Without a rate the answer is
    // 0 and nothing is divided.
    return m_rate > 0 ? m_frames * 1000 / m_rate : 0;
}

} // namespace portal
