/*
 * Plays announcements through the system's wave output into the virtual box and compares what two
 * sink monitors capture with the samples of the file. The fixture copies the announcements to a
 * temporary folder, starts both monitors and then brings the player up, so that capture is running
 * before the first sound. Playback runs in real time, so the tests poll with waitUntil instead of
 * checking once.
 */
#include "recorder/announce/NoticePlayer.h"

#include "recorder/common/EventLog.h"
#include "support/Announcements.h"
#include "support/FakeWaveInput.h"
#include "support/MessageBoxRecorder.h"
#include "support/SinkMonitor.h"
#include "support/VirtualBox.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

using testsupport::SinkMonitor;
using testsupport::waitUntil;

namespace {

// Looks for the sound as one unbroken run with exact sample values. Silence or other sound around
// it does not matter, but one dropped or altered sample inside it fails the match.
bool contains(const std::vector<std::int16_t>& heard, const std::vector<std::int16_t>& sound)
{
    return std::search(heard.begin(), heard.end(), sound.begin(), sound.end()) != heard.end();
}

// The station's own announcements, in a folder of the test's.
class NoticePlayerBox : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(testsupport::vboxAvailable()) << "the virtual box is not running (tools/vbox start)";
        // A fatal failure inside a helper returns only from that helper; this wrapper makes it end
        // the set-up too.
        ASSERT_NO_FATAL_FAILURE(testsupport::copyAnnouncements(m_dir.path()));
        SetLogPath(file("recsys.log"));
        ASSERT_TRUE(m_speakers.start());
        ASSERT_TRUE(m_box.start());

        m_player.checkDefaultFile();
        m_player.applyStoredSettings(1, 5); // full scale: the samples arrive unchanged
        m_player.LoadNoticeList();
        ASSERT_FALSE(m_player.noticeList().isEmpty());
        ASSERT_TRUE(m_player.InitNotice());
    }

    void TearDown() override { SetLogPath(QString()); }

    QString file(const QString& name) const { return m_dir.filePath(name); }

    QStringList notices() const
    {
        QFile log(file("recsys.log"));
        QStringList result;
        if (log.open(QIODevice::ReadOnly))
            for (const QString& line : QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts))
                if (line.contains("[Notice]"))
                    result << line.mid(line.indexOf("[Notice]")).trimmed();
        return result;
    }

    // Declared first because the player is built from its path; members are destroyed in reverse,
    // so the folder goes last.
    QTemporaryDir m_dir;
    testsupport::ScopedMessageBoxRecorder m_boxes;
    SinkMonitor m_speakers { SinkMonitor::kDefaultSink, 16000, 1 };
    SinkMonitor m_box { SinkMonitor::kBoxSink, 16000, 1 };
    NoticePlayer m_player { platform::systemWaveOutput(), m_dir.path() };
};

} // namespace

TEST_F(NoticePlayerBox, AutoplayReachesTheLineFromItsFirstSample)
{
    const std::vector<std::int16_t> sound = testsupport::waveSamples(file("auto_notice.wav"));
    // An empty sound would be found in any capture, so the length is checked before the match is
    // relied on.
    ASSERT_GT(sound.size(), 16000u);
    m_player.playDefaultNotice();
    EXPECT_TRUE(m_player.isPlaying());
    ASSERT_TRUE(waitUntil([&] { return !m_player.isPlaying(); }));
    // The capture may trail the player's own end of play, so the samples get a wait of their own.
    EXPECT_TRUE(waitUntil([&] { return contains(m_box.samples(), sound); }))
        << "the announcement did not reach the line whole";
    EXPECT_EQ(testsupport::loudSamples(m_speakers.samples()), 0u) << "the announcement reached the speakers";
    EXPECT_TRUE(notices().contains("[Notice] notice wave played."));
    EXPECT_TRUE(m_boxes->texts().isEmpty());
}

TEST_F(NoticePlayerBox, AutoplayCutsAHandPlayedFileAndStopCutsTheAnnouncement)
{
    const std::vector<std::int16_t> sound = testsupport::waveSamples(file("auto_notice.wav"));
    m_player.PlayNoticeFile(0);
    // The hand-played file must be heard on the line before it is cut; otherwise the next call
    // would interrupt nothing.
    ASSERT_TRUE(waitUntil([&] { return testsupport::loudSamples(m_box.samples()) > 3200; }));
    m_player.playDefaultNotice();
    ASSERT_TRUE(waitUntil([&] { return !m_player.isPlaying(); }));
    EXPECT_TRUE(waitUntil([&] { return contains(m_box.samples(), sound); }))
        << "the default announcement did not play whole after the cut";

    m_player.playDefaultNotice();
    ASSERT_TRUE(waitUntil([&] { return testsupport::loudSamples(m_box.samples()) > 3200; }));
    m_player.StopNotice();
    EXPECT_FALSE(m_player.isPlaying());
    const std::optional<std::size_t> heardAtStop = m_box.waitForSilence(std::chrono::milliseconds(500));
    ASSERT_TRUE(heardAtStop) << "the announcement did not stop";
    const std::size_t atStop = testsupport::loudSamples(m_box.samples());
    // More capture has to arrive before the loud samples are counted again; a stalled monitor
    // would otherwise look like silence.
    ASSERT_TRUE(m_box.waitForMore(*heardAtStop, std::chrono::milliseconds(500)));
    EXPECT_EQ(testsupport::loudSamples(m_box.samples()), atStop) << "the announcement went on after the stop";
    EXPECT_EQ(notices().last(), "[Notice] notice wave stoped.");
}
