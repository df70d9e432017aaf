/*
 * Plays a generated sound through the system media player and checks what reaches the audio sinks.
 * The fixture writes the same noise as a WAV and an MP3; the playing tests open one, record the
 * default sink, and look for a slice of the source in the recording by correlation. Monitors start
 * before play, so the beginning of the sound is recorded too. Waits pump the event loop, since end
 * notifications arrive as posted Qt events.
 */
#include "platform/MediaPlayer.h"

#include "support/EventLoop.h"
#include "support/SinkMonitor.h"
#include "support/TestSounds.h"
#include "support/VirtualBox.h"
#include "support/WaveBytes.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

using platform::MediaElement;
using testsupport::SinkMonitor;

namespace {

// The source and the monitors share this rate, so a sample index means the same time in both:
// 16000 samples are one second.
constexpr int kRate = 16000;

bool encodeMp3(const QString& wav, const QString& mp3)
{
    return QProcess::execute("lame", { "--quiet", "-b", "64", wav, mp3 }) == 0;
}

// Keeps the end notifications posted to it.
class Receiver : public QObject {
public:
    bool event(QEvent* event) override
    {
        if (event->type() != platform::kMediaNotifyEvent)
            return QObject::event(event);
        codes.push_back(static_cast<platform::MediaNotifyEvent*>(event)->code());
        return true;
    }
    std::vector<int> codes;
};

// The index of the first loud sample.
std::size_t firstLoud(const std::vector<std::int16_t>& s)
{
    for (std::size_t i = 0; i < s.size(); ++i)
        if (std::abs(int(s[i])) > 300)
            return i;
    // Silence gives the size, which is no valid index, so callers first wait until enough loud
    // samples have come.
    return s.size();
}

class MediaPlayerBox : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so a missing box or encoder
        // shows here and not as a wrong recording.
        ASSERT_TRUE(testsupport::vboxAvailable()) << "the virtual box is not running (tools/vbox start)";
        ASSERT_TRUE(m_dir.isValid());
        // 60 s at 16000 samples a second are 960000 samples; the length of 60000 ms and the
        // out-of-range position 60001 in the tests follow from it.
        m_sound = testsupport::bandLimitedNoise(std::size_t(kRate) * 60, 42);
        m_wav = m_dir.filePath("call.wav");
        m_mp3 = m_dir.filePath("call.mp3");
        ASSERT_TRUE(testsupport::writeWave(m_wav, m_sound, kRate, testsupport::WaveHeaderForm::Plain));
        ASSERT_TRUE(encodeMp3(m_wav, m_mp3));
        ASSERT_EQ(platform::systemMediaPlayer().openBaseDevice(), platform::kMediaOk);
    }

    std::unique_ptr<MediaElement> open(const QString& path)
    {
        // A failed open is recorded but does not stop the test, so each caller asserts the pointer
        // before using it.
        std::unique_ptr<MediaElement> element;
        EXPECT_EQ(platform::systemMediaPlayer().open(path, &element), platform::kMediaOk);
        return element;
    }

    QTemporaryDir m_dir;
    std::vector<std::int16_t> m_sound;
    QString m_wav;
    QString m_mp3;
};

} // namespace

