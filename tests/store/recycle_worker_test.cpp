#include "recorder/store/RecycleWorker.h"

#include "recorder/store/StorageCounters.h"
#include "store/RecyclingFixture.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

using storetest::kMB;

namespace {

const QString kStart = QStringLiteral(">>>>>>>>>>>>> Recycle Thread Start! <<<<<<<<<<<<<<<<");
const QString kStop = QStringLiteral(">>>>>>>>>>>>> Recycle Stop! <<<<<<<<<<<<<<<<");
const QString kMissed = QStringLiteral(" : file missed, clear database record.");
const QString kDeleteFailed = QStringLiteral(" : delete failed, process next file.");
const QString kDatabaseFailed = QStringLiteral("Database delete failed, stop Recycle...");
const QString kNotRemoved = QStringLiteral("Recycle: %1 recording(s) could not be removed");

class Recycling : public storetest::RecyclingFixture {
protected:
    // One run on this thread, counting its steps.
    RecycleOutcome runOnce()
    {
        RecycleWorker::Report report;
        report.step = [this] { ++m_steps; };
        report.done = [this](const RecycleOutcome&) { ++m_done; };
        return m_worker.run(report);
    }

    bool exists(int id) { return QFileInfo::exists(fileOf(id)); }

    StorageCounters m_counters;
    RecycleWorker m_worker { m_db, m_counters };
    int m_steps = 0;
    int m_done = 0;
};

TEST_F(Recycling, FreesMoreThanTheAmountThenStopsAndSubtractsWhatItFreed)
{
    setDeleteMB(QStringLiteral("5"));
    const int a = addRecording(QStringLiteral("20261201"), 2 * kMB);
    const int b = addRecording(QStringLiteral("20261201"), 2 * kMB);
    const int c = addRecording(QStringLiteral("20261202"), 2 * kMB);
    const int d = addRecording(QStringLiteral("20261202"), 2 * kMB);
    const QString fileC = fileOf(c);
    m_counters.setUsedBytes(8 * kMB);

    const RecycleOutcome outcome = runOnce();

    EXPECT_EQ(outcome.end, RecycleOutcome::End::TargetReached);
    EXPECT_EQ(outcome.removed, 3);
    EXPECT_EQ(outcome.freedBytes, 6 * kMB);
    EXPECT_EQ(rowIds(), std::vector<int> { d });
    EXPECT_FALSE(QFileInfo::exists(fileC));
    EXPECT_TRUE(exists(d));
    EXPECT_EQ(m_counters.usedBytes(), 2 * kMB);
    EXPECT_EQ(m_steps, 3);
    EXPECT_EQ(m_done, 1);
    EXPECT_EQ(logLines().size(), 2);
    EXPECT_EQ(logCount(kStart), 1);
    EXPECT_EQ(logCount(kStop), 1);
    (void)a;
    (void)b;
}

TEST_F(Recycling, TargetIsTakenIn64BitsAndBadAmountsFreeOneFile)
{
    struct Case {
        const char* deleteMB;
        int removed;
    };
    // 4096 MB wraps to 0 in 32 bits; a negative amount must not become a huge one.
    const Case cases[] = { { "4096", 3 }, { "", 1 }, { "abc", 1 }, { "-1", 1 }, { "0", 1 }, { "1", 1 }, { "2", 2 } };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.deleteMB);
        for (int id : rowIds())
            m_db.DeleteRecord(id);
        setDeleteMB(QString::fromLatin1(test.deleteMB));
        for (int i = 0; i < 3; ++i)
            addRecording(QStringLiteral("20261203"), kMB + 1);
        const RecycleOutcome outcome = runOnce();
        EXPECT_EQ(outcome.removed, test.removed);
        EXPECT_EQ(rowIds().size(), 3u - test.removed);
    }
}

