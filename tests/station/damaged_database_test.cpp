// A station whose database file proves unusable loses no call: every box records with the
// settings it knows, each call is kept as a file with its details beside it, and is listed
// once the database is usable again: replaced by hand before a start, or made anew from the
// template when the operator chooses so.
#include "recorder/station/Station.h"

#include "StationFixture.h"
#include "support/WaveBytes.h"

#include "recorder/common/CallSideFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>

using namespace shelltest;

namespace {

class DamagedDatabaseTest : public StationTest {
protected:
    void SetUp() override
    {
        StationTest::SetUp();
        m_input.setDevices({ "USB Audio Device@box-1", "USB Audio Device@box-2" });
    }

    // As the probe left it: cut short after its first page, which lists the tables, so the
    // file opens and its first read of a table fails (DOraConfig unreadable).
    void truncateDatabase()
    {
        QFile file(m_folder.filePath("DOraData.fdb"));
        ASSERT_TRUE(file.resize(4096));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        m_truncated = file.readAll();
    }

    Station& start()
    {
        StationSettings s = settings();
        s.newBoxScanPeriod = 20ms; // many looks for new boxes while the test runs
        m_station = std::make_unique<Station>(s);
        m_current = m_station.get();
        EXPECT_TRUE(m_station->open());
        m_station->start();
        return *m_station;
    }

    // One call on the n-th box of the device list: loud, then the stop delay's silence (the template's 5 s).
    bool callOn(int box, int silentBuffers = 50)
    {
        // The latest opening of that box (a stream per opening, counted over the whole test).
        std::shared_ptr<testsupport::FakeWaveStream> stream;
        for (int n = 0; n < m_input.openCount(); ++n) {
            if (m_input.stream(n)->deviceIndex() == box && !m_input.stream(n)->isClosed())
                stream = m_input.stream(n);
        }
        // With two boxes the line names its channel.
        const QString stopLine = QStringLiteral("MAIN_MSG: SYSTEM REC STOP (channel %1)").arg(box + 1);
        const int stops = m_folder.logCount(stopLine);
        if (!stream || !stream->feed(kLoud) || !pumpUntil([&] { return state(box + 1) == ChannelState::Recording; }))
            return false;
        m_clock.advance(2);
        for (int i = 0; i < silentBuffers; ++i) {
            if (!stream->feed(kSilent))
                return false;
        }
        return pumpUntil([&] { return m_folder.logCount(stopLine) == stops + 1; });
    }

    bool bothIdle() { return state(1) == ChannelState::Idle && state(2) == ChannelState::Idle; }

    QStringList keptAside() const
    {
        return QDir(m_folder.path()).entryList({ QStringLiteral("DOraData.fdb.damaged-*") }, QDir::Files);
    }

    // "channel:name:caller" per row, oldest first.
    QString listed() const
    {
        return m_folder.sqlText("SELECT group_concat(nChannel || ':' || strName || ':' || strCallerID, ' ') FROM "
                                "(SELECT * FROM RecordData ORDER BY nID)");
    }