TEST_F(MediaPlayerBox, RecordingsReachTheSpeakersAndNotTheLine)
{
    struct Case {
        const char* name;
        QString path;
        double minCorrelation;
    };
    const Case cases[] = { { "wav", m_wav, 0.9 }, { "mp3", m_mp3, 0.8 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SinkMonitor speakers(SinkMonitor::kDefaultSink, kRate, 1);
        SinkMonitor box(SinkMonitor::kBoxSink, kRate, 1);
        ASSERT_TRUE(speakers.start());
        ASSERT_TRUE(box.start());
        auto element = open(c.path);
        ASSERT_TRUE(element);
        EXPECT_NEAR(double(element->lengthMs()), 60000.0, c.path == m_wav ? 0.0 : 1.0);
        Receiver receiver;
        ASSERT_EQ(element->play(0, &receiver), platform::kMediaOk);
        // Waits for more than 24000 loud samples, at least 1.5 s of sound, so the slice that
        // starts at 1.0 s is already in the recording.
        ASSERT_TRUE(testsupport::pumpUntil(
            [&] { return testsupport::loudSamples(speakers.samples(), 300) > std::size_t(kRate * 1.5); },
            std::chrono::seconds(10)));
        const auto heard = speakers.samples();
        // An offset within 320 samples (20 ms) of 16000 after the first loud sample shows that
        // playback began at the start of the file and kept its speed.
        const testsupport::Match match = testsupport::bestMatch(heard, testsupport::slice(m_sound, 1.0, 0.125, kRate));
        EXPECT_GT(match.correlation, c.minCorrelation);
        // The match lies one second after the sound began.
        EXPECT_NEAR(double(match.offset) - double(firstLoud(heard)), kRate, kRate / 50.0);
        EXPECT_EQ(element->close(), platform::kMediaOk);
        EXPECT_EQ(testsupport::loudSamples(box.samples()), 0u) << "a recording reached the line";
        // The notification is posted, so it needs the event loop; pumping a while longer would
        // also show a second one.
        testsupport::pumpFor(std::chrono::milliseconds(200));
        EXPECT_EQ(receiver.codes, std::vector<int> { platform::MCI_NOTIFY_ABORTED });
    }
}

TEST_F(MediaPlayerBox, PauseStopsTheFlowAndResumeContinuesIt)
{
    SinkMonitor speakers(SinkMonitor::kDefaultSink, kRate, 1);
    ASSERT_TRUE(speakers.start());
    auto element = open(m_wav);
    ASSERT_TRUE(element);
    ASSERT_EQ(element->play(0, nullptr), platform::kMediaOk);
    ASSERT_TRUE(testsupport::pumpUntil(
        [&] { return testsupport::loudSamples(speakers.samples(), 300) > kRate / 2; }, std::chrono::seconds(10)));
    ASSERT_EQ(element->pause(), platform::kMediaOk);
    // Sound already on its way can still arrive after pause() returns, so the reference count is
    // taken only after 100 ms of silence.
    const std::optional<std::size_t> heardAtPause = speakers.waitForSilence(std::chrono::milliseconds(100), 300);
    ASSERT_TRUE(heardAtPause) << "the sound did not stop at the pause";
    const std::size_t paused = testsupport::loudSamples(speakers.samples(), 300);
    ASSERT_TRUE(speakers.waitForMore(*heardAtPause, std::chrono::milliseconds(700)));
    EXPECT_EQ(testsupport::loudSamples(speakers.samples(), 300), paused) << "sound kept flowing while paused";
    ASSERT_EQ(element->resume(), platform::kMediaOk);
    EXPECT_TRUE(
        testsupport::pumpUntil([&] { return testsupport::loudSamples(speakers.samples(), 300) > paused + kRate / 2; },
            std::chrono::seconds(5)));
    // It continues where it stood: the next second of the file follows.
    const auto heard = speakers.samples();
    // Counting only loud samples puts this at or before the time really played. With 12000 of them
    // it is 0.75, and the wait after the resume asks for over 8000 more, so over 1.25 s have been
    // heard and the slice from 0.95 s must be there.
    const double at = double(paused) / kRate;
    EXPECT_GT(testsupport::bestMatch(heard, testsupport::slice(m_sound, at + 0.2, 0.1, kRate)).correlation, 0.9);
    element->close();
}

TEST_F(MediaPlayerBox, ASeekPlaysFromThereToTheEndAndNotifiesTheEnd)
{
    struct Case {
        const char* name;
        QString path;
    };
    const Case cases[] = { { "wav", m_wav }, { "mp3", m_mp3 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SinkMonitor speakers(SinkMonitor::kDefaultSink, kRate, 1);
        ASSERT_TRUE(speakers.start());
        auto element = open(c.path);
        ASSERT_TRUE(element);
        Receiver receiver;
        // Second 30 first: the first thing heard is the file's second 30.
        ASSERT_EQ(element->play(30000, &receiver), platform::kMediaOk);
        ASSERT_TRUE(testsupport::pumpUntil(
            [&] { return testsupport::loudSamples(speakers.samples(), 300) > kRate / 2; }, std::chrono::seconds(10)));
        auto heard = speakers.samples();
        // The slice starts 0.1 s after the seek target, so it should lie 1600 samples after the
        // first loud one, give or take 320.
        auto match = testsupport::bestMatch(heard, testsupport::slice(m_sound, 30.1, 0.1, kRate));
        EXPECT_GT(match.correlation, 0.8);
        EXPECT_NEAR(double(match.offset) - double(firstLoud(heard)), kRate / 10.0, kRate / 50.0);

        // Then the last two seconds: they play to the end and the end is notified.
        ASSERT_EQ(element->play(58000, &receiver), platform::kMediaOk);
        // Starting the second play ends the first with the aborted code; reaching the end of the
        // file adds the successful one.
        ASSERT_TRUE(testsupport::pumpUntil([&] { return receiver.codes.size() == 2; }, std::chrono::seconds(10)));
        EXPECT_EQ(receiver.codes, (std::vector<int> { platform::MCI_NOTIFY_ABORTED, platform::MCI_NOTIFY_SUCCESSFUL }));
        heard = speakers.samples();
        EXPECT_GT(testsupport::bestMatch(heard, testsupport::slice(m_sound, 59.8, 0.1, kRate)).correlation, 0.8)
            << "the end was not heard";
        EXPECT_EQ(element->close(), platform::kMediaOk);
        EXPECT_EQ(receiver.codes.size(), 2u) << "a close after the end notifies nothing more";
    }
}

TEST_F(MediaPlayerBox, BadFilesFailCleanly)
{
    std::unique_ptr<MediaElement> element;
    auto& player = platform::systemMediaPlayer();
    EXPECT_EQ(player.open(m_dir.filePath("gone.wav"), &element), platform::kMediaFileNotFound);
    QFile text(m_dir.filePath("notes.mp3"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("these are not the sounds you are looking for");
    text.close();
    EXPECT_EQ(player.open(text.fileName(), &element), platform::kMediaInvalidFile);
    // A WAV still being written: only its header so far.
    QFile partial(m_dir.filePath("partial.wav"));
    ASSERT_TRUE(partial.open(QIODevice::WriteOnly));
    // The explicit length of 20 keeps the zero bytes: without it the string would end after RIFF.
    // The header announces a 16-byte format block and stops before it.
    partial.write(QByteArray("RIFF\0\0\0\0WAVEfmt \x10\0\0\0", 20));
    partial.close();
    EXPECT_EQ(player.open(partial.fileName(), &element), platform::kMediaInvalidFile);
    EXPECT_FALSE(element);
    for (std::uint32_t code : { platform::kMediaFileNotFound, platform::kMediaInvalidFile, platform::kMediaNoServer })
        EXPECT_FALSE(platform::mediaErrorText(code).isEmpty());
    EXPECT_TRUE(platform::mediaErrorText(12345).isEmpty());

    element = open(m_wav);
    ASSERT_TRUE(element);
    EXPECT_EQ(element->play(60001, nullptr), platform::kMediaOutOfRange);
}
