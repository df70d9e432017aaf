// The window's guards against a lost call: leftovers recovered at start, rows the database
// refused listed later, an exit from outside that asks nothing, a quit that skips the exit.
#include "recorder/shell/MainFrame.h"

#include "ScriptedStation.h"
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
    // QFile creates a missing file but not missing folders, so the day folder has to be there
    // first.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The header is made for 0 data bytes, which leaves the data size at 0 however much sound is
    // appended below.
    QByteArray bytes = testsupport::waveHeader(8000, 1, 0);
    bytes.replace(4, 4, QByteArray(4, '\0')); // the RIFF size, never filled in either
    bytes += QByteArray(dataBytes, '\x10');
    return file.write(bytes) == bytes.size();
}

} // namespace

class StationReliabilityTest : public ScriptedStationTest { };

TEST_F(StationReliabilityTest, ALeftoverOfAKilledRunIsListedAndCountedAfterTheNextStart)
{
    // Folder and file name come from the same moment, an hour before the scripted start, so they
    // agree even when that hour crosses midnight.
    const QString day = localName(kStart - 3600, "yyyyMMdd");
    const QString name = localName(kStart - 3600, "yyyyMMdd_HHmmss");
    ASSERT_TRUE(writeKilledRecording(m_folder.filePath("RecData/" + day + "/" + name + ".wav"), 32000));
    QFile leftover(m_folder.filePath("RecData/" + day + "/" + name + ".wav"));
    // setFileTime works only on an open file.
    ASSERT_TRUE(leftover.open(QIODevice::ReadWrite));
    // The file was written just now; a change time one minute back makes it look like one that
    // nobody is writing any more.
    ASSERT_TRUE(leftover.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
    leftover.close();

    CMainFrame& frame = start();
    // The list and the total are awaited together, as one may be filled before the other.
    ASSERT_TRUE(pumpUntil([&] { return frame.recentRecords().size() == 1 && frame.totalCount() == 1; }));
    // 32000 bytes at 8000 mono samples a second, two bytes each, are 2 seconds. The length has to
    // come from the data present, since the size fields say 0.
    EXPECT_EQ(frame.totalSeconds(), 2);
    EXPECT_TRUE(frame.recentRecords().first().strFile.contains("_ID"));
    EXPECT_TRUE(QFile::exists(frame.recentRecords().first().strFile));
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(m_folder.logCount("MAIN_MSG: Recovery done: 1 stored, 0 completed, 0 moved aside, 0 left"), 1);
}

TEST_F(StationReliabilityTest, ACallWhoseRowIsRefusedIsKeptAndListedOnceTheDatabaseTakesItAgain)
{
    CMainFrame& frame = start();
    ASSERT_TRUE(
        m_folder.sql("CREATE TRIGGER refuse BEFORE INSERT ON RecordData BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    ASSERT_TRUE(call());
    ASSERT_TRUE(pumpUntil([&] {
        return frame.channelState() == ChannelState::Idle && m_folder.logCount("MAIN_MSG: SYSTEM REC STOP") == 1;
    }));
    // The trigger aborts every insert, so the call has ended and yet has no row.
    EXPECT_EQ(rows(), 0);
    ASSERT_EQ(m_folder.recordingFiles().size(), 1) << "the call is kept as its file";
    const QStringList log = m_folder.logMessages();
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                  [](const QString& m) { return m.startsWith("MAIN_MSG: Record kept as a file"); }),
        1);

    ASSERT_TRUE(m_folder.sql("DROP TRIGGER refuse"));
    // Nothing is fed after the trigger is dropped: the row has to come from the frame's own retry,
    // whose period the fixture sets.
    ASSERT_TRUE(pumpUntil([&] { return rows() == 1 && frame.recentRecords().size() == 1; }));
    EXPECT_EQ(frame.totalCount(), 1);
    EXPECT_TRUE(frame.recentRecords().first().strFile.contains("_ID"));
    EXPECT_TRUE(QFile::exists(frame.recentRecords().first().strFile));
    // A further call shows that normal storing goes on, and the exact counts of 2 show that the
    // retried call was not stored twice.
    ASSERT_TRUE(call());
    ASSERT_TRUE(pumpUntil([&] { return rows() == 2; }));
    EXPECT_EQ(m_folder.recordingFiles().size(), 2);
}

TEST_F(StationReliabilityTest, AnExitFromOutsideAsksNothingAndStoresTheRunningCall)
{
    CMainFrame& frame = start();
    QSignalSpy closed(&frame, &CMainFrame::frameClosed);
    ASSERT_TRUE(callStarted());
    m_clock.advance(2);
    // No silence was fed, so the call is still being recorded here and only the exit can end it.
    frame.ExitWithoutConfirmation("test");
    ASSERT_TRUE(pumpUntil([&] { return closed.count() == 1; }));
    EXPECT_TRUE(m_boxes->texts().isEmpty());
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(m_folder.logCount("MAIN_MSG: Exit without confirmation: test"), 1);
}

TEST_F(StationReliabilityTest, AQuitThatSkipsTheExitStillStoresTheRunningCall)
{
    start();
    ASSERT_TRUE(callStarted());
    m_clock.advance(2);
    // Destroys the frame in the middle of the call with no exit requested. No event loop runs
    // afterwards, so the row and the file must be complete when the destructor returns.
    m_frame.reset();
    EXPECT_EQ(rows(), 1);
    const QStringList files = m_folder.recordingFiles();
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files.first().contains("_ID"));
}
