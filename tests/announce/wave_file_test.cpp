#include "recorder/announce/CWave.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <optional>
#include <random>

namespace {

QByteArray le32(std::uint32_t v)
{
    QByteArray b(4, 0);
    qToLittleEndian(v, b.data());
    return b;
}

QByteArray le16(std::uint16_t v)
{
    QByteArray b(2, 0);
    qToLittleEndian(v, b.data());
    return b;
}

QByteArray chunk(const char* id, const QByteArray& payload, std::optional<std::uint32_t> statedLength = {})
{
    return QByteArray(id, 4) + le32(statedLength.value_or(std::uint32_t(payload.size()))) + payload;
}

QByteArray fmtFields(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits, std::uint16_t align = 0)
{
    if (align == 0)
        align = std::uint16_t(channels * bits / 8);
    return le16(1) + le16(channels) + le32(rate) + le32(rate * align) + le16(align) + le16(bits);
}

QByteArray riff(const QByteArray& body)
{
    return "RIFF" + le32(std::uint32_t(4 + body.size())) + "WAVE" + body;
}

QByteArray samples(int bytes)
{
    QByteArray b(bytes, 0);
    for (int i = 0; i < bytes; ++i)
        b[i] = char(i * 7 + 3);
    return b;
}

const QByteArray kFmt16 = chunk("fmt ", fmtFields(1, 16000, 16));
const QByteArray kData = samples(1000);

struct LoadCase {
    const char* name;
    QByteArray file;
    bool loads;
    std::uint32_t frames; // when it loads
    int firstDataByte; // offset of the samples in the file
};

std::vector<LoadCase> loadCases()
{
    const QByteArray canonical = riff(kFmt16 + chunk("data", kData));
    const QByteArray fmt18 = riff(chunk("fmt ", fmtFields(1, 16000, 16) + le16(0)) + chunk("data", kData));
    // The extra-size field says 4: those 4 bytes are skipped, whatever the chunk length says.
    const QByteArray fmtExtra
        = riff(chunk("fmt ", fmtFields(1, 16000, 16) + le16(4) + "abcd", 18) + chunk("data", kData));
    const QByteArray listFirst = riff(chunk("LIST", "INFOxxxx") + kFmt16 + chunk("data", kData));
    const QByteArray listAfter = riff(kFmt16 + chunk("data", kData) + chunk("LIST", "INFOxxxx"));
    const QByteArray factBefore = riff(kFmt16 + chunk("fact", le32(500)) + chunk("data", kData));
    const QByteArray partialFrame = riff(kFmt16 + chunk("data", samples(1001)));
    const QByteArray longerThanFile = riff(kFmt16 + chunk("data", kData, 100000));
    const QByteArray alignZero
        = riff(chunk("fmt ", fmtFields(1, 16000, 16, 0xFFFF).replace(12, 2, le16(0))) + chunk("data", kData));
    const QByteArray noData = riff(kFmt16 + chunk("LIST", "INFOxxxx"));
    const QByteArray stereo = riff(chunk("fmt ", fmtFields(2, 8000, 16)) + chunk("data", samples(1002)));
    return {
        { "canonical", canonical, true, 500, 44 },
        { "fmt of 18 with extra size 0", fmt18, true, 500, 46 },
        { "extra bytes skipped by their own count", fmtExtra, true, 500, 50 },
        { "LIST first is rejected", listFirst, false, 0, 0 },
        { "LIST after data loads", listAfter, true, 500, 44 },
        { "fact before data", factBefore, true, 500, 56 },
        { "partial frame dropped", partialFrame, true, 500, 44 },
        { "data longer than the file", longerThanFile, true, 500, 44 },
        { "block alignment 0", alignZero, false, 0, 0 },
        { "no data chunk", noData, false, 0, 0 },
        { "stereo frames of 4 bytes", stereo, true, 250, 44 },
        { "not RIFF", "RIFX" + canonical.mid(4), false, 0, 0 },
        { "empty", QByteArray(), false, 0, 0 },
        { "cut inside the format", canonical.left(30), false, 0, 0 },
    };
}

} // namespace

TEST(WaveFile, LoadFollowsTheReadingRules)
{
    for (const LoadCase& c : loadCases()) {
        SCOPED_TRACE(c.name);
        CWave wave;
        // A sound held before: a rejected file must leave it as it was.
        QByteArray before = riff(kFmt16 + chunk("data", samples(10)));
        QBuffer beforeBuffer(&before);
        beforeBuffer.open(QIODevice::ReadOnly);
        ASSERT_TRUE(wave.Load(beforeBuffer));

        QByteArray bytes = c.file;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QString error;
        const auto read = wave.Load(buffer, &error);
        if (!c.loads) {
            EXPECT_FALSE(read);
            EXPECT_FALSE(error.isEmpty());
            EXPECT_EQ(wave.GetNumSamples(), 5u);
            EXPECT_EQ(QByteArray(wave.GetBuffer(), 10), before.mid(44));
            continue;
        }
        ASSERT_TRUE(read) << qPrintable(error);
        const std::uint32_t frameBytes = c.frames * std::uint32_t(wave.GetFormat().blockAlign);
        EXPECT_EQ(wave.GetNumSamples(), c.frames);
        EXPECT_EQ(std::uint32_t(wave.GetSampleSize()), wave.GetFormat().blockAlign);
        EXPECT_EQ(*read, frameBytes);
        EXPECT_EQ(wave.GetFormat().extraSize, 0);
        EXPECT_EQ(QByteArray(wave.GetBuffer(), int(frameBytes)), bytes.mid(c.firstDataByte, int(frameBytes)));
    }
}

