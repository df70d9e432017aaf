#include "platform/MediaPlayer.h"
#include "platform/MediaSource.h"

#include "support/WaveBytes.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

namespace {

bool writeWav(const QString& path, std::uint32_t frames)
{
    std::vector<std::int16_t> samples(frames);
    std::uint32_t x = 7;
    for (std::int16_t& sample : samples) {
        x = x * 1664525u + 1013904223u;
        sample = std::int16_t(int(std::int16_t(x >> 16)) / 4);
    }
    const QByteArray bytes = testsupport::waveHeader(16000, 1, frames * 2) + testsupport::sampleBytes(samples);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

std::vector<char> readAll(platform::MediaSource& source)
{
    std::vector<char> out;
    char block[4096];
    for (;;) {
        const std::int64_t got = source.read(block, sizeof block);
        if (got <= 0)
            break;
        out.insert(out.end(), block, block + got);
    }
    return out;
}

// The largest difference between the samples read after a seek to frame `at` and those a
// decode from the start gives there. An MP3 decoder's filter state after a seek agrees with
// the continuous one to the last bit of rounding only: 1 is the same sample.
int largestDifference(const std::vector<char>& tail, const std::vector<char>& all, std::uint64_t at)
{
    int largest = 0;
    for (std::size_t i = 0; i + 1 < tail.size(); i += 2) {
        std::int16_t a;
        std::int16_t b;
        std::memcpy(&a, &tail[i], 2);
        std::memcpy(&b, &all[at * 2 + i], 2);
        largest = std::max(largest, std::abs(int(a) - int(b)));
    }
    return largest;
}

} // namespace

// A seek lands on the very sample a decode from the start reaches, for WAV and MP3,
// whether or not the MP3's length scan has finished.
TEST(MediaSource, SeeksAreSampleAccurateAndLengthsExact)
{
    QTemporaryDir dir;
    const QString wav = dir.filePath("call.wav");
    const QString mp3 = dir.filePath("call.mp3");
    constexpr std::uint32_t kFrames = 16000 * 120;
    ASSERT_TRUE(writeWav(wav, kFrames));
    ASSERT_EQ(QProcess::execute("lame", { "--quiet", "-b", "16", "-m", "m", wav, mp3 }), 0);

    for (const QString& path : { wav, mp3 }) {
        SCOPED_TRACE(qPrintable(path));
        std::uint32_t error = 0;
        auto whole = platform::openMediaSource(path, &error);
        ASSERT_TRUE(whole) << error;
        whole->frames();
        const std::vector<char> all = readAll(*whole);
        EXPECT_EQ(all.size(), whole->frames() * 2);
        if (path == wav) {
            EXPECT_EQ(whole->frames(), kFrames);
        }

        for (const std::uint64_t at : { std::uint64_t(1), std::uint64_t(16000 * 61 + 123), whole->frames() - 5 }) {
            SCOPED_TRACE(at);
            // Fresh: seeks at once, before any scan is done; then again once it is.
            auto source = platform::openMediaSource(path, &error);
            ASSERT_TRUE(source);
            ASSERT_TRUE(source->seek(at));
            std::vector<char> tail = readAll(*source);
            ASSERT_EQ(tail.size(), all.size() - at * 2);
            EXPECT_LE(largestDifference(tail, all, at), 1);
            source->frames();
            ASSERT_TRUE(source->seek(at));
            tail = readAll(*source);
            ASSERT_EQ(tail.size(), all.size() - at * 2);
            EXPECT_LE(largestDifference(tail, all, at), 1);
        }
    }
}
