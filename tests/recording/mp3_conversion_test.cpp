/*
 * Runs ConvertWaveToMp3 on wave files made up in a temporary folder and checks what it leaves
 * behind: the result code, the MP3 bytes, the notices sent, the text on standard output and the
 * event log. The fixture points the log into that folder and gathers the notices. Successful
 * conversions are decoded again or walked through frame by frame. The failure tests run tables of
 * cases, most with parameters of their own instead of the fixture's convert(), so that each case
 * starts with an empty list of notices.
 */
#include "recorder/recording/Mp3Conversion.h"

#include "recorder/common/EventLog.h"
#include "recording/mp3_test_support.h"

#include <QObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <lame/lame.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

using namespace mp3test;

namespace {

// An arbitrary number the conversion must hand back in its Done notice, so a receiver can tell
// which recording is finished.
constexpr std::int32_t kRecordNumber = 4711;
// Without an information frame the decoder also plays the encoder's delay in front
// and its padding behind: one frame of flush plus the fill-up to a whole frame.
constexpr long kEncoderDelaySamples = 576;
// An MPEG-2 Layer III frame holds 576 samples, 36 ms at 16000 Hz.
constexpr long kFrameSamples = 576;

class Mp3ConversionTest : public ::testing::Test {
public:
    // Public because the case functions further down get the fixture as a plain reference and call
    // this from outside the class.
    std::string path(const std::string& name) const { return m_dir.path().toStdString() + "/" + name; }

protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        SetLogPath(QString::fromStdString(path("recsys.log")));
    }
    // The log path is set for the whole process, so it is let go before the temporary folder
    // disappears with the fixture.
    void TearDown() override { SetLogPath(QString()); }

    // Converts in the calling thread and returns when all is done, so a test can look at the files
    // and notices right after it. The owner passed in here comes back in each notice; tests that
    // build their own parameters leave it out and expect a null owner.
    int convert(const std::string& wavePath, const std::string& mp3Path,
        const Mp3EncoderSettings& settings = Mp3EncoderSettings())
    {
        Mp3ConversionParams params;
        params.wavePath = wavePath;
        params.mp3Path = mp3Path;
        params.settings = settings;
        params.notify = m_notes.notifier();
        params.owner = &m_owner;
        params.nID = kRecordNumber;
        return ConvertWaveToMp3(params);
    }

    std::string log() const { return readFile(path("recsys.log")); }

    QTemporaryDir m_dir;
    QObject m_owner;
    NotificationRecorder m_notes;
};

TEST_F(Mp3ConversionTest, EncodesConstantRateMonoMpeg2LayerIIIOfTheInputsLength)
{
    // 112123 samples, deliberately no whole number of frames, so the fill-up at the end is tested
    // too.
    const auto samples = speechLike(16000 * 7 + 123);
    ASSERT_TRUE(writeFile(path("call.wav"), stationWaveBytes(samples)));

    ASSERT_EQ(convert(path("call.wav"), path("call.mp3")), kMp3Success);

    const Decoded decoded = decodeMp3(path("call.mp3"));
    ASSERT_TRUE(decoded.opened);
    EXPECT_EQ(decoded.rate, 16000);
    EXPECT_EQ(decoded.channels, 1);
    // 16000 Hz is a rate of MPEG-2, not of MPEG-1, which begins at 32000.
    EXPECT_EQ(decoded.info.version, MPG123_2_0);
    EXPECT_EQ(decoded.info.layer, 3);
    EXPECT_EQ(decoded.info.mode, MPG123_M_MONO);
    EXPECT_EQ(decoded.info.vbr, MPG123_CBR);
    EXPECT_EQ(decoded.info.bitrate, 16);

    // No information frame at 16 kbit/s, so the decoder keeps the encoder's delay.
    const long input = static_cast<long>(samples.size());
    // The length found by scanning the frames must agree with what decoding really yields.
    EXPECT_EQ(decoded.scannedLength, static_cast<off_t>(decoded.samples.size()));
    const long extra = static_cast<long>(decoded.samples.size()) - input;
    // The window from 1152 to 1727 extra samples is one frame wide, so one whole number of frames
    // fits. The input plus 1152 is 113275 samples, which fills up to 197 frames or 113472 samples:
    // 1349 extra.
    EXPECT_GE(extra, kEncoderDelaySamples + kFrameSamples);
    EXPECT_LT(extra, kEncoderDelaySamples + 2 * kFrameSamples);
    // The sound itself came through, not silence or noise from a misread header.
    EXPECT_NEAR(rms(decoded.samples), rms(samples), 0.2 * rms(samples));
}