TEST(WaveFile, SaveWritesTheCanonicalFormWhateverWasRead)
{
    QByteArray source = riff(chunk("fmt ", fmtFields(2, 22050, 16) + le16(0)) + chunk("fact", le32(3))
        + chunk("data", samples(13)) + chunk("LIST", "INFOxxxx"));
    QBuffer in(&source);
    in.open(QIODevice::ReadOnly);
    CWave wave;
    ASSERT_TRUE(wave.Load(in));

    QByteArray saved;
    QBuffer out(&saved);
    out.open(QIODevice::WriteOnly);
    ASSERT_TRUE(wave.Save(out));
    const QByteArray expected = riff(chunk("fmt ", fmtFields(2, 22050, 16)) + chunk("data", samples(12)));
    EXPECT_EQ(saved, expected);
    EXPECT_EQ(saved.size(), CWave::kCanonicalHeaderBytes + 12);

    // A copy is a sound of its own.
    CWave copy;
    copy = wave;
    copy = copy;
    EXPECT_EQ(QByteArray(copy.GetBuffer(), 12), samples(12));
    EXPECT_NE(copy.GetBuffer(), wave.GetBuffer());
}

TEST(WaveFile, LoadByPathNamesTheFileInItsError)
{
    QTemporaryDir dir;
    QString error;
    CWave wave;
    EXPECT_FALSE(wave.Load(dir.filePath("absent.wav"), &error));
    EXPECT_TRUE(error.contains("absent.wav"));

    QFile bad(dir.filePath("bad.wav"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write(riff(chunk("LIST", "abcd") + kFmt16 + chunk("data", kData)));
    bad.close();
    EXPECT_FALSE(wave.Load(bad.fileName(), &error));
    EXPECT_TRUE(error.contains("bad.wav")) << qPrintable(error);
    EXPECT_TRUE(error.contains("format chunk")) << qPrintable(error);
}

TEST(WaveFile, SetBufferNeverResizesAnExistingArray)
{
    CWaveBuffer buffer;
    const QByteArray six = samples(6);
    buffer.SetBuffer(six.constData(), 3, 2);
    EXPECT_EQ(buffer.GetNumSamples(), 3u);
    EXPECT_EQ(QByteArray(buffer.GetBuffer(), 6), six);
    const QByteArray ten = samples(10).mid(3);
    buffer.SetBuffer(ten.constData(), 1, 2); // one frame copied, the rest zeroed
    EXPECT_EQ(buffer.GetNumSamples(), 3u);
    EXPECT_EQ(QByteArray(buffer.GetBuffer(), 6), ten.left(2) + QByteArray(4, 0));
}

// Random damage to valid files: the reader answers, never crashes, never reads past
// what it allocated (run under the sanitizer build for the full check).
TEST(WaveFile, DamagedFilesNeverCrashTheReader)
{
    // NOLINTNEXTLINE(bugprone-random-generator-seed): the same cases on every run
    std::mt19937 random(20261215);
    const std::vector<LoadCase> seeds = loadCases();
    int loaded = 0;
    for (int round = 0; round < 4000; ++round) {
        QByteArray bytes = seeds[random() % seeds.size()].file;
        const int edits = 1 + int(random() % 6);
        for (int e = 0; e < edits && !bytes.isEmpty(); ++e) {
            const int at = int(random() % std::uint32_t(bytes.size()));
            switch (random() % 4) {
            case 0:
                bytes[at] = char(random());
                break;
            case 1:
                bytes.truncate(at);
                break;
            case 2:
                bytes.insert(at, QByteArray(int(random() % 9), char(random())));
                break;
            default:
                // Lengths are where the damage hurts: put a large one somewhere.
                bytes.replace(at, 4, le32(std::uint32_t(random())));
                break;
            }
        }
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        CWave wave;
        if (const auto read = wave.Load(buffer)) {
            ++loaded;
            ASSERT_LE(std::uint64_t(*read), wave.byteSize());
            ASSERT_LE(wave.byteSize(), std::uint64_t(bytes.size()));
        }
    }
    EXPECT_GT(loaded, 0);
}
