/*
 * Builds wave input, records conversion notifications and takes finished MP3 files apart for the
 * tests. A test writes generated samples as a wave file, passes the recorder's callback to a
 * conversion, waits on the recorder, then inspects the output either byte by byte through the tag
 * and frame parsers or as samples through libmpg123. The recorder is shared between the test and
 * the conversion threads and guards its list with one mutex; the other helpers keep no state
 * between calls.
 */
#pragma once

// Helpers for the MP3 conversion tests: station wave files, a notification
// recorder, an MPEG frame walker and a decoder round trip through libmpg123.

#include "recorder/recording/Mp3Conversion.h"

#include "support/WaveBytes.h"

#include <mpg123.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

namespace mp3test {

// The 46-byte header the station's recorder writes (18-byte format chunk), then the samples.
inline std::string stationWaveBytes(const std::vector<std::int16_t>& samples)
{
    // The data length in the header is in bytes, two for each mono sample: 32000 samples give
    // 64000.
    const QByteArray bytes = testsupport::waveHeader(16000, 1, static_cast<std::uint32_t>(samples.size() * 2),
                                 testsupport::WaveHeaderForm::Station)
        + testsupport::sampleBytes(samples);
    return bytes.toStdString();
}

inline bool writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

// Empty for anything that is not a readable regular file.
inline std::string readFile(const std::string& path)
{
    // The error_code overloads make a missing path yield false instead of throwing. A named pipe
    // is read as well, until its writers close it.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error) && !std::filesystem::is_fifo(path, error))
        return {};
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A voice-band signal with a slow loudness swing, so the encoder has real work.
inline std::vector<std::int16_t> speechLike(std::size_t count)
{
    std::vector<std::int16_t> samples(count);
    const double pi = std::acos(-1.0);
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / 16000.0;
        // The envelope swings between 0.1 and 1.0 three times a second. The two tones add up to at
        // most 0.9, so samples stay within 8100 either way and cannot overflow 16 bits.
        const double envelope = 0.55 + 0.45 * std::sin(2 * pi * 3.0 * t);
        const double value = 0.6 * std::sin(2 * pi * 440.0 * t) + 0.3 * std::sin(2 * pi * 1230.0 * t);
        samples[i] = static_cast<std::int16_t>(9000.0 * envelope * value);
    }
    return samples;
}

// Root mean square of the samples, summed as double so that long inputs cannot overflow. Empty
// input gives 0 rather than a division by zero.
inline double rms(const std::vector<std::int16_t>& samples)
{
    double sum = 0;
    for (std::int16_t s : samples)
        sum += static_cast<double>(s) * s;
    return samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

// Equality covers the owner pointer too, so comparing lists also checks that the right owner was
// passed back.
struct Notification {
    Mp3Notification code;
    int value;
    QObject* owner;
    bool operator==(const Notification&) const = default;
};

// Keeps every notification; safe from the conversion threads.
class NotificationRecorder {
public:
    // The callback holds a pointer to this recorder, so the recorder must outlive each conversion
    // that was given one.
    Mp3Notify notifier()
    {
        return [this](Mp3Notification code, int value, QObject* owner) {
            std::lock_guard guard(m_lock);
            m_seen.push_back({ code, value, owner });
            m_changed.notify_all();
        };
    }

    // Returns a copy made under the lock, so the caller can examine it while notifications still
    // arrive.
    std::vector<Notification> seen() const
    {
        std::lock_guard guard(m_lock);
        return m_seen;
    }

    int count(Mp3Notification code, int value) const
    {
        std::lock_guard guard(m_lock);
        int n = 0;
        for (const auto& note : m_seen)
            n += note.code == code && note.value == value;
        return n;
    }

    // Waits (long bound, for a loaded machine) until `code` with `value` was seen `times` times.
    bool waitFor(Mp3Notification code, int value, int times = 1)
    {
        std::unique_lock guard(m_lock);
        // Looks at the whole history and removes nothing, so a notification that came before the
        // call counts and repeated waits for it succeed at once. Returns false when the time runs
        // out.
        return m_changed.wait_for(guard, std::chrono::minutes(3), [&] {
            int n = 0;
            for (const auto& note : m_seen)
                n += note.code == code && note.value == value;
            return n >= times;
        });
    }

private:
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Notification> m_seen;
};

// One MPEG audio frame header, as far as these tests need it.
struct FrameHeader {
    // Set last, once every check has passed. While it is false, other fields may already be filled
    // in.
    bool valid = false;
    bool mpeg2 = false;
    int layer = 0;
    int bitrateKbps = 0;
    int sampleRate = 0;
    bool mono = false;
    std::size_t length = 0;
};

// Reads the four header bytes at the given offset. For example ff f3 48 with a mono fourth byte
// gives version 2 and layer bits 1, bitrate index 4 for 32 kbps, rate index 2 for 16000 Hz and no
// padding, so the length is 72 * 32 * 1000 / 16000 = 144 bytes.
inline FrameHeader parseFrameHeader(const std::string& bytes, std::size_t at)
{
    FrameHeader header;
    if (at + 4 > bytes.size())
        return header;
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes[at + i]); };
    // A frame starts with eleven set bits: the whole first byte and the top three of the second.
    if (b(0) != 0xff || (b(1) & 0xe0) != 0xe0)
        return header;
    const int version = (b(1) >> 3) & 3; // 3 = MPEG-1, 2 = MPEG-2
    const int layerBits = (b(1) >> 1) & 3; // 1 = layer III
    if (version != 2 && version != 3)
        return header;
    header.mpeg2 = version == 2;
    header.layer = layerBits == 1 ? 3 : layerBits == 2 ? 2 : layerBits == 3 ? 1 : 0;
    // Indexes 0 and 15 stand for free format and an invalid rate. Both hold 0 here, and the zero
    // check below rejects them.
    static const int kMpeg2L3[16] = { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0 };
    static const int kMpeg1L3[16] = { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0 };
    static const int kRates[2][3] = { { 44100, 48000, 32000 }, { 22050, 24000, 16000 } };
    const int rateIndex = (b(2) >> 2) & 3;
    // Rate index 3 is reserved and would read past the three columns of kRates.
    if (header.layer != 3 || rateIndex == 3)
        return header;
    const int* bitrates = header.mpeg2 ? kMpeg2L3 : kMpeg1L3;
    header.bitrateKbps = bitrates[b(2) >> 4];
    header.sampleRate = kRates[header.mpeg2 ? 1 : 0][rateIndex];
    header.mono = (b(3) >> 6) == 3;
    const int padding = (b(2) >> 1) & 1;
    if (header.bitrateKbps == 0)
        return header;
    // The length includes the header, so adding it to the offset leads to the next frame. The
    // division rounds down, and the padding bit adds one byte.
    header.length = std::size_t(header.mpeg2 ? 72 : 144) * header.bitrateKbps * 1000 / header.sampleRate + padding;
    header.valid = true;
    return header;
}

