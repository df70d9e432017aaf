/*
 * Drives NoticePlayer against a fake wave output, so a test decides when queued sound finishes and
 * can read the exact bytes, formats and volumes the device received. The fixture writes a default
 * announcement and a folder of selectable ones, and startUp() runs the player's opening calls in
 * order. Results are read from three places: the fake output, the message box recorder and the
 * log, which notices() consumes as it reads. A bare notices() call in a test therefore discards
 * the start-up messages before the part under test.
 */
#include "recorder/announce/NoticePlayer.h"

#include "AnnounceTestSupport.h"
#include "recorder/common/EventLog.h"
#include "support/FakeWaveOutput.h"
#include "support/MessageBoxRecorder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using testsupport::FakeWaveOutput;

namespace {

// Gives the sound as CWave holds it after loading, for comparing with what the output played.
std::vector<char> bytesOf(const QString& path)
{
    CWave wave;
    EXPECT_TRUE(wave.Load(path));
    return std::vector<char>(wave.GetBuffer(), wave.GetBuffer() + wave.byteSize());
}

class NoticePlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        SetLogPath(m_dir.filePath("recsys.log"));
        // A folder with a wave file's name, to show that the listing goes by more than the ending.
        // Making it also creates multinotice, which the files below need.
        ASSERT_TRUE(QDir(m_dir.path()).mkpath("multinotice/folder.wav"));
        ASSERT_TRUE(testsupport::writeWaveFile(file("auto_notice.wav"), 16000, 1, 9000, 1));
        ASSERT_TRUE(testsupport::writeWaveFile(file("multinotice/b_second.wav"), 16000, 1, 7000, 2));
        // Written after b_second but sorted before it, so creation order cannot pass for name
        // order. Its rate and channels differ from the other sounds, which the reopening test
        // relies on.
        ASSERT_TRUE(testsupport::writeWaveFile(file("multinotice/A_first.wav"), 8000, 2, 3000, 3));
        QFile bad(file("multinotice/c_broken.wav"));
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        bad.write("RIFF\0\0\0\0WAVELIST");
    }

    void TearDown() override { SetLogPath(QString()); }

    QString file(const QString& name) const { return m_dir.filePath(name); }

    // The "[Notice] ..." messages logged since the last call.
    QStringList notices()
    {
        QFile log(file("recsys.log"));
        QStringList result;
        if (log.open(QIODevice::ReadOnly)) {
            const QStringList lines = QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
            // Starts after the lines already returned. m_seen counts lines of all kinds, not just
            // the "[Notice]" ones, so it stays a valid index into the whole log.
            for (qsizetype i = m_seen; i < lines.size(); ++i) {
                const qsizetype at = lines[i].indexOf("[Notice]");
                if (at >= 0)
                    result << lines[i].mid(at).trimmed();
            }
            m_seen = lines.size();
        }
        return result;
    }

    // Start-up as the main window runs it: check, settings, list, init.
    void startUp(int autoplay, int volume)
    {
        // The file check comes first, and its finding outlasts the stored setting: with the
        // default file missing, autoplay reads as unavailable even when 1 is applied next.
        player.checkDefaultFile();
        player.applyStoredSettings(autoplay, volume);
        player.LoadNoticeList();
        ASSERT_TRUE(player.InitNotice());
    }

    QTemporaryDir m_dir;
    qsizetype m_seen = 0;
    testsupport::ScopedMessageBoxRecorder boxes;
    // Declared before the player, which is constructed with it, and so also destroyed after it.
    FakeWaveOutput output;
    NoticePlayer player { output, m_dir.path() };
};

} // namespace

TEST_F(NoticePlayerTest, InitFindsTheBoxOutputAndPreparesTheDefaultSound)
{
    startUp(1, 4);
    EXPECT_EQ(notices(),
        (QStringList {
            "[Notice] found ZEV out device", "[Notice] Default notice inited.", "[Notice] Init finished." }));
    ASSERT_EQ(output.opens().size(), 1u);
    EXPECT_EQ(output.opens()[0].index, 1);
    EXPECT_EQ(output.volumes(), std::vector<std::uint16_t> { 0xD552 });

    // After a reconnection: the earlier handle is closed, not leaked.
    ASSERT_TRUE(player.InitNotice());
    // opens() keeps the whole history while openDevices() counts what is open now: two opened and
    // one left means one was closed.
    EXPECT_EQ(output.opens().size(), 2u);
    EXPECT_EQ(output.openDevices(), 1);
    EXPECT_TRUE(boxes->texts().isEmpty());
}