// One run over a folder with everything a run meets on a real station.
TEST_F(Recycling, SkipsWhatIsInUseClearsMissingFilesAndKeepsRowsOfUndeletableFiles)
{
    setDeleteMB(QStringLiteral("100"));
    const int missing = addRecording(QStringLiteral("20261101"), kMB);
    ASSERT_TRUE(QFile::remove(fileOf(missing)));
    const int locked = addRecording(QStringLiteral("20261102"), kMB);
    const int storing = addRow(QStringLiteral("tmp"));
    const int playing = addRecording(QStringLiteral("20261103"), kMB);
    const int converting = addRecording(QStringLiteral("20261103"), kMB);
    const int plain = addRecording(QStringLiteral("20261103"), kMB);
    if (!lockDay(QStringLiteral("20261102")))
        GTEST_SKIP() << "no way to make a file undeletable here";
    const QString convertingFile = fileOf(converting);
    m_worker.setBusyCheck([&](int nID, const QString& file) { return nID == playing || file == convertingFile; });
    m_counters.setUsedBytes(5 * kMB);

    const RecycleOutcome outcome = runOnce();

    EXPECT_EQ(outcome.end, RecycleOutcome::End::NoMoreRows);
    EXPECT_EQ(rowIds(), (std::vector<int> { locked, storing, playing, converting }));
    EXPECT_TRUE(exists(locked));
    EXPECT_TRUE(exists(playing));
    EXPECT_TRUE(exists(converting));
    EXPECT_EQ(m_steps, 2) << "the missing file and the plain one";
    EXPECT_EQ(outcome.missing, 1);
    EXPECT_EQ(outcome.failed, 1);
    EXPECT_EQ(outcome.skipped, 3);
    EXPECT_EQ(m_counters.usedBytes(), 4 * kMB);
    EXPECT_EQ(logCount(fileOf(locked) + kDeleteFailed), 1);
    EXPECT_EQ(logCount(kMissed), 1);
    EXPECT_EQ(logCount(kStop), 1);
    EXPECT_EQ(logCount(kNotRemoved.arg(1)), 1);
    EXPECT_EQ(logLines().size(), 5) << logLines().join(u'\n').toStdString();
    (void)plain;
}

// A whole batch of files that cannot be deleted does not hold the run: it goes on past them.
TEST_F(Recycling, ARunStepsPastABatchItCannotDelete)
{
    setDeleteMB(QStringLiteral("100"));
    addRecordings(QStringLiteral("20261001"), CRecordDatabase::kOldestCount, 10);
    const int later = addRecording(QStringLiteral("20261002"), 10);
    const QString laterFile = fileOf(later);
    if (!lockDay(QStringLiteral("20261001")))
        GTEST_SKIP() << "no way to make a file undeletable here";

    const RecycleOutcome outcome = runOnce();

    EXPECT_EQ(outcome.end, RecycleOutcome::End::NoMoreRows);
    EXPECT_EQ(outcome.failed, CRecordDatabase::kOldestCount);
    EXPECT_EQ(outcome.removed, 1);
    EXPECT_EQ(rowIds().size(), size_t(CRecordDatabase::kOldestCount));
    EXPECT_FALSE(QFileInfo::exists(laterFile));
    EXPECT_NE(rowIds().back(), later);
    EXPECT_EQ(m_done, 1);
    // Start, one line per file, how many could not be removed, stop.
    EXPECT_EQ(logLines().size(), CRecordDatabase::kOldestCount + 3);
    EXPECT_EQ(logCount(kNotRemoved.arg(CRecordDatabase::kOldestCount)), 1);
}

// The operator marked them to keep them: neither the quota nor the age takes them, not even
// one marked while the run is on its way to it.
TEST_F(Recycling, MarkedRecordingsAreNeverRecycled)
{
    setDeleteMB(QStringLiteral("100"));
    const int first = addRecording(QStringLiteral("20261201"), kMB);
    const int marked = addRecording(QStringLiteral("20261201"), kMB);
    const int markedLate = addRecording(QStringLiteral("20261201"), kMB);
    const int last = addRecording(QStringLiteral("20261201"), kMB);
    ASSERT_TRUE(m_db.UpdateMark(marked, 1));
    ASSERT_TRUE(m_db.UpdateMemo(marked, QStringLiteral("keep: contract")));
    // Marked after the run has read its batch, just before the file's turn.
    m_worker.setBusyCheck([&](int nID, const QString&) {
        if (nID == markedLate)
            m_db.UpdateMark(markedLate, 1);
        return false;
    });
    RecycleGoal goal;
    goal.expiredBefore = QStringLiteral("2030-01-01 00:00:00"); // every one is old enough

    RecycleWorker::Report report;
    const RecycleOutcome outcome = m_worker.run(report, goal);

    EXPECT_EQ(rowIds(), (std::vector<int> { marked, markedLate }));
    EXPECT_TRUE(exists(marked));
    EXPECT_TRUE(exists(markedLate));
    EXPECT_EQ(outcome.removed, 2);
    EXPECT_EQ(outcome.expired, 2);
    (void)first;
    (void)last;
}