    // A call an earlier run kept as a file, on the second box, with its details beside it.
    void writeEarlierRunsCall()
    {
        const std::int64_t at = kStart - 3600;
        const QString file
            = QStringLiteral("RecData/%1/%2.wav").arg(localName(at, "yyyyMMdd"), localName(at, "yyyyMMdd_HHmmss"));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(m_folder.filePath(file)).path()));
        QFile wave(m_folder.filePath(file));
        ASSERT_TRUE(wave.open(QIODevice::WriteOnly));
        ASSERT_TRUE(wave.write(testsupport::waveHeader(16000, 1, 32000, testsupport::WaveHeaderForm::Station)
                        + QByteArray(32000, '\x10'))
            > 0);
        ASSERT_TRUE(wave.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
        wave.close();
        CallDetails details;
        details.nChannel = 2;
        details.strName = QStringLiteral("ZEV100-2");
        details.strCallerID = QStringLiteral("5551234567");
        ASSERT_TRUE(writeCallSideFile(m_folder.filePath(file), details));
        QFile side(callSidePath(m_folder.filePath(file)));
        ASSERT_TRUE(side.open(QIODevice::ReadWrite));
        ASSERT_TRUE(side.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
    }

    QByteArray m_truncated;
};

TEST_F(DamagedDatabaseTest, EveryBoxRecordsOnATruncatedDatabaseAndItsCallsAreListedOnceTheFileIsReplaced)
{
    truncateDatabase();
    m_boxes->setAnswer(platform::MessageBoxAnswer::No);
    Station& station = start();
    ASSERT_TRUE(pumpUntil([&] { return bothIdle(); })) << "every box records, with the template's settings";
    EXPECT_TRUE(station.isDatabaseBroken());
    ASSERT_TRUE(pumpUntil([&] { return !m_boxes->texts().isEmpty(); }));
    EXPECT_TRUE(m_boxes->texts().first().contains("cannot be used: the file is damaged"));
    EXPECT_TRUE(m_boxes->texts().first().contains("start a new database from the template?"));

    ASSERT_TRUE(callOn(0));
    ASSERT_TRUE(callOn(1));
    EXPECT_EQ(m_folder.recordingFiles().size(), 2) << "each call kept as its file";
    // Many looks for new boxes later, each box was said once.
    const int looked = m_input.listings();
    ASSERT_TRUE(pumpUntil([&] { return m_input.listings() >= looked + 5; }));
    const QStringList log = m_folder.logMessages();
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const QString& m) { return m.contains("box-2"); }), 1);
    EXPECT_EQ(
        std::count_if(log.begin(), log.end(), [](const QString& m) { return m.contains("no channel for the box"); }),
        0);
    EXPECT_EQ(m_boxes->texts().size(), 1) << "asked once, told nothing else";
    m_station.reset();

    // The operator replaces the file; the next start lists both calls, each on its own channel.
    ASSERT_TRUE(QFile::remove(m_folder.filePath("DOraData.fdb")));
    ASSERT_TRUE(QFile::copy(m_folder.filePath("DOraData.dfm"), m_folder.filePath("DOraData.fdb")));
    start();
    ASSERT_TRUE(pumpUntil([&] {
        return m_folder.logCount("MAIN_MSG: Recovery done: 2 stored, 0 completed, 0 moved aside, 0 left") == 1;
    }));
    EXPECT_EQ(listed(), "1:ZEV100: 2:ZEV100-2:");
    const QStringList files = m_folder.recordingFiles();
    EXPECT_TRUE(std::all_of(files.begin(), files.end(), [](const QString& f) { return f.contains("_ID"); }))
        << files.join(' ').toStdString();
}

TEST_F(DamagedDatabaseTest, ANewDatabaseFromTheTemplateKeepsTheDamagedFileAsideAndListsTheKeptCalls)
{
    writeEarlierRunsCall();
    truncateDatabase();
    m_boxes->setAnswer(platform::MessageBoxAnswer::No);
    Station& station = start();
    ASSERT_TRUE(pumpUntil([&] { return bothIdle() && !m_boxes->texts().isEmpty(); }));
    ASSERT_TRUE(callOn(0));
    ASSERT_TRUE(callOn(1));

    // The operator chooses to get back to work (asked at the start, or later from the window).
    ASSERT_TRUE(station.startFreshDatabase());
    EXPECT_FALSE(station.isDatabaseBroken());
    ASSERT_EQ(keptAside().size(), 1);
    EXPECT_TRUE(
        keptAside().first().startsWith("DOraData.fdb.damaged-" + QDateTime::currentDateTime().toString("yyyyMMdd")));
    QFile kept(m_folder.filePath(keptAside().first()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), m_truncated) << "the damaged file as it was, for a repair";
    // This run's calls at once, the earlier run's by the recovery.
    ASSERT_TRUE(pumpUntil([&] {
        return m_folder.logCount("MAIN_MSG: Recovery done: 1 stored, 0 completed, 0 moved aside, 0 left") == 1;
    }));
    EXPECT_EQ(listed(), "1:ZEV100: 2:ZEV100-2: 2:ZEV100-2:5551234567");
    EXPECT_EQ(
        m_folder.sqlText("SELECT group_concat(nID || '=' || strDeviceId, ' ') FROM DOraConfig"), "1=box-1 2=box-2")
        << "each box keeps its channel in the new file";
    EXPECT_EQ(
        m_folder.logCount(QStringLiteral("[DB] DOraData.fdb kept as %1; a new database was made from the template")
                              .arg(keptAside().first())),
        1);
    ASSERT_TRUE(pumpUntil([&] { return m_boxes->texts().size() == 2; }));
    EXPECT_TRUE(m_boxes->texts().last().contains("A new record database")) << "told";
    EXPECT_FALSE(station.startFreshDatabase()) << "only a damaged file is put aside";
}