TEST_F(Mp3ConversionTest, FileIsTheId3v2TagFollowedByAudioFramesToTheLastByte)
{
    ASSERT_TRUE(writeFile(path("call.wav"), stationWaveBytes(speechLike(std::size_t { 16000 } * 3))));
    ASSERT_EQ(convert(path("call.wav"), path("call.mp3")), kMp3Success);

    const std::string bytes = readFile(path("call.mp3"));
    ASSERT_EQ(bytes.compare(0, 3, "ID3"), 0);
    const std::size_t tag = id3v2Size(bytes);
    // The tag's own header takes ten bytes, so a larger size means that it has content.
    ASSERT_GT(tag, 10u);

    std::size_t at = tag;
    int frames = 0;
    // Jumps from header to header by the length each frame states. Stray bytes between frames, or
    // a second tag behind them, would leave the walk at a place without a valid header.
    while (at < bytes.size()) {
        const FrameHeader header = parseFrameHeader(bytes, at);
        ASSERT_TRUE(header.valid) << "no frame header at byte " << at;
        EXPECT_TRUE(header.mpeg2);
        EXPECT_EQ(header.bitrateKbps, 16);
        EXPECT_EQ(header.sampleRate, 16000);
        EXPECT_TRUE(header.mono);
        at += header.length;
        ++frames;
    }
    // A frame cut short would carry the position past the end of the file.
    EXPECT_EQ(at, bytes.size()) << "the last frame is cut short";
    // Three seconds are 48000 samples, 83 full frames and a part; the encoder's delay may add
    // more.
    EXPECT_GE(frames, 3 * 16000 / 576);
    ASSERT_GE(bytes.size(), 128u);
    // An ID3 version 1 tag would be the last 128 bytes and begin with TAG. The size check above
    // keeps the subtraction from wrapping around.
    EXPECT_NE(bytes.compare(bytes.size() - 128, 3, "TAG"), 0) << "an ID3 version 1 tag was appended";
}

TEST_F(Mp3ConversionTest, ReportsStartProgressPerBlockAndDoneWithTheRecordNumber)
{
    // Three full blocks of 8192 samples and a part block.
    const std::size_t sampleCount = 3 * 8192 + 1000;
    ASSERT_TRUE(writeFile(path("call.wav"), stationWaveBytes(speechLike(sampleCount))));

    ASSERT_EQ(convert(path("call.wav"), path("call.mp3")), kMp3Success);

    // 25576 samples of two bytes are 51152 bytes, and a block is 16384. Rounded down, the three
    // full blocks give 32, 64 and 96 percent, and the part block gives 100.
    const long total = static_cast<long>(sampleCount * 2);
    const auto percent = [&](long bytes) { return static_cast<int>(bytes * 100 / total); };
    const std::vector<Notification> expected = {
        { Mp3Notification::Start, 0, &m_owner },
        { Mp3Notification::Progress, percent(16384), &m_owner },
        { Mp3Notification::Progress, percent(2L * 16384), &m_owner },
        { Mp3Notification::Progress, percent(3L * 16384), &m_owner },
        { Mp3Notification::Progress, 100, &m_owner },
        { Mp3Notification::Progress, 100, &m_owner }, // the flush pass
        { Mp3Notification::Done, kRecordNumber, &m_owner },
    };
    // Compares the whole list, so order, number and owner of the notices all count. A further
    // notice or a missing flush pass fails as much as a wrong percentage.
    EXPECT_EQ(m_notes.seen(), expected);
}