TEST_F(Recycling, TheAgeRuleTakesOnlyRecordingsStartedBeforeTheCutOff)
{
    const int old1 = addRecording(QStringLiteral("20261101"), kMB);
    const int recent = addRecording(QStringLiteral("20261215"), kMB);
    const int old2 = addRecording(QStringLiteral("20261102"), kMB);
    const int noTime = addRecording(QStringLiteral("20261103"), kMB);
    storetest::RawConnection raw(m_path);
    raw.exec("UPDATE RecordData SET strStartTime = '2026-11-01 09:00:00' WHERE nID = " + std::to_string(old1));
    raw.exec("UPDATE RecordData SET strStartTime = '2026-12-15 09:00:00' WHERE nID = " + std::to_string(recent));
    raw.exec("UPDATE RecordData SET strStartTime = '2026-11-02 09:00:00' WHERE nID = " + std::to_string(old2));
    raw.exec("UPDATE RecordData SET strStartTime = '' WHERE nID = " + std::to_string(noTime));
    m_counters.setUsedBytes(4 * kMB);
    RecycleGoal goal;
    goal.freeSpace = false;
    goal.expiredBefore = QStringLiteral("2026-12-01 00:00:00");

    const RecycleOutcome outcome = m_worker.run({}, goal);

    EXPECT_EQ(rowIds(), (std::vector<int> { recent, noTime }));
    EXPECT_EQ(outcome.expired, 2);
    EXPECT_EQ(outcome.freedBytes, 2 * kMB);
    EXPECT_EQ(m_counters.usedBytes(), 2 * kMB);
    EXPECT_EQ(logCount(QStringLiteral("Recycle: 2 recording(s) started before 2026-12-01 00:00:00 removed")), 1);
}

// When deleting every recording that may go cannot bring the space under the quota, deleting
// any of them is of no use: the run deletes none and says so.
TEST_F(Recycling, AQuotaTheRecordingsCannotMeetDeletesNone)
{
    struct Case {
        const char* name;
        std::int64_t otherBytes; // a file in RecData that is no recording
        int recordings; // of 5 MB each; the second is marked
        std::int64_t quotaMB;
        RecycleOutcome::End end;
        int removed;
    };
    const Case cases[] = {
        { "other file alone above the quota", 101 * kMB, 7, 100, RecycleOutcome::End::QuotaUnreachable, 0 },
        { "the marked one would be needed", 95 * kMB, 3, 100, RecycleOutcome::End::QuotaUnreachable, 0 },
        { "the unmarked ones are enough", 90 * kMB, 4, 100, RecycleOutcome::End::TargetReached, 1 },
        { "within the quota after all", 10 * kMB, 2, 100, RecycleOutcome::End::TargetReached, 0 },
    };
    setDeleteMB(QStringLiteral("1"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int id : rowIds())
            m_db.DeleteRecord(id);
        QDir(recData()).removeRecursively();
        QDir().mkpath(recData());
        QFile other(full(QStringLiteral("RecData/other.bin")));
        ASSERT_TRUE(other.open(QIODevice::WriteOnly) && other.resize(c.otherBytes));
        other.close();
        std::vector<int> ids;
        for (int i = 0; i < c.recordings; ++i)
            ids.push_back(addRecording(QStringLiteral("20261201"), 5 * kMB));
        ASSERT_TRUE(m_db.UpdateMark(ids[1], 1));
        // A stale count: the run measures again before it gives up.
        m_counters.setUsedBytes(1000 * kMB);
        RecycleGoal goal;
        goal.quotaBytes = c.quotaMB * kMB;
        goal.recordingsFolder = recData();

        const RecycleOutcome outcome = m_worker.run({}, goal);

        EXPECT_EQ(outcome.end, c.end);
        EXPECT_EQ(outcome.removed, c.removed);
        EXPECT_EQ(int(rowIds().size()), c.recordings - c.removed);
        if (c.end == RecycleOutcome::End::QuotaUnreachable) {
            EXPECT_EQ(outcome.usedBytes, c.otherBytes + c.recordings * (5 * kMB));
            EXPECT_EQ(outcome.removableBytes, (c.recordings - 1) * (5 * kMB));
            EXPECT_EQ(m_counters.usedBytes(), outcome.usedBytes) << "the count is corrected";
        }
    }
    EXPECT_EQ(logCount(QStringLiteral("so none is deleted")), 2);
}