// Size of a leading ID3 version 2 tag, 0 when the bytes don't start with one.
inline std::size_t id3v2Size(const std::string& bytes)
{
    if (bytes.size() < 10 || bytes.compare(0, 3, "ID3") != 0)
        return 0;
    std::size_t size = 0;
    // The size is stored with seven bits to a byte, the highest first: 00 00 02 01 is 2 * 128 + 1
    // = 257. It leaves out the ten-byte header and the optional footer, so that tag takes 267
    // bytes.
    for (int i = 6; i < 10; ++i)
        size = (size << 7) | (static_cast<unsigned char>(bytes[i]) & 0x7f);
    const bool footer = (static_cast<unsigned char>(bytes[5]) & 0x10) != 0;
    return 10 + size + (footer ? 10 : 0);
}

struct Decoded {
    bool opened = false;
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    mpg123_frameinfo info {};
    off_t scannedLength = -1; // mpg123_length after mpg123_scan
    std::vector<std::int16_t> samples;
};

// Decodes a whole file. opened reflects mpg123_open alone; whether sound came out shows in
// samples.
inline Decoded decodeMp3(const std::string& path)
{
    Decoded out;
    int error = MPG123_OK;
    mpg123_handle* handle = mpg123_new(nullptr, &error);
    if (!handle)
        return out;
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    // Clearing the formats and allowing just one makes the output 16-bit mono at 16000 Hz, which
    // the cast to int16_t below relies on.
    mpg123_format_none(handle);
    mpg123_format(handle, 16000, MPG123_MONO, MPG123_ENC_SIGNED_16);
    if (mpg123_open(handle, path.c_str()) == MPG123_OK) {
        out.opened = true;
        // The scan walks through all frames, so the length that follows is exact rather than
        // estimated.
        mpg123_scan(handle);
        out.scannedLength = mpg123_length(handle);
        mpg123_getformat(handle, &out.rate, &out.channels, &out.encoding);
        mpg123_info(handle, &out.info);
        std::vector<unsigned char> buffer(16384);
        for (;;) {
            size_t done = 0;
            const int result = mpg123_read(handle, buffer.data(), buffer.size(), &done);
            const auto* samples = reinterpret_cast<const std::int16_t*>(buffer.data());
            // done counts bytes, hence the halving. The data is kept before the result is checked,
            // because the call that reports the end may still deliver some.
            out.samples.insert(out.samples.end(), samples, samples + done / 2);
            // A new format is announced before or between data and is no reason to stop. The end
            // of the stream and errors both leave the loop with the samples gathered so far.
            if (result != MPG123_OK && result != MPG123_NEW_FORMAT)
                break;
        }
        mpg123_close(handle);
    }
    mpg123_delete(handle);
    return out;
}

} // namespace mp3test