TEST_F(Mp3ConversionTest, InformationFrameIsWrittenBackRightAfterTheTag)
{
    // From 40 kbit/s on the encoder gives an information frame; with it the decoder
    // knows the exact length, which proves the frame landed at the reserved place.
    Mp3EncoderSettings settings;
    settings.constantBitRate = 64;
    const auto samples = speechLike(16000 * 4 + 77);
    ASSERT_TRUE(writeFile(path("call.wav"), stationWaveBytes(samples)));

    ASSERT_EQ(convert(path("call.wav"), path("call.mp3"), settings), kMp3Success);

    const std::string bytes = readFile(path("call.mp3"));
    const std::size_t tag = id3v2Size(bytes);
    const FrameHeader first = parseFrameHeader(bytes, tag);
    ASSERT_TRUE(first.valid);
    // Cut to the length of the first frame, so the marker can't be found by chance in later audio.
    const std::string firstFrame = bytes.substr(tag, first.length);
    // LAME marks the frame with Info at a constant bit rate and with Xing at a variable one.
    EXPECT_TRUE(firstFrame.find("Info") != std::string::npos || firstFrame.find("Xing") != std::string::npos);

    const Decoded decoded = decodeMp3(path("call.mp3"));
    ASSERT_TRUE(decoded.opened);
    EXPECT_EQ(decoded.scannedLength, static_cast<off_t>(samples.size()));
    // 64077 samples exactly: the decoder has cut off the delay and the padding, which it can do
    // only with the figures from the frame.
    EXPECT_EQ(decoded.samples.size(), samples.size());
}

TEST_F(Mp3ConversionTest, RecordingFolderWithNonAsciiName)
{
    // Names reach the conversion as UTF-8 bytes and must get to the file system unchanged, letters
    // outside Latin-1 included.
    const std::string folder = path("Aufnahmen äöü 録音");
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    const std::string wave = folder + "/20240101_120000.wav";
    const std::string mp3 = folder + "/20240101_120000.mp3";
    ASSERT_TRUE(writeFile(wave, stationWaveBytes(speechLike(16000))));

    ASSERT_EQ(convert(wave, mp3), kMp3Success);

    EXPECT_TRUE(decodeMp3(mp3).opened);
    EXPECT_EQ(m_notes.count(Mp3Notification::Done, kRecordNumber), 1);
    // speechLike gives the same samples for the same count, so the wave file can be built again
    // for the comparison.
    EXPECT_EQ(readFile(wave), stationWaveBytes(speechLike(16000))) << "the wave file was changed";
}

TEST_F(Mp3ConversionTest, HeaderOnlyWaveGivesAnEmptyButValidMp3)
{
    ASSERT_TRUE(writeFile(path("call.wav"), stationWaveBytes({})));

    ASSERT_EQ(convert(path("call.wav"), path("call.mp3")), kMp3Success);

    const auto seen = m_notes.seen();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), (Notification { Mp3Notification::Done, kRecordNumber, &m_owner }));
    // With no audio there is no block to report and a total of 0 to divide by. A single notice of
    // 100 percent remains, where a file with audio gives one for its last block and one for the
    // flush pass.
    EXPECT_EQ(m_notes.count(Mp3Notification::Progress, 100), 1);
    EXPECT_EQ(readFile(path("call.mp3")).compare(0, 3, "ID3"), 0);
}

TEST_F(Mp3ConversionTest, TextsAndPictureOfTheSettingsGoIntoTheVersion2Tag)
{
    // The eight bytes of the PNG signature with filler behind them: enough to be taken for a
    // picture, though no viewer could show it.
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(64, 'p');
    ASSERT_TRUE(writeFile(path("cover.png"), png));
    ASSERT_TRUE(writeFile(path("call.wav"), stationWaveBytes(speechLike(8000))));
    Mp3EncoderSettings settings;
    settings.title = "Call 17";
    settings.artist = "Front desk";
    settings.year = "2024";
    settings.albumArtFile = path("cover.png");

    ASSERT_EQ(convert(path("call.wav"), path("call.mp3"), settings), kMp3Success);

    const std::string bytes = readFile(path("call.mp3"));
    // The search is limited to the tag, so a text found in the audio can't pass for one in the
    // tag.
    const std::string tag = bytes.substr(0, id3v2Size(bytes));
    // The four-letter names are ID3 version 2 frames: TIT2 is the title, TPE1 the artist and APIC
    // the attached picture.
    for (const char* part : { "TIT2", "Call 17", "TPE1", "Front desk", "APIC" })
        EXPECT_NE(tag.find(part), std::string::npos) << part;
    // The picture must be in the tag byte for byte, its line ends and control bytes included.
    EXPECT_NE(tag.find(png), std::string::npos);
    EXPECT_TRUE(parseFrameHeader(bytes, tag.size()).valid);
}