// Files that could not be deleted once are not counted on again to meet the quota.
TEST_F(Recycling, FilesThatCouldNotBeDeletedAreNotCountedOnNextTime)
{
    setDeleteMB(QStringLiteral("100"));
    addRecordings(QStringLiteral("20261001"), 3, kMB);
    if (!lockDay(QStringLiteral("20261001")))
        GTEST_SKIP() << "no way to make a file undeletable here";
    m_counters.setUsedBytes(3 * kMB);
    RecycleGoal goal;
    goal.quotaBytes = 2 * kMB;

    const RecycleOutcome first = m_worker.run({}, goal);
    EXPECT_EQ(first.failed, 3);
    const RecycleOutcome second = m_worker.run({}, goal);
    EXPECT_EQ(second.end, RecycleOutcome::End::QuotaUnreachable);
    EXPECT_EQ(second.failed, 0) << "not tried again";
    EXPECT_EQ(rowIds().size(), 3u);
}

TEST_F(Recycling, ARowThatCannotBeDeletedStopsTheRunWithItsFileAlreadyGone)
{
    setDeleteMB(QStringLiteral("100"));
    const int first = addRecording(QStringLiteral("20261201"), kMB);
    const int second = addRecording(QStringLiteral("20261201"), kMB);
    storetest::RawConnection(m_path).exec(
        "CREATE TRIGGER keep BEFORE DELETE ON RecordData BEGIN SELECT RAISE(ABORT, 'kept'); END");

    const RecycleOutcome outcome = runOnce();

    EXPECT_EQ(outcome.end, RecycleOutcome::End::DatabaseFailed);
    // Files first: what a failure leaves is rows without files, which the next run clears.
    EXPECT_EQ(rowIds(), (std::vector<int> { first, second }));
    EXPECT_FALSE(exists(first));
    EXPECT_EQ(m_steps, 0);
    EXPECT_EQ(logCount(kDatabaseFailed), 1);
    EXPECT_EQ(m_boxes->texts().size(), 1);
    EXPECT_EQ(m_done, 1);

    storetest::RawConnection(m_path).exec("DROP TRIGGER keep");
    const RecycleOutcome next = runOnce();
    EXPECT_EQ(next.missing, 2);
    EXPECT_TRUE(rowIds().empty());
}

// The exit waits for a run whose thread is waiting for a message box: the wait answers it,
// and a run told to stop reports nothing more.
TEST_F(Recycling, StoppingARunBlockedOnAMessageBoxDoesNotDeadlock)
{
    setDeleteMB(QStringLiteral("100"));
    addRecording(QStringLiteral("20261201"), kMB);
    storetest::RawConnection(m_path).exec(
        "CREATE TRIGGER keep BEFORE DELETE ON RecordData BEGIN SELECT RAISE(ABORT, 'kept'); END");
    std::promise<void> reached;
    std::atomic<bool> once { false };
    m_worker.setBusyCheck([&](int, const QString&) {
        if (!once.exchange(true))
            reached.set_value();
        return false;
    });
    std::atomic<int> reports { 0 };
    RecycleWorker::Report report;
    report.step = [&] { ++reports; };
    report.done = [&](const RecycleOutcome&) { ++reports; };
    ASSERT_TRUE(m_worker.start(report));
    // Past its last candidate, the run goes on to delete the row and meets the box; this
    // thread answers nothing until it waits for the run to end.
    reached.get_future().wait();
    m_worker.stop();

    EXPECT_FALSE(m_worker.isRunning());
    EXPECT_EQ(m_boxes->texts().size(), 1);
    EXPECT_EQ(reports.load(), 0);
    EXPECT_EQ(logCount(kDatabaseFailed), 1);
}

} // namespace
