/*
 * Measures the used space of a recording folder, checks how it is reported against a quota and how
 * deleting recordings brings it back under. The DiskStatus tests run the worker alone and collect
 * its reports, made on the worker's thread, in a mutex-guarded Reports object. The Quota tests run
 * DiskQuota in the test thread and turn its signals into short strings, so that their order can be
 * compared. They have to pump the event loop while they wait, whereas the worker tests block on a
 * condition variable. A period of one hour keeps further periodic reports out of a test.
 */
#include "recorder/store/DiskQuota.h"

#include "platform/Clock.h"
#include "recorder/store/DiskSpace.h"
#include "recorder/store/DiskStatusWorker.h"
#include "recorder/store/StorageCounters.h"
#include "store/RecyclingFixture.h"
#include "support/EventLoop.h"

#include <QDateTime>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

using namespace std::chrono_literals;
using storetest::kMB;
using testsupport::pumpFor;
using testsupport::pumpUntil;

namespace {

// What a disk-status worker reported, on its thread.
class Reports {
public:
    DiskStatusWorker::Report sink()
    {
        // The callback keeps a bare pointer to this object, so the worker must be stopped while
        // the object still exists.
        return [this](const DiskReport& report) {
            std::lock_guard lock(m_mutex);
            m_values.push_back(report.usedMB);
            m_driveFree = report.driveFreeMB;
            m_changed.notify_all();
        };
    }
    std::optional<std::uint32_t> driveFree()
    {
        std::lock_guard lock(m_mutex);
        return m_driveFree;
    }
    // Waits until a report satisfies the check; false after the limit.
    template <typename Check> bool waitFor(Check check, std::chrono::milliseconds limit = 5s)
    {
        std::unique_lock lock(m_mutex);
        // The check runs with the lock held, so it must not call back into this object. It looks
        // through the whole history, which is why a figure that came before the wait, or was
        // followed by another, is still found.
        return m_changed.wait_for(lock, limit, [&] {
            for (std::uint32_t v : m_values)
                if (check(v))
                    return true;
            return false;
        });
    }
    // Counts every report since the start, so a caller that wants new ones adds to the present
    // size. Returns false after 5 s.
    bool waitForCount(size_t count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 5s, [&] { return m_values.size() >= count; });
    }
    std::vector<std::uint32_t> values()
    {
        std::lock_guard lock(m_mutex);
        return m_values;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::uint32_t> m_values;
    std::optional<std::uint32_t> m_driveFree;
};

class DiskStatus : public storetest::RecyclingFixture {
protected:
    // Sets the length without writing content, which is enough where only sizes count. A failed
    // ASSERT leaves only this helper; the test that called it goes on.
    void writeFile(const QString& relative, qint64 bytes)
    {
        QDir().mkpath(QFileInfo(full(relative)).path());
        QFile file(full(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(bytes));
    }

    StorageCounters m_counters;
};

// 7.5 MB free, whatever the path.
class FixedSpace final : public DiskSpace {
public:
    // 15 MB halved is 7864320 bytes, so rounding down to whole megabytes shows as 7.
    std::optional<std::int64_t> freeBytes(const QString&) const override { return (std::int64_t(15) << 20) / 2; }
};

// With a period of one hour, a report within 5 s can only be the one made at the start, and a stop
// that waited for the period would hold the test for an hour.
TEST_F(DiskStatus, FirstReportComesAtOnceAndStopDoesNotWaitForThePeriod)
{
    struct Case {
        qint64 bytes;
        std::uint32_t mb;
    };
    // Whole megabytes plus one, while nothing stays 0: 3 * kMB - 1 holds two whole ones and gives
    // 3, and exactly one megabyte gives 2.
    const Case cases[] = { { 0, 0 }, { 1, 1 }, { kMB, 2 }, { 3 * kMB - 1, 3 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        // All cases use the same folder, so the file of the case before must go; the first case
        // finds none.
        QFile::remove(full(QStringLiteral("RecData/20261215/a.wav")));
        if (c.bytes > 0)
            writeFile(QStringLiteral("RecData/20261215/a.wav"), c.bytes);
        StorageCounters counters;
        // A drive of its own: the real one is shared, its free space moves while others write.
        const FixedSpace space;
        DiskStatusWorker worker(counters, { recData(), std::chrono::hours(1), &space });
        Reports reports;
        ASSERT_TRUE(worker.start(reports.sink()));
        EXPECT_TRUE(reports.waitFor([](std::uint32_t) { return true; }));
        worker.stop();
        EXPECT_EQ(reports.values(), std::vector<std::uint32_t> { c.mb });
        EXPECT_EQ(counters.usedBytes(), c.bytes);
        EXPECT_EQ(reports.driveFree(), std::uint32_t(GetDriveFreeMB(recData(), space)))
            << "measured as the dialog does";
        EXPECT_EQ(reports.driveFree(), 7u);
    }
}

TEST_F(DiskStatus, MeasuresOnceThenFollowsTheCounters)
{
    writeFile(QStringLiteral("RecData/20261215/a.wav"), 10);
    DiskStatusWorker worker(m_counters, { recData(), 5ms });
    Reports reports;
    ASSERT_TRUE(worker.start(reports.sink()));
    ASSERT_TRUE(reports.waitFor([](std::uint32_t mb) { return mb == 1; }));
    // A file the counters are not told about is not seen: the folder is not walked again.
    writeFile(QStringLiteral("RecData/20261215/b.wav"), 5 * kMB);
    // 10 bytes and one megabyte make 2. A new walk would have found b.wav as well and given 6.
    m_counters.addUsedBytes(kMB);
    EXPECT_TRUE(reports.waitFor([](std::uint32_t mb) { return mb == 2; }));
    const size_t before = reports.values().size();
    EXPECT_TRUE(reports.waitForCount(before + 3));
    for (std::uint32_t mb : reports.values())
        EXPECT_LE(mb, 2u) << "not measured again while the count holds";
    // A count that fell to nothing is not trusted: the folder is walked again.
    m_counters.subtractUsedBytes(10 * kMB);
    EXPECT_TRUE(reports.waitFor([](std::uint32_t mb) { return mb == 6; })) << "5 MB and 10 bytes, counted again";
    worker.stop();
    EXPECT_EQ(m_counters.usedBytes(), 5 * kMB + 10);
}

TEST_F(DiskStatus, NothingIsMeasuredOrReportedDuringARecyclingRun)
{
    writeFile(QStringLiteral("RecData/20261215/a.wav"), kMB);
    // Set before the start, so that even the first measurement falls into the run.
    m_counters.setRecycleState(StorageCounters::kRecycleRunning);
    DiskStatusWorker worker(m_counters, { recData(), 2ms });
    Reports reports;
    ASSERT_TRUE(worker.start(reports.sink()));
    // Expected to run out: 60 ms hold about 30 periods of 2 ms.
    EXPECT_FALSE(reports.waitFor([](std::uint32_t) { return true; }, 60ms));
    // The file on disk holds a megabyte, so a count of 0 shows that the folder was not walked.
    EXPECT_EQ(m_counters.usedBytes(), 0);
    m_counters.setRecycleState(StorageCounters::kRecycleIdle);
    EXPECT_TRUE(reports.waitFor([](std::uint32_t mb) { return mb == 2; }));
    worker.stop();
}

class Quota : public storetest::RecyclingFixture {
protected:
    // Builds a quota object whose signals end up in m_events. The connections name no receiver, so
    // each lambda runs in the thread that emits. They point at the fixture, which outlives the
    // object returned to the test.
    std::unique_ptr<DiskQuota> make(std::chrono::milliseconds period)
    {
        auto quota = std::make_unique<DiskQuota>(m_db, DiskQuota::Settings { recData(), period, false });
        QObject::connect(quota.get(), &DiskQuota::diskStatusChanged, [this](const DiskStatusView& v) {
            m_events << QStringLiteral("status %1/%2").arg(v.usedMB).arg(v.quotaMB);
        });
        QObject::connect(quota.get(), &DiskQuota::recyclingStarted, [this] { m_events << QStringLiteral("start"); });
        QObject::connect(quota.get(), &DiskQuota::recycleStepped, [this] { m_events << QStringLiteral("step"); });
        QObject::connect(quota.get(), &DiskQuota::recyclingFinished, [this, q = quota.get()](const RecycleOutcome&) {
            // Asked while the signal is being handled, to pin down that the object still counts as
            // recycling at that moment.
            m_events << QString::fromLatin1(q->isRecycling() ? "done while recycling" : "done idle");
        });
        return quota;
    }

    QStringList m_events;
};

TEST_F(Quota, AboveTheQuotaARunFreesSpaceAndTheNextReportShowsIt)
{
    setDeleteMB(QStringLiteral("1"));
    // Three megabytes read as 4, above the quota of 2; the one left at the end reads as 2 and just
    // meets it.
    for (int i = 0; i < 3; ++i)
        addRecording(QStringLiteral("20261215"), kMB);
    auto quota = make(20ms);
    quota->setQuotaMB(2);
    quota->start();
    ASSERT_TRUE(pumpUntil([&] { return m_events.contains(QStringLiteral("status 2/2")); }));
    quota->stop();
    EXPECT_EQ(m_events.mid(0, 5), (QStringList { "start", "step", "step", "done while recycling", "status 2/2" }));
    EXPECT_FALSE(quota->isRecycling());
    EXPECT_EQ(quota->counters().usedBytes(), kMB);
    EXPECT_EQ(rowIds().size(), 1u);
}

TEST_F(Quota, AReportAboveTheQuotaShowsNoStatusAndClampsUsedToTheQuota)
{
    auto quota = make(std::chrono::hours(1));
    quota->setQuotaMB(100);
    quota->handleDiskStatus(101);
    EXPECT_EQ(quota->usedMB(), 100u);
    // The run has begun by the time the call returns, so the next report meets it.
    EXPECT_TRUE(quota->isRecycling());
    quota->handleDiskStatus(150); // a run is going: no second one
    ASSERT_TRUE(pumpUntil([&] { return !quota->isRecycling(); }));
    EXPECT_TRUE(m_events.isEmpty()) << "a run that removes nothing is not shown";

    quota->setQuotaMB(0);
    quota->handleDiskStatus(1);
    EXPECT_EQ(quota->quotaMB(), 1u);
    EXPECT_EQ(m_events.last(), QStringLiteral("status 1/1"));
}

// A file that is no recording fills the quota by itself: recycling keeps every recording,
// says so once, and runs again only when something changed.
TEST_F(Quota, AQuotaRecordingsCannotMeetKeepsThemAndSaysSoOnce)
{
    setDeleteMB(QStringLiteral("100"));
    {
        QFile other(full(QStringLiteral("RecData/backup.tar")));
        ASSERT_TRUE(other.open(QIODevice::WriteOnly) && other.resize(101 * kMB));
    }
    std::vector<int> ids;
    // Seven files of 100 KB add 700 KB to the 101 MB, which reads as 102. Deleting every one would
    // leave 101 MB, still 102 and above 100.
    for (int i = 0; i < 7; ++i)
        ids.push_back(addRecording(QStringLiteral("20261215"), std::int64_t { 100 } * 1024));
    ASSERT_TRUE(m_db.UpdateMark(ids[3], 1));
    ASSERT_TRUE(m_db.UpdateMemo(ids[3], QStringLiteral("keep")));
    auto quota = make(5ms);
    QStringList said;
    QObject::connect(quota.get(), &DiskQuota::quotaUnreachable, [&](const QString& text) { said << text; });
    std::vector<int> percents;
    QObject::connect(
        quota.get(), &DiskQuota::diskStatusChanged, [&](const DiskStatusView& v) { percents.push_back(v.percent); });
    quota->setQuotaMB(100);
    quota->start();
    ASSERT_TRUE(pumpUntil([&] { return percents.size() >= 20; }));

    EXPECT_EQ(rowIds().size(), 7u) << "not one recording deleted";
    EXPECT_TRUE(quota->isQuotaOutOfReach());
    ASSERT_EQ(said.size(), 1) << said.join(u'\n').toStdString();
    EXPECT_TRUE(said[0].contains(QStringLiteral("100 MB"))) << said[0].toStdString();
    EXPECT_EQ(logCount(QStringLiteral(">>>>>>>>>>>>> Recycle Thread Start! <<<<<<<<<<<<<<<<")), 1) << "one run only";
    EXPECT_GT(percents.back(), 100) << "the bar shows the space above the quota";
    EXPECT_FALSE(m_events.contains(QStringLiteral("start")));

    // A larger quota is met; back to the smaller one, the answer is given again.
    quota->setQuotaMB(200);
    ASSERT_TRUE(pumpUntil([&] { return m_events.contains(QStringLiteral("status 102/200")); }));
    EXPECT_FALSE(quota->isQuotaOutOfReach());
    quota->setQuotaMB(100);
    ASSERT_TRUE(pumpUntil([&] { return said.size() == 2; }));
    quota->stop();
    EXPECT_EQ(rowIds().size(), 7u);
}

TEST_F(Quota, RecordingsPastTheDaysToKeepGoMarkedOnesStay)
{
    // Noon on 31 December 2026 makes 30 days reach back to 1 December: the November rows are past
    // it, the one of 20 December is not.
    class FixedClock final : public platform::Clock {
    public:
        std::int64_t now() const override { return QDateTime(QDate(2026, 12, 31), QTime(12, 0)).toSecsSinceEpoch(); }
    } clock;
    const int old = addRecording(QStringLiteral("20261101"), kMB);
    const int oldMarked = addRecording(QStringLiteral("20261102"), kMB);
    const int recent = addRecording(QStringLiteral("20261220"), kMB);
    storetest::RawConnection raw(m_path);
    // The start times are written through a second connection, and both old rows get the same one,
    // so that only the mark tells them apart.
    raw.exec("UPDATE RecordData SET strStartTime = '2026-11-01 10:00:00' WHERE nID IN (" + std::to_string(old) + ", "
        + std::to_string(oldMarked) + ")");
    raw.exec("UPDATE RecordData SET strStartTime = '2026-12-20 10:00:00' WHERE nID = " + std::to_string(recent));
    ASSERT_TRUE(m_db.UpdateMark(oldMarked, 1));

    auto quota = std::make_unique<DiskQuota>(
        m_db, DiskQuota::Settings { recData(), std::chrono::hours(1), false, &clock, nullptr });
    QStringList events;
    QObject::connect(quota.get(), &DiskQuota::recyclingStarted, [&] { events << "start"; });
    QObject::connect(quota.get(), &DiskQuota::recyclingFinished,
        [&](const RecycleOutcome& outcome) { events << QStringLiteral("done %1").arg(outcome.expired); });
    quota->setQuotaMB(2048);

    quota->handleDiskStatus(4); // off by default
    pumpFor(50ms);
    EXPECT_FALSE(quota->isRecycling());
    EXPECT_EQ(rowIds().size(), 3u);

    ASSERT_TRUE(m_db.PutSystemValue(QStringLiteral("KeepDays"), QStringLiteral("30")));
    quota->handleDiskStatus(4);
    // One expired row, not two: the marked one is as old and stays.
    ASSERT_TRUE(pumpUntil([&] { return events.contains(QStringLiteral("done 1")); }));
    EXPECT_EQ(events, (QStringList { "start", "done 1" }));
    EXPECT_EQ(rowIds(), (std::vector<int> { oldMarked, recent }));

    // Nothing left past its age: no run at all.
    quota->handleDiskStatus(3);
    EXPECT_FALSE(quota->isRecycling());
}

TEST_F(Quota, NothingIsReportedAfterStop)
{
    addRecording(QStringLiteral("20261215"), kMB);
    auto quota = make(1ms);
    quota->setQuotaMB(100);
    quota->start();
    quota->stop();
    // Delivers what the worker may have posted before the stop; that must not surface either.
    QCoreApplication::processEvents();
    pumpFor(20ms);
    EXPECT_TRUE(m_events.isEmpty()) << m_events.join(u',').toStdString();
}

} // namespace