TEST_F(Mp3ConversionTest, UnusablePictureIsLeftOutWithAWarning)
{
    ASSERT_TRUE(writeFile(path("call.wav"), stationWaveBytes(speechLike(8000))));
    ASSERT_TRUE(writeFile(path("notes.txt"), "not a picture"));
    // A picture that is missing and a file that is no picture are treated alike: the warning is
    // all that is printed, and the conversion still succeeds. Both rounds write to the same MP3
    // path, so the second replaces the first one's file.
    for (const std::string& art : { path("missing.png"), path("notes.txt") }) {
        SCOPED_TRACE(art);
        Mp3EncoderSettings settings;
        settings.albumArtFile = art;

        testing::internal::CaptureStdout();
        EXPECT_EQ(convert(path("call.wav"), path("call.mp3"), settings), kMp3Success);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "WARNING: album art '" + art + "' can't be used.\n");
        const std::string bytes = readFile(path("call.mp3"));
        EXPECT_EQ(bytes.substr(0, id3v2Size(bytes)).find("APIC"), std::string::npos);
    }
}

// Every failure: its result, the 1028 value, the exact text on standard output and in
// the event log, and no completion notice.
struct FailureCase {
    const char* name;
    int result;
    // Prepares the files, returns {wave path, MP3 path}; empty wave path skips the case.
    std::function<std::pair<std::string, std::string>(const Mp3ConversionTest&)> prepare;
    const char* text; // %s is the wave path for read texts, the MP3 path for write texts
    // Chooses which of the two paths is put into the text: true for the wave file, false for the
    // MP3.
    bool textNamesWave;
};

