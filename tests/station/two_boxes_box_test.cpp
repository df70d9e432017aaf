// Two recorder boxes on the private audio server, each a channel of one station: calls at the
// same time, an unplugged box that stops nobody else, boxes that keep their channels, and an
// announcement into the line of the channel whose call starts.
#include "recorder/station/Station.h"

#include "support/Announcements.h"
#include "support/MessageBoxRecorder.h"
#include "support/SinkMonitor.h"
#include "support/StationFolder.h"
#include "support/VirtualBox.h"

#include <QFile>

#include <gtest/gtest.h>

#include <memory>

using namespace shelltest;
using testsupport::silenceSamples;
using testsupport::speechSamples;
using testsupport::vboxPlay;

namespace {

// Words and the silence after them go out as one block, so the call ends by itself and the
// recording can stop. SetUp sets the stop delay to 1, which the silence has to outlast.
std::vector<std::int16_t> callOf(const QString& words)
{
    std::vector<std::int16_t> samples = speechSamples(words);
    const std::vector<std::int16_t> silence = silenceSamples(2500);
    samples.insert(samples.end(), silence.begin(), silence.end());
    return samples;
}

// A recording file as the station writes it: the RIFF and data sizes agree with the file.
bool isWholeWave(const QString& path)
{
    // A file of 50046 bytes passes when it holds 50038 at offset 4 (all that follows the first 8
    // bytes) and 50000 at offset 42 (all that follows the 46-byte header). It must also carry more
    // than 32000 bytes of sound, so a bare header or a short click fails.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = file.read(46);
    // Lowest byte first: 2E 7D 00 00 gives 0x7D2E, 32046. The step through quint8 matters, since a
    // plain char of 0x80 or more may be negative and would fill the upper bits with ones.
    const auto le32 = [&header](int at) {
        return quint32(quint8(header[at])) | quint32(quint8(header[at + 1])) << 8
            | quint32(quint8(header[at + 2])) << 16 | quint32(quint8(header[at + 3])) << 24;
    };
    // The length is checked first, so le32 never reads past a header cut short.
    return header.size() == 46 && header.startsWith("RIFF") && le32(4) == file.size() - 8
        && le32(42) == file.size() - 46 && file.size() > 46 + 32000;
}

// The boxes live in the audio server, outside this process, and keep their state from one test to
// the next. SetUp therefore plugs both in anew, and TearDown leaves one behind. A failed ASSERT in
// SetUp skips the test body, but TearDown still runs.
class TwoBoxesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(testsupport::vboxAvailable()) << "the virtual box is not running (tools/vbox start)";
        ASSERT_TRUE(testsupport::vboxReplug(1));
        ASSERT_TRUE(testsupport::vboxAddBox(2));
        ASSERT_TRUE(testsupport::vboxReplug(2));
        ASSERT_TRUE(testsupport::vboxFlush(1));
        ASSERT_TRUE(testsupport::vboxFlush(2));
        ASSERT_TRUE(m_folder.isValid());
        ASSERT_TRUE(m_folder.makeDatabase());
        // Written before start(), so the station finds the values when it opens the database.
        // Format 0 gives the wave files that isWholeWave can read, and the short stop delay keeps
        // the waits short.
        ASSERT_TRUE(m_folder.sql("UPDATE DOraConfig SET nFileFormat = 0, nRecStopDelaySec = 1"));
        ASSERT_FALSE(callOf("Hello.").empty()) << "espeak-ng and sox make the sample calls";
    }
    void TearDown() override
    {
        // The station goes before the boxes are unplugged, so it doesn't take the clean-up for a
        // lost box.
        m_station.reset();
        // The next tests know one box.
        EXPECT_TRUE(testsupport::vboxUnplug(2));
        EXPECT_TRUE(testsupport::vboxReplug(1));
    }

    // Opens a station on the test's folder, with short periods so that reconnects and new boxes
    // show up quickly. A test may call it again to play a restart, but must reset m_station first:
    // the assignment builds the new station before it destroys an old one. It uses EXPECT because
    // ASSERT needs a function returning void.
    Station& start()
    {
        StationSettings settings;
        settings.programFolder = m_folder.path();
        settings.reconnectPeriod = 300ms;
        settings.newBoxScanPeriod = 300ms;
        settings.totalsDelay = 100ms;
        m_station = std::make_unique<Station>(settings);
        EXPECT_TRUE(m_station->open());
        m_station->start();
        return *m_station;
    }
    bool bothIdle() const
    {
        // Channel 2 is not asked for before it exists. The count must be exactly two, so a third
        // channel made for a known box lets the wait run out.
        return m_station->channels().size() == 2 && m_station->channelState(1) == ChannelState::Idle
            && m_station->channelState(2) == ChannelState::Idle;
    }
    // With two boxes each box's line names its channel.
    int stored() const
    {
        // The sum grows over the whole test: two calls at once bring it to 2, the next one to 3.
        // Tests wait for an exact number, so a call split into two recordings can be noticed too.
        return m_folder.logCount("MAIN_MSG: SYSTEM REC STOP (channel 1)")
            + m_folder.logCount("MAIN_MSG: SYSTEM REC STOP (channel 2)");
    }

    StationFolder m_folder;
    testsupport::ScopedMessageBoxRecorder m_boxes;
    // Declared last and so destroyed first, while the folder and the message box recorder still
    // exist.
    std::unique_ptr<Station> m_station;
};

} // namespace