TEST_F(NoticePlayerTest, NoBoxOutputLeavesThePlayerSilent)
{
    // Neither name is the box's, so InitNotice has no output to pick.
    FakeWaveOutput noBox({ "Speakers", "Monitor" });
    NoticePlayer lonely(noBox, m_dir.path());
    lonely.checkDefaultFile();
    lonely.applyStoredSettings(1, 3);
    EXPECT_FALSE(lonely.InitNotice());
    EXPECT_FALSE(lonely.noticeReady());
    lonely.playDefaultNotice();
    lonely.StopNotice();
    lonely.LoadNoticeList();
    // PlayNoticeFile also returns 0 when a file does play, so the silence is proved by the empty
    // log and the unopened output below.
    EXPECT_EQ(lonely.PlayNoticeFile(0), 0);
    EXPECT_EQ(notices(), QStringList {});
    EXPECT_TRUE(noBox.opens().empty());
}

TEST_F(NoticePlayerTest, ListingSkipsFoldersAndKeepsNameOrder)
{
    QSignalSpy loaded(&player, &NoticePlayer::noticeListLoaded);
    player.LoadNoticeList();
    EXPECT_EQ(loaded.count(), 1);
    QStringList names;
    // The entry numbers start at 1, while PlayNoticeFile takes positions from 0: "1 A_first.wav"
    // is played with 0.
    for (const auto& entry : player.noticeList())
        names << QString("%1 %2").arg(entry.index).arg(entry.name);
    EXPECT_EQ(names, (QStringList { "1 A_first.wav", "2 b_second.wav", "3 c_broken.wav" }));

    QDir(file("multinotice")).removeRecursively();
    player.LoadNoticeList();
    EXPECT_TRUE(player.noticeList().isEmpty());
    EXPECT_EQ(loaded.count(), 1) << "an empty folder leaves the controls as they are";
}

TEST_F(NoticePlayerTest, AutoplayCutsAHandPlayedFileAndPlaysTheDefaultFromItsStart)
{
    startUp(1, 3);
    notices();
    EXPECT_EQ(player.PlayNoticeFile(1), 0);
    EXPECT_TRUE(player.isPlaying());
    // Finishes one queued piece, leaving the hand-played file cut partway; what was heard so far
    // becomes the start of the expected bytes.
    ASSERT_TRUE(output.completeOne());
    const std::vector<char> handStart = output.played();

    player.playDefaultNotice();
    output.completeAll();
    std::vector<char> expected = handStart;
    const std::vector<char> def = bytesOf(file("auto_notice.wav"));
    // The rest of the hand-played file must be dropped from the queue and the default must follow
    // from its first byte, so the expected sound is the heard part plus the whole default.
    expected.insert(expected.end(), def.begin(), def.end());
    EXPECT_EQ(output.played(), expected);
    // Being cut by autoplay logs no stop message; the two lines are the two starts.
    EXPECT_EQ(notices(), (QStringList { "[Notice] notice wave played.", "[Notice] notice wave played." }));
    EXPECT_FALSE(player.isPlaying());
}

TEST_F(NoticePlayerTest, StopCutsAPlayAndLogsOnlyWhenSomethingPlayed)
{
    startUp(1, 3);
    notices();
    // Nothing is playing yet, so this stop must leave no line in the log.
    player.StopNotice();
    EXPECT_EQ(notices(), QStringList {});
    player.playDefaultNotice();
    player.StopNotice();
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(output.queued(), 0);
    EXPECT_EQ(notices(), (QStringList { "[Notice] notice wave played.", "[Notice] notice wave stoped." }));
    player.SetNoticeOption(NoticeOption::Autoplay, 0);
    // With autoplay off the default announcement does not start, so the option change is the only
    // new line.
    player.playDefaultNotice();
    EXPECT_EQ(notices(), QStringList { "[Notice] Reset autoplay 0." });
}