TEST_F(Mp3ConversionTest, FileProblemsAreReportedAndNothingIsClaimedDone)
{
    const std::string wave = stationWaveBytes(speechLike(std::size_t { 16000 } * 2));
    const auto withWave = [&](const std::string& wavePath) { return writeFile(wavePath, wave); };

    // Each case uses file names of its own, because the folder and the log are shared by all of
    // them and what one case leaves must not satisfy the next.
    const FailureCase cases[] = {
        { "wave file vanished", kMp3FileError,
            [](const Mp3ConversionTest& t) {
                return std::pair { t.path("gone.wav"), t.path("gone.mp3") };
            },
            "FATAL ERROR: file '%s' can't be open for read. Aborting!\n", true },
        { "MP3 folder missing", kMp3FileError,
            [&](const Mp3ConversionTest& t) {
                withWave(t.path("a.wav"));
                return std::pair { t.path("a.wav"), t.path("no such folder/a.mp3") };
            },
            "FATAL ERROR: file '%s' can't be open for write. Aborting!\n", false },
        { "MP3 folder is a file", kMp3FileError,
            [&](const Mp3ConversionTest& t) {
                withWave(t.path("b.wav"));
                writeFile(t.path("plain"), "x");
                return std::pair { t.path("b.wav"), t.path("plain/b.mp3") };
            },
            "FATAL ERROR: file '%s' can't be open for write. Aborting!\n", false },
        { "MP3 folder read-only", kMp3FileError,
            [&](const Mp3ConversionTest& t) {
                withWave(t.path("c.wav"));
                const std::string folder = t.path("locked");
                std::filesystem::create_directory(folder);
                // Read and enter, but not write: the folder is found, yet no file can be created
                // in it.
                chmod(folder.c_str(), 0555);
                // Root writes anyway: then this case says nothing.
                if (access(folder.c_str(), W_OK) == 0)
                    return std::pair { std::string(), std::string() };
                return std::pair { t.path("c.wav"), folder + "/c.mp3" };
            },
            "FATAL ERROR: file '%s' can't be open for write. Aborting!\n", false },
        { "MP3 path is the wave file", kMp3FileError,
            [&](const Mp3ConversionTest& t) {
                withWave(t.path("d.wav"));
                // The same file under another spelling, which a plain comparison of the two paths
                // would miss. Opening it for writing would empty the recording before it is read,
                // so the refusal has to come first.
                return std::pair { t.path("d.wav"), t.path("./d.wav") };
            },
            "FATAL ERROR: file '%s' can't be open for write. Aborting!\n", false },
        { "empty wave file", kMp3FileError,
            [](const Mp3ConversionTest& t) {
                writeFile(t.path("e.wav"), "");
                return std::pair { t.path("e.wav"), t.path("e.mp3") };
            },
            "FATAL ERROR: file '%s' is too short for a wave file. Aborting!\n", true },
        { "wave file one byte short of a header", kMp3FileError,
            [](const Mp3ConversionTest& t) {
                // The header takes 46 bytes, so 45 are the longest file that is still too short.
                writeFile(t.path("f.wav"), stationWaveBytes({}).substr(0, 45));
                return std::pair { t.path("f.wav"), t.path("f.mp3") };
            },
            "FATAL ERROR: file '%s' is too short for a wave file. Aborting!\n", true },
        { "wave path is a folder", kMp3FileError,
            [](const Mp3ConversionTest& t) {
                // Linux lets a folder be opened for reading and fails at the first read, hence a
                // different text from that of a vanished file.
                std::filesystem::create_directory(t.path("g.wav"));
                return std::pair { t.path("g.wav"), t.path("g.mp3") };
            },
            "FATAL ERROR: file '%s' can't be read. Aborting!\n", true },
        { "disk full", kMp3FileError,
            [&](const Mp3ConversionTest& t) {
                withWave(t.path("h.wav"));
                // This device can be opened but refuses written data with the error of a full
                // disk, so the failure comes after the file was opened.
                return std::pair { t.path("h.wav"), std::string("/dev/full") };
            },
            "FATAL ERROR: file '%s' can't be written. Aborting!\n", false },
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [wavePath, mp3Path] = c.prepare(*this);
        if (wavePath.empty())
            continue;
        NotificationRecorder notes;
        // Receives the error text for whoever started the conversion. It must be the same text as
        // on standard output, line end included.
        Mp3ConversionSlots textHolder;
        Mp3ConversionParams params;
        params.wavePath = wavePath;
        params.mp3Path = mp3Path;
        params.notify = notes.notifier();
        params.conversionSlots = &textHolder;
        params.nID = kRecordNumber;
        const std::string before = readFile(wavePath);

        testing::internal::CaptureStdout();
        const int result = ConvertWaveToMp3(params);
        const std::string printed = testing::internal::GetCapturedStdout();

        char expected[2048];
        std::snprintf(expected, sizeof expected, c.text, (c.textNamesWave ? wavePath : mp3Path).c_str());
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(printed, expected);
        EXPECT_EQ(textHolder.errorText(), expected);
        std::string logLine = expected;
        // The log ends its lines with a carriage return and a line feed. The text's own line feed
        // becomes the carriage return here, and the search below adds the line feed.
        logLine.back() = '\r';
        // The log grows from case to case, but each text holds a path no other case uses, so the
        // line found belongs to this one.
        EXPECT_NE(log().find(" : " + logLine + "\n"), std::string::npos) << log();
        const auto seen = notes.seen();
        ASSERT_FALSE(seen.empty());
        // Only the last notice is checked, since a conversion that fails while writing may already
        // have reported its start.
        EXPECT_EQ(seen.back(), (Notification { Mp3Notification::Failed, c.result, nullptr }));
        EXPECT_EQ(notes.count(Mp3Notification::Done, kRecordNumber), 0);
        EXPECT_EQ(readFile(wavePath), before) << "the wave file was changed";
    }
}

TEST_F(Mp3ConversionTest, VanishedWaveLeavesTheEmptyMp3Created)
{
    ASSERT_EQ(convert(path("gone.wav"), path("gone.mp3")), kMp3FileError);

    // The MP3 is opened before the wave file, so the failure leaves it behind with no bytes. The
    // single notice below shows that the start is not reported until the wave file could be
    // opened.
    EXPECT_TRUE(std::filesystem::exists(path("gone.mp3")));
    EXPECT_EQ(std::filesystem::file_size(path("gone.mp3")), 0u);
    EXPECT_EQ(m_notes.seen(), (std::vector<Notification> { { Mp3Notification::Failed, kMp3FileError, &m_owner } }));
}

