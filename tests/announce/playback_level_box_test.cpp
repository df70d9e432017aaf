#include "recorder/announce/CWaveMCI.h"
#include "recorder/announce/NoticePlayer.h"

#include "recorder/common/EventLog.h"
#include "support/Announcements.h"
#include "support/FakeWaveInput.h"
#include "support/MessageBoxRecorder.h"
#include "support/SinkMonitor.h"
#include "support/VirtualBox.h"
#include "support/WaveBytes.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using testsupport::SinkMonitor;
using testsupport::waitUntil;

namespace {

constexpr int kRate = 16000;

double rms(const std::vector<std::int16_t>& s, std::size_t from, std::size_t count)
{
    double sum = 0;
    for (std::size_t i = from; i < from + count && i < s.size(); ++i)
        sum += double(s[i]) * s[i];
    return std::sqrt(sum / double(count));
}

// The loudest stretch of the given length: where the sound stood at its steady level.
double steadyLevel(const std::vector<std::int16_t>& s, std::size_t length)
{
    double best = 0;
    for (std::size_t from = 0; from + length <= s.size(); from += length / 4)
        best = std::max(best, rms(s, from, length));
    return best;
}

double decibels(double level, double reference)
{
    return 20 * std::log10(level / reference);
}

} // namespace

// The server remembers stream volumes as a desktop's does: the announcement's volume, set on
// its stream, must not become the volume of the recording played next.
TEST(PlaybackLevelBox, ARecordingPlaysAtItsOwnLevelAfterAnAnnouncementAtVolumeOne)
{
    ASSERT_TRUE(testsupport::vboxAvailable()) << "the virtual box is not running (tools/vbox start)";
    testsupport::ScopedMessageBoxRecorder boxes;
    QTemporaryDir dir;
    ASSERT_NO_FATAL_FAILURE(testsupport::copyAnnouncements(dir.path()));
    SetLogPath(dir.filePath("recsys.log"));
    SinkMonitor line { SinkMonitor::kBoxSink, kRate, 1 };
    // Both channels, one of them measured: a mix down to one channel would change the level.
    SinkMonitor speakers { SinkMonitor::kDefaultSink, kRate, 2 };
    ASSERT_TRUE(line.start());
    ASSERT_TRUE(speakers.start());

    {
        NoticePlayer notices { platform::systemWaveOutput(), dir.path() };
        notices.checkDefaultFile();
        notices.applyStoredSettings(1, 1); // the quietest notice volume
        notices.LoadNoticeList();
        ASSERT_TRUE(notices.InitNotice());
        notices.playDefaultNotice();
        ASSERT_TRUE(waitUntil([&] { return !notices.isPlaying(); }));
        const std::vector<std::int16_t> announcement = testsupport::waveSamples(dir.filePath("auto_notice.wav"));
        const std::size_t window = kRate / 2;
        ASSERT_TRUE(waitUntil([&] { return testsupport::loudSamples(line.samples()) > announcement.size() / 4; }));
        // Volume 1 is a sixth of full scale: the line heard it so (a sanity check of the setting).
        const double onLine = decibels(steadyLevel(line.samples(), window), steadyLevel(announcement, window));
        EXPECT_NEAR(onLine, 20 * std::log10(0x2AAA / 65535.0), 1.5);
    }

    // A steady tone at a sixth of full scale, a few seconds long.
    std::vector<std::int16_t> tone(std::size_t(kRate) * 3);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = std::int16_t(5000 * std::sin(2 * M_PI * 440.0 * double(i) / kRate));
    const QString file = dir.filePath("call.wav");
    ASSERT_TRUE(testsupport::writeWave(file, tone, kRate, testsupport::WaveHeaderForm::Plain));
    const std::size_t before = speakers.samples().size();
    QObject receiver;
    CWaveMCI player;
    ASSERT_EQ(player.OpenBaseDevice(), platform::kMediaOk);
    ASSERT_EQ(player.Play(&receiver, file, 0), platform::kMediaOk);
    ASSERT_TRUE(waitUntil([&] { return testsupport::loudSamples(speakers.samples()) > tone.size() * 3 / 2; }));
    player.Close();

    const std::vector<std::int16_t> both = speakers.samples();
    std::vector<std::int16_t> heard;
    for (std::size_t i = before - before % 2; i < both.size(); i += 2)
        heard.push_back(both[i]);
    const double level = decibels(steadyLevel(heard, kRate / 2), steadyLevel(tone, kRate / 2));
    EXPECT_NEAR(level, 0.0, 0.5) << "the recording reached the speakers at " << level << " dB of its own level";
    EXPECT_TRUE(boxes->texts().isEmpty());
    SetLogPath(QString());
}