TEST_F(TwoBoxesTest, CallsOnBothAtOnceAreStoredOnTheirOwnChannelsAndALostBoxStopsNobodyElse)
{
    start();
    ASSERT_TRUE(pumpUntil([&] { return bothIdle(); })) << "both boxes open, the second on a channel of its own";
    // Each pair is a channel number and the box bound to it.
    EXPECT_EQ(m_folder.sqlText("SELECT group_concat(nID || ':' || strDeviceId, ' ') FROM DOraConfig"),
        "1:virtual-box-1 2:virtual-box-2");

    // Both calls are handed over before either is waited for, so that they overlap.
    ASSERT_TRUE(vboxPlay(callOf("This is the first line, a customer calls about an invoice."), false, 1));
    ASSERT_TRUE(vboxPlay(callOf("The second line rings at the same time, a supplier asks for a date."), false, 2));
    ASSERT_TRUE(pumpUntil([&] { return stored() == 2; }, 90s));
    EXPECT_EQ(m_folder.sqlNumber("SELECT count(*) FROM RecordData"), 2);
    // The inner query sorts by channel, because either call may be stored first. The second
    // channel's name is the first's with "-2" added.
    EXPECT_EQ(m_folder.sqlText("SELECT group_concat(nChannel || ':' || strName, ' ') FROM "
                               "(SELECT * FROM RecordData ORDER BY nChannel)"),
        "1:ZEV100 2:ZEV100-2");
    for (const QString& file : m_folder.recordingFiles())
        EXPECT_TRUE(isWholeWave(m_folder.filePath(file))) << file.toStdString();
    // The loop above would also pass with no files at all; this count rules that out.
    EXPECT_EQ(m_folder.recordingFiles().size(), 2);

    // The second box goes: its channel is lost, the first records on.
    ASSERT_TRUE(testsupport::vboxUnplug(2));
    ASSERT_TRUE(pumpUntil([&] { return m_station->channelState(2) == ChannelState::Disconnected; }));
    EXPECT_EQ(m_station->channelState(1), ChannelState::Idle);
    ASSERT_TRUE(vboxPlay(callOf("The first line goes on while the second box is away."), false, 1));
    ASSERT_TRUE(pumpUntil([&] { return stored() == 3; }, 60s));
    // Row 3 is the call made while box 2 was away, after the two rows of the first round.
    EXPECT_EQ(m_folder.sqlNumber("SELECT nChannel FROM RecordData WHERE nID = 3"), 1);
    // One lost channel decides the overall state, even with the other one idle.
    EXPECT_EQ(m_station->worstState(), ChannelState::Disconnected);

    // Back, it takes its own channel again.
    ASSERT_TRUE(testsupport::vboxReplug(2));
    ASSERT_TRUE(pumpUntil([&] { return bothIdle(); }));
    EXPECT_EQ(m_station->channels().size(), 2);
}