TEST_F(Mp3ConversionTest, RejectedEncoderSettingsStopBeforeAnyFileIsTouched)
{
    struct Case {
        const char* name;
        // Changes one setting of an otherwise default set, so the refusal can come from nothing
        // else. Lambdas without captures convert to this plain function pointer.
        void (*spoil)(Mp3EncoderSettings&);
    };
    const Case cases[] = {
        { "input rate zero", [](Mp3EncoderSettings& s) { s.inputSampleRate = 0; } },
        { "output rate no MPEG rate", [](Mp3EncoderSettings& s) { s.outputSampleRate = 12345; } },
        { "stereo from a mono recording", [](Mp3EncoderSettings& s) { s.channelMode = 1; } },
    };
    ASSERT_TRUE(writeFile(path("call.wav"), stationWaveBytes(speechLike(8000))));
    const std::string text = "FATAL ERROR: parameters failed to initialize properly in lame. Aborting!\n";

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NotificationRecorder notes;
        Mp3ConversionParams params;
        params.wavePath = path("call.wav");
        params.mp3Path = path("call.mp3");
        c.spoil(params.settings);
        params.notify = notes.notifier();
        params.nID = kRecordNumber;

        testing::internal::CaptureStdout();
        EXPECT_EQ(ConvertWaveToMp3(params), kMp3ParameterError);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), text);
        EXPECT_EQ(
            notes.seen(), (std::vector<Notification> { { Mp3Notification::Failed, kMp3ParameterError, nullptr } }));
        // The settings are tested before the output is opened, so unlike with a vanished wave file
        // not even an empty MP3 is left.
        EXPECT_FALSE(std::filesystem::exists(path("call.mp3")));
    }
    EXPECT_NE(
        log().find("FATAL ERROR: parameters failed to initialize properly in lame. Aborting!\r\n"), std::string::npos);
}

TEST_F(Mp3ConversionTest, UnseekableOutputGetsTheWarningAndTheFrameAtItsEnd)
{
    // A pipe has no position to go back to; 64 kbit/s makes the encoder give a frame.
    const std::string fifo = path("out.mp3");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    // Opening a pipe waits for the other side, and a pipe holds only a limited amount of data.
    // Without a reader in a second thread the conversion would block at once.
    std::thread reader([&] { received = readFile(fifo); });
    Mp3EncoderSettings settings;
    settings.constantBitRate = 64;
    ASSERT_TRUE(writeFile(path("call.wav"), stationWaveBytes(speechLike(std::size_t { 16000 } * 2))));

    testing::internal::CaptureStdout();
    const int result = convert(path("call.wav"), fifo, settings);
    const std::string printed = testing::internal::GetCapturedStdout();
    // The reader ends when the conversion closes its side. Until it is joined, the received bytes
    // may not be looked at.
    reader.join();

    EXPECT_EQ(result, kMp3Success);
    EXPECT_EQ(printed, "WARNING: can't seek back to update LAME-tag frame!\n");
    EXPECT_NE(log().find(" : WARNING: can't seek back to update LAME-tag frame!\r\n"), std::string::npos);
    // The reserved frame stays blank in the stream; the filled one follows the last frame.
    const std::size_t tag = id3v2Size(received);
    // The blank frame still has a valid header, so a player can step over it and its length is
    // known here.
    const FrameHeader first = parseFrameHeader(received, tag);
    ASSERT_TRUE(first.valid);
    // Makes sure that more than the reserved frame arrived; otherwise the tail below would be that
    // same frame.
    ASSERT_GT(received.size(), tag + first.length);
    // The filled frame is as long as the one reserved for it, so that many bytes from the end are
    // where it must begin.
    const std::string tail = received.substr(received.size() - first.length);
    EXPECT_TRUE(parseFrameHeader(tail, 0).valid);
    EXPECT_TRUE(tail.find("Info") != std::string::npos || tail.find("Xing") != std::string::npos);
}

} // namespace
