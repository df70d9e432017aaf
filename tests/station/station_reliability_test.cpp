// The station's guards against a lost call: leftovers recovered at start, rows the database
// refused listed later, an exit from outside that asks nothing, a quit that skips the exit.
#include "recorder/station/Station.h"

#include "StationFixture.h"
#include "support/WaveBytes.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>

using namespace shelltest;

namespace {

// A recording as a killed run leaves it: both size fields still 0.
bool writeKilledRecording(const QString& path, int dataBytes)
{
    // QFile creates a missing file but not a missing folder, so the day's folder has to be there
    // before the open.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The header claims no data, which already leaves the data size 0. The RIFF size counts header
    // bytes too, so it has to be cleared by itself in the next step.
    QByteArray bytes = testsupport::waveHeader(8000, 1, 0);
    bytes.replace(4, 4, QByteArray(4, '\0')); // the RIFF size, never filled in either
    bytes += QByteArray(dataBytes, '\x10');
    return file.write(bytes) == bytes.size();
}

} // namespace

class StationReliabilityTest : public StationTest { };

namespace {

// The rows a station told of, in order.
struct StoredSeen {
    // The lambda holds this object's address and the connection lasts as long as the station, so a
    // StoredSeen has to stay where it was built while rows can still arrive.
    explicit StoredSeen(Station& station)
    {
        QObject::connect(&station, &Station::recordingStored, &station,
            [this](const CRecordData& record) { records.append(record); });
    }
    QList<CRecordData> records;
};

} // namespace

TEST_F(StationReliabilityTest, ALeftoverOfAKilledRunIsListedAndCountedAfterTheNextStart)
{
    // Folder and file name come from the same instant, an hour before kStart, so they agree on the
    // date even when that hour crosses midnight.
    const QString day = localName(kStart - 3600, "yyyyMMdd");
    const QString name = localName(kStart - 3600, "yyyyMMdd_HHmmss");
    ASSERT_TRUE(writeKilledRecording(m_folder.filePath("RecData/" + day + "/" + name + ".wav"), 32000));
    QFile leftover(m_folder.filePath("RecData/" + day + "/" + name + ".wav"));
    // Setting a file's time needs it open, and ReadWrite keeps its bytes where WriteOnly alone
    // would empty it. A minute back makes it look left by an earlier run rather than just written.
    ASSERT_TRUE(leftover.open(QIODevice::ReadWrite));
    ASSERT_TRUE(leftover.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
    leftover.close();

    m_station = std::make_unique<Station>(settings());
    m_current = m_station.get();
    // Both listeners are connected before open() and start(), so a row recovered early in the
    // start is not missed.
    StoredSeen stored(*m_station);
    TotalsSeen totals(*m_station);
    ASSERT_TRUE(m_station->open());
    m_station->start();
    // The recovery's thread logs its summary after it handed the record over.
    const QString done = "MAIN_MSG: Recovery done: 1 stored, 0 completed, 0 moved aside, 0 left";
    ASSERT_TRUE(
        pumpUntil([&] { return stored.records.size() == 1 && totals.count == 1 && m_folder.logCount(done) > 0; }));
    // 32000 bytes at 8000 samples a second, two bytes each, are 2 seconds. The length comes from
    // the bytes present, as the header says 0.
    EXPECT_EQ(totals.seconds, 2);
    // The leftover was named by date and time only, so "_ID" shows that storing renamed it. The
    // next check shows the file itself moved along with its row.
    EXPECT_TRUE(stored.records.first().strFile.contains("_ID"));
    EXPECT_TRUE(QFile::exists(m_station->recordingPath(stored.records.first().strFile)));
    EXPECT_EQ(m_station->recentRecords().size(), 1);
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(m_folder.logCount(done), 1);
}

TEST_F(StationReliabilityTest, ACallWhoseRowIsRefusedIsKeptAndListedOnceTheDatabaseTakesItAgain)
{
    Station& station = startStation();
    StoredSeen stored(station);
    TotalsSeen totals(station);
    QSignalSpy failures(&station, &Station::failure);
    ASSERT_TRUE(
        m_folder.sql("CREATE TRIGGER refuse BEFORE INSERT ON RecordData BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    ASSERT_TRUE(call());
    // No row will come to wait for, so the end of the call is told by the idle channel and the
    // logged stop.
    ASSERT_TRUE(pumpUntil(
        [&] { return state() == ChannelState::Idle && m_folder.logCount("MAIN_MSG: SYSTEM REC STOP") == 1; }));
    EXPECT_EQ(rows(), 0);
    ASSERT_EQ(m_folder.recordingFiles().size(), 1) << "the call is kept as its file";
    const QStringList log = m_folder.logMessages();
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                  [](const QString& m) { return m.startsWith("MAIN_MSG: Record kept as a file"); }),
        1);
    EXPECT_EQ(failures.count(), 1) << "the operator hears of it once";

    ASSERT_TRUE(m_folder.sql("DROP TRIGGER refuse"));
    // Nothing is asked of the station here: running the event loop is enough for it to try the
    // kept row again.
    ASSERT_TRUE(pumpUntil([&] { return rows() == 1 && stored.records.size() == 1; }));
    EXPECT_EQ(totals.count, 1);
    EXPECT_TRUE(stored.records.first().strFile.contains("_ID"));
    EXPECT_TRUE(QFile::exists(station.recordingPath(stored.records.first().strFile)));
    // An ordinary call afterwards adds one row and one file, so the kept call was neither stored
    // twice nor left in the way.
    ASSERT_TRUE(call());
    ASSERT_TRUE(pumpUntil([&] { return rows() == 2; }));
    EXPECT_EQ(m_folder.recordingFiles().size(), 2);
}

TEST_F(StationReliabilityTest, AnExitFromOutsideAsksNothingAndStoresTheRunningCall)
{
    Station& station = startStation();
    QSignalSpy quit(&station, &Station::quitReady);
    ASSERT_TRUE(callStarted());
    m_clock.advance(2);
    station.exitWithoutConfirmation("test");
    ASSERT_TRUE(pumpUntil([&] { return quit.count() >= 1; }));
    EXPECT_TRUE(m_boxes->texts().isEmpty());
    // Checked without waiting again: the running call's row has to be in the database by the time
    // quitReady arrives.
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(m_folder.logCount("MAIN_MSG: Exit without confirmation: test"), 1);
}

TEST_F(StationReliabilityTest, AQuitThatSkipsTheExitStillStoresTheRunningCall)
{
    startStation();
    ASSERT_TRUE(callStarted());
    m_clock.advance(2);
    // Destroys the station in the middle of a call with no exit requested. The checks follow at
    // once, so the destructor has to finish and store the call before it returns.
    m_station.reset();
    EXPECT_EQ(rows(), 1);
    const QStringList files = m_folder.recordingFiles();
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files.first().contains("_ID"));
}