TEST_F(TwoBoxesTest, ABoxPluggedInWhileTheStationRunsBecomesAChannel)
{
    // SetUp plugged both boxes in, so the second has to go before the station first looks.
    ASSERT_TRUE(testsupport::vboxUnplug(2));
    start();
    ASSERT_TRUE(pumpUntil([&] { return m_station->channelState(1) == ChannelState::Idle; }));
    EXPECT_EQ(m_station->channels().size(), 1);
    int added = 0;
    // The connection ends with this object. The station outlives the test body, and without the
    // listener a late signal would count into a variable that is gone. It is declared after the
    // counter so that it is destroyed first.
    QObject listener;
    // Connected once channel 1 is settled, so only the change made by box 2 is counted.
    QObject::connect(m_station.get(), &Station::channelsChanged, &listener, [&added] { ++added; });

    ASSERT_TRUE(testsupport::vboxReplug(2));
    ASSERT_TRUE(pumpUntil([&] { return bothIdle(); })) << "plugged in while the first box records";
    EXPECT_EQ(added, 1) << "the window learns of the new channel";
    ASSERT_TRUE(vboxPlay(callOf("A call on the box just plugged in."), false, 2));
    ASSERT_TRUE(pumpUntil([&] { return stored() == 1; }, 60s));
    EXPECT_EQ(m_folder.sqlNumber("SELECT nChannel FROM RecordData"), 2);
}

TEST_F(TwoBoxesTest, EachBoxKeepsItsChannelAcrossReplugsAndRestarts)
{
    start();
    ASSERT_TRUE(pumpUntil([&] { return bothIdle(); }));
    // Stopped before the boxes change places, so the second station meets the new order at its
    // start and has only the database to tell the boxes apart.
    m_station.reset();
    // Box 1 comes back after box 2: the server now lists box 2 first.
    ASSERT_TRUE(testsupport::vboxUnplug(1));
    ASSERT_TRUE(testsupport::vboxReplug(1));
    start();
    ASSERT_TRUE(pumpUntil([&] { return bothIdle(); }));
    EXPECT_EQ(m_folder.sqlNumber("SELECT count(*) FROM DOraConfig"), 2) << "no new channel for a known box";
    ASSERT_TRUE(vboxPlay(callOf("Only the second line speaks now."), false, 2));
    ASSERT_TRUE(pumpUntil([&] { return stored() == 1; }, 60s));
    // If channels went by the server's list, box 2 would now record as channel 1. The row must
    // still show channel 2 and its name.
    EXPECT_EQ(m_folder.sqlNumber("SELECT nChannel FROM RecordData"), 2);
    EXPECT_EQ(m_folder.sqlText("SELECT strName FROM RecordData"), "ZEV100-2");
}

TEST_F(TwoBoxesTest, TheAnnouncementGoesIntoTheLineOfTheChannelWhoseCallStarts)
{
    testsupport::copyAnnouncements(m_folder.path());
    // The files and the settings must be in place before start(), since the second channel is
    // copied from the first when the station first sees box 2.
    ASSERT_TRUE(m_folder.sql("UPDATE DOraConfig SET nNoticeEnable = 1, nNoticeVolume = 5"));
    // The first start makes the second channel from the first's ways, autoplay included.
    testsupport::SinkMonitor line1 { testsupport::SinkMonitor::kBoxSink, 16000, 1 };
    testsupport::SinkMonitor line2 { QStringLiteral("usb_box_out_2"), 16000, 1 };
    // Both monitors listen before the station starts, so nothing played into either line is
    // missed.
    ASSERT_TRUE(line1.start());
    ASSERT_TRUE(line2.start());
    start();
    ASSERT_TRUE(pumpUntil([&] { return bothIdle(); }));
    // An idle channel may not have its announcement ready yet, and a call played too early would
    // go without one.
    ASSERT_TRUE(pumpUntil([&] {
        return m_folder.logCount("[Notice] Default notice inited. (channel 1)") >= 1
            && m_folder.logCount("[Notice] Default notice inited. (channel 2)") >= 1;
    })) << m_folder.logMessages().filter(QStringLiteral("[Notice]")).join(QLatin1Char('\n')).toStdString();
    const std::vector<std::int16_t> announcement = testsupport::waveSamples(m_folder.filePath("auto_notice.wav"));
    // Makes sure the 1600 samples cut from the front below exist, and that the file holds a real
    // announcement.
    ASSERT_GT(announcement.size(), 16000u);

    ASSERT_TRUE(vboxPlay(callOf("A call on the second line only, long enough to hear the greeting."), false, 2));
    ASSERT_TRUE(pumpUntil([&] { return stored() == 1; }, 60s));
    // The opening is enough to recognise it. The best match is searched for in all that the line
    // heard, so the moment at which the announcement began doesn't matter.
    const std::vector<std::int16_t> opening(announcement.begin(), announcement.begin() + 1600);
    EXPECT_GT(testsupport::bestMatch(line2.samples(), opening).correlation, 0.9) << "not heard on the second line";
    EXPECT_EQ(testsupport::loudSamples(line1.samples()), 0u) << "the first line heard an announcement";
}
