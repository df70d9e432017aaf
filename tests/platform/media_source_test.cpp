#include "platform/MediaPlayer.h"
#include "platform/MediaSource.h"
#include "platform/Mp3FileHandle.h"
#include "platform/Mp3FrameIndex.h"
#include "platform/Mp3Length.h"

#include "support/WaveBytes.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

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

// What a decoder gives for a file: every sample from the start, the scanned length, its
// frame index, and the samples from a seek to `at` on.
struct Decoded {
    std::vector<unsigned char> all;
    off_t length = -1;
    std::vector<off_t> index;
    off_t step = 0;
    std::vector<unsigned char> tail;
};

std::vector<unsigned char> decodeRest(mpg123_handle* handle)
{
    std::vector<unsigned char> out;
    unsigned char block[8192];
    for (;;) {
        std::size_t done = 0;
        const int result = mpg123_read(handle, block, sizeof block, &done);
        out.insert(out.end(), block, block + done);
        if (result != MPG123_OK && result != MPG123_NEW_FORMAT)
            break;
    }
    return out;
}

Decoded decode(mpg123_handle* handle, off_t at)
{
    Decoded decoded;
    decoded.all = decodeRest(handle);
    if (mpg123_scan(handle) != MPG123_OK)
        return decoded;
    decoded.length = mpg123_length(handle);
    off_t* offsets = nullptr;
    std::size_t fill = 0;
    if (mpg123_index(handle, &offsets, &decoded.step, &fill) == MPG123_OK)
        decoded.index.assign(offsets, offsets + fill);
    if (mpg123_seek(handle, at, SEEK_SET) == at)
        decoded.tail = decodeRest(handle);
    return decoded;
}

} // namespace

// The same 20 s call encoded the ways a recording or an imported file can come: tags before
// and after the audio (one larger than any read buffer), an average bit rate, MPEG-1 stereo,
// and a file damaged in the middle. Made once for the tests below.
class Mp3Variants : public ::testing::Test {
protected:
    struct Variant {
        const char* name;
        QStringList options;
        bool damaged = false;
    };

    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        const QString wav = s_dir->filePath("call.wav");
        ASSERT_TRUE(writeWav(wav, 16000 * 20));
        const Variant variants[] = {
            { "plain", {} },
            { "big-id3v2", { "--pad-id3v2-size", "150000", "--tt", "Line 1" } },
            { "id3v1", { "--id3v1-only", "--tt", "Line 1" } },
            { "average-rate", { "--abr", "24" } },
            { "mpeg1-stereo", { "--resample", "44.1", "-m", "j", "-b", "128" } },
            { "damaged", {}, true },
        };
        for (const Variant& v : variants) {
            const QString mp3 = s_dir->filePath(QString(v.name) + ".mp3");
            ASSERT_EQ(QProcess::execute("lame",
                          QStringList { "--quiet", "-b", "16", "-m", "m" } + v.options + QStringList { wav, mp3 }),
                0);
            if (v.damaged) {
                // Five seconds in, a run of bytes that is no frame at all.
                QFile file(mp3);
                ASSERT_TRUE(file.open(QIODevice::ReadWrite));
                ASSERT_TRUE(file.seek(5 * 2000 + 30));
                file.write(QByteArray(500, '\x55'));
            }
            s_files.push_back({ v.name, mp3 });
        }
    }

    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
        s_files.clear();
    }

    static inline QTemporaryDir* s_dir = nullptr;
    static inline std::vector<std::pair<const char*, QString>> s_files;
};