TEST_F(DamagedDatabaseTest, WithTheDatabaseLostTheBoxesRecordAsTheStationLastKnewThem)
{
    {
        Station& station = start();
        ASSERT_TRUE(pumpUntil([&] { return bothIdle(); }));
        std::optional<ChannelSettings> sales = station.channelSettings(2);
        ASSERT_TRUE(sales);
        sales->name = QStringLiteral("Sales desk");
        ASSERT_TRUE(station.changeChannelSettings(2, *sales).ok());
        m_station.reset();
    }
    truncateDatabase();
    m_boxes->setAnswer(platform::MessageBoxAnswer::No);
    Station& station = start();
    ASSERT_TRUE(pumpUntil([&] { return bothIdle(); }));
    const ChannelTable channels = station.channels();
    ASSERT_EQ(channels.size(), 2);
    EXPECT_EQ(channels[1].strName, QStringLiteral("Sales desk"));
    EXPECT_EQ(channels[1].strDeviceId, QStringLiteral("box-2"));
    EXPECT_EQ(channels[1].nRecStopDelaySec, 1) << "the station's own settings, not the template's";
    ASSERT_TRUE(callOn(1, kStopBuffers));
    const QStringList files = m_folder.recordingFiles();
    ASSERT_EQ(files.size(), 1);
    const std::optional<CallDetails> kept = readCallSideFile(m_folder.filePath(files.first()));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->nChannel, 2);
    EXPECT_EQ(kept->strName, QStringLiteral("Sales desk"));
}

TEST_F(DamagedDatabaseTest, AnsweredYesAtTheStartTheStationWorksOnANewDatabase)
{
    truncateDatabase();
    m_boxes->setAnswer(platform::MessageBoxAnswer::Yes);
    Station& station = start();
    ASSERT_TRUE(pumpUntil([&] { return !station.isDatabaseBroken() && bothIdle(); }));
    EXPECT_EQ(keptAside().size(), 1);
    ASSERT_TRUE(callOn(1));
    ASSERT_TRUE(pumpUntil([&] { return rows() == 1; }));
    EXPECT_EQ(listed(), "2:ZEV100-2:");
}

// What is kept of the digits keyed in a call holds on a database that cannot be read: the
// station runs with the settings it last read from a usable one.
TEST_F(DamagedDatabaseTest, WithTheDatabaseUnreadableTheDigitsKeptStayAsTheyWereSet)
{
    ASSERT_TRUE(m_folder.sql("UPDATE SystemConfig SET strValue = 'none' WHERE strName = 'DigitsKept'"));
    ASSERT_TRUE(m_folder.sql("UPDATE SystemConfig SET strValue = '1' WHERE strName = 'PauseByCodes'"));
    EXPECT_EQ(start().systemSettings().digitsKept, evidence::DigitsPolicy::KeepNone);
    m_station.reset();
    truncateDatabase();
    Station& station = start();
    ASSERT_TRUE(station.isDatabaseBroken());
    EXPECT_EQ(station.systemSettings().digitsKept, evidence::DigitsPolicy::KeepNone);
    EXPECT_TRUE(station.systemSettings().pauseByCodes);
}

} // namespace