TEST_F(NoticePlayerTest, MissingDefaultFileOpensWithTheFirstHandPlayedFormat)
{
    QFile::remove(file("auto_notice.wav"));
    startUp(1, 5);
    EXPECT_EQ(player.noticeAutoplay(), NoticePlayer::kAutoplayUnavailable);
    EXPECT_EQ(notices(),
        (QStringList {
            "[Notice] missing Default notice wave file", "[Notice] found ZEV out device", "[Notice] Init finished." }));
    // Without a default sound there is no format to open the device with, so opening waits for the
    // first file played.
    EXPECT_TRUE(output.opens().empty());

    player.PlayNoticeFile(0);
    ASSERT_EQ(output.opens().size(), 1u);
    // 8000 and two channels are A_first's own format, at position 0 in the list.
    EXPECT_EQ(output.opens()[0].format.samplesPerSec, 8000u);
    EXPECT_EQ(output.opens()[0].format.channels, 2);
    EXPECT_TRUE(output.volumes().empty()) << "the level reaches the device only when it changes";
    // A file of another format reopens the output instead of playing at the wrong speed.
    player.PlayNoticeFile(1);
    output.completeAll();
    // The 16000 mono file cannot use the 8000 stereo output, hence a second open.
    ASSERT_EQ(output.opens().size(), 2u);
    EXPECT_EQ(output.opens()[1].format.samplesPerSec, 16000u);
    EXPECT_EQ(notices(), (QStringList { "[Notice] notice wave played.", "[Notice] notice wave played." }));
    EXPECT_FALSE(player.autoplayToStore());
}

TEST_F(NoticePlayerTest, ABrokenFileIsReportedAndTheOutputKeepsItsSound)
{
    startUp(1, 3);
    notices();
    // The return value is 0 here as well; the failure shows in the box, the log and the empty
    // queue.
    EXPECT_EQ(player.PlayNoticeFile(2), 0);
    ASSERT_EQ(boxes->texts().size(), 1);
    EXPECT_TRUE(boxes->texts()[0].contains("c_broken.wav")) << qPrintable(boxes->texts()[0]);
    const QStringList logged = notices();
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].contains("c_broken.wav"));
    EXPECT_EQ(output.queued(), 0);

    // Plays whatever sound is prepared. That is still the default one, so the failed load did not
    // replace it.
    player.PlayNotice();
    output.completeAll();
    EXPECT_EQ(output.played(), bytesOf(file("auto_notice.wav")));

    // Gone since the listing: logged, nothing else.
    QFile::remove(file("multinotice/A_first.wav"));
    player.PlayNoticeFile(0);
    EXPECT_EQ(
        notices(), (QStringList { "[Notice] notice wave played.", "[Notice] missing selected notice wave file" }));
    // The list has positions 0 to 2; numbers past either end are turned away with 0.
    EXPECT_EQ(player.PlayNoticeFile(7), 0);
    EXPECT_EQ(player.PlayNoticeFile(-1), 0);
}

TEST_F(NoticePlayerTest, BrokenDefaultFileNeitherStopsStartUpNorPlays)
{
    QFile broken(file("auto_notice.wav"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write("not a wave file at all");
    broken.close();
    startUp(1, 3);
    EXPECT_TRUE(player.noticeReady());
    // The box is put up from the event loop, so it appears only once events are processed.
    QCoreApplication::processEvents(); // reported without holding up the start
    ASSERT_EQ(boxes->texts().size(), 1);
    EXPECT_TRUE(boxes->texts()[0].contains("auto_notice.wav"));
    player.playDefaultNotice();
    EXPECT_EQ(output.queued(), 0);
}

TEST_F(NoticePlayerTest, OptionsLogTheirChangesAndStoreOnlyRealOnes)
{
    startUp(0, 3);
    notices();
    QSignalSpy changed(&player, &NoticePlayer::channelNoticeSettingChanged);
    // The volume is already 3, so no line is logged.
    player.SetNoticeOption(NoticeOption::Volume, 3);
    EXPECT_EQ(notices(), QStringList {});
    player.SetNoticeOption(NoticeOption::Volume, 2);
    player.SetNoticeOption(NoticeOption::Autoplay, 1);
    player.SetNoticeOption(NoticeOption::Autoplay, 0);
    player.SetNoticeOption(NoticeOption(7), 1); // no control sends such a kind: nothing changes
    EXPECT_EQ(notices(),
        (QStringList {
            "[Notice] Reset output volume level 2.", "[Notice] Reset autoplay 1.", "[Notice] Reset autoplay 0." }));
    // Five calls gave three log lines but four signals, so the signal cannot be taken as a sign
    // that a value changed.
    EXPECT_EQ(changed.count(), 4);
    // The expected volumes are (level + 1) * 10922: level 2 gives 32766, 0x7FFE, and level 4 in
    // the first test gives 54610, 0xD552.
    EXPECT_EQ(output.volumes().back(), 0x7FFE);
    // Autoplay went 0, 1, 0 and is back where it started, while the volume went from 3 to 2, so
    // just the volume is left to store.
    EXPECT_FALSE(player.autoplayToStore());
    EXPECT_EQ(player.volumeToStore(), 2);
}