// Read through our buffer, the decoder finds what it finds reading the file itself: the same
// samples, length, frame offsets and seek.
TEST_F(Mp3Variants, TheBufferedReaderDecodesWhatTheDecodersOwnFileReadingDecodes)
{
    constexpr off_t kAt = 16000 * 11 + 77;
    for (const auto& [name, mp3] : s_files) {
        SCOPED_TRACE(name);
        mpg123_handle* plain = mpg123_new(nullptr, nullptr);
        ASSERT_TRUE(plain);
        mpg123_param(plain, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
        ASSERT_EQ(mpg123_open(plain, QFile::encodeName(mp3).constData()), MPG123_OK);
        const Decoded expected = decode(plain, kAt);
        mpg123_close(plain);
        mpg123_delete(plain);

        platform::Mp3FileHandle ours;
        ASSERT_TRUE(ours.open(mp3));
        const Decoded got = decode(ours.get(), kAt);

        ASSERT_GT(expected.length, 16000 * 19);
        EXPECT_EQ(got.length, expected.length);
        EXPECT_TRUE(got.all == expected.all);
        EXPECT_EQ(got.step, expected.step);
        EXPECT_EQ(got.index, expected.index);
        ASSERT_FALSE(expected.tail.empty());
        EXPECT_TRUE(got.tail == expected.tail);
        EXPECT_EQ(platform::mp3SampleCount(mp3), std::optional<std::int64_t>(expected.length));
    }
}

// The walk over the frame headers finds the frames where the decoder's own scan finds them,
// up to where it stops (in a damaged file: at the damage).
TEST_F(Mp3Variants, TheFrameWalkFindsTheFramesWhereTheDecoderDoes)
{
    for (const auto& [name, mp3] : s_files) {
        SCOPED_TRACE(name);
        Decoded expected;
        {
            platform::Mp3FileHandle decoder;
            ASSERT_TRUE(decoder.open(mp3));
            expected = decode(decoder.get(), 0);
        }
        ASSERT_GT(expected.index.size(), 2u);
        const auto walk = platform::indexMp3Frames(mp3, std::uint64_t(-1), expected.step);
        ASSERT_TRUE(walk);
        EXPECT_EQ(walk->step, expected.step);
        if (std::string(name) == "damaged") {
            EXPECT_LT(walk->offsets.size(), expected.index.size());
            EXPECT_GT(walk->frames, 100u);
        } else {
            EXPECT_EQ(walk->offsets.size(), expected.index.size());
        }
        for (std::size_t i = 0; i < std::min(walk->offsets.size(), expected.index.size()); ++i)
            ASSERT_EQ(walk->offsets[i], expected.index[i]) << "entry " << i;

        const auto part = platform::indexMp3Frames(mp3, 40, 16);
        ASSERT_TRUE(part);
        EXPECT_EQ(part->frames, 40u);
        ASSERT_EQ(part->offsets.size(), 3u);
        EXPECT_EQ(part->offsets[0], expected.index[0]);
    }
    QTemporaryDir dir;
    QFile text(dir.filePath("notes.mp3"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write(QByteArray(10000, 'x'));
    text.close();
    EXPECT_FALSE(platform::indexMp3Frames(text.fileName(), 100, 16));
    EXPECT_FALSE(platform::indexMp3Frames(dir.filePath("gone.mp3"), 100, 16));
}

// A seek in a freshly opened file (its length not yet scanned) lands where the decoder alone,
// reading every frame up to there, lands: on the same samples.
TEST_F(Mp3Variants, AFreshSeekLandsWhereTheDecoderAloneLands)
{
    QTemporaryDir copies;
    int copy = 0;
    for (const auto& [name, mp3] : s_files) {
        SCOPED_TRACE(name);
        for (const off_t at : { off_t(1), off_t(16000 * 3 + 5), off_t(16000 * 11 + 77), off_t(16000 * 19 + 300) }) {
            SCOPED_TRACE(at);
            mpg123_handle* plain = mpg123_new(nullptr, nullptr);
            ASSERT_TRUE(plain);
            mpg123_param(plain, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
            mpg123_param(plain, MPG123_PREFRAMES, 16, 0);
            ASSERT_EQ(mpg123_open(plain, QFile::encodeName(mp3).constData()), MPG123_OK);
            std::vector<unsigned char> expected;
            if (mpg123_seek(plain, at, SEEK_SET) == at)
                expected = decodeRest(plain);
            mpg123_close(plain);
            mpg123_delete(plain);
            ASSERT_FALSE(expected.empty());

            // A copy of its own: no length of an earlier open is known for it.
            const QString fresh = copies.filePath(QString::number(++copy) + ".mp3");
            ASSERT_TRUE(QFile::copy(mp3, fresh));
            std::uint32_t error = 0;
            auto source = platform::openMediaSource(fresh, &error);
            ASSERT_TRUE(source) << error;
            ASSERT_FALSE(source->knownFrames());
            ASSERT_TRUE(source->seek(std::uint64_t(at)));
            const std::vector<char> got = readAll(*source);
            ASSERT_EQ(got.size(), expected.size());
            EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin(),
                [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; }));
        }
    }
}

TEST(Mp3FileHandle, AFileThatIsNotThereOrNoMp3DoesNotOpen)
{
    QTemporaryDir dir;
    platform::Mp3FileHandle missing;
    EXPECT_FALSE(missing.open(dir.filePath("gone.mp3")));
    EXPECT_EQ(platform::mp3SampleCount(dir.filePath("gone.mp3")), std::nullopt);

    const QString text = dir.filePath("notes.mp3");
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(100000, 'x'));
    file.close();
    EXPECT_EQ(platform::mp3SampleCount(text), std::nullopt);
}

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
