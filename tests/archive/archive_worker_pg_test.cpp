// The archive worker between a real station file and a real server: everything stored arrives
// once with its later changes, a server that goes away or hangs costs nothing but time, and the
// worker stops at once whatever the server does.

#include "recorder/archive/ArchiveClient.h"
#include "recorder/archive/ArchiveWorker.h"
#include "recorder/common/EventLog.h"

#include "archive/ArchiveTestSupport.h"
#include "support/EventLoop.h"
#include "support/MessageBoxRecorder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

using namespace archive;
using namespace std::chrono_literals;
using archivetest::ScratchDatabase;
using archivetest::StationFolder;
using testsupport::pumpUntil;

namespace {

// Periods a test can wait through: the product's own are seconds to minutes.
ArchiveWorkerSettings quick(const QString& connection)
{
    ArchiveWorkerSettings s;
    s.connection = connection;
    s.station = QStringLiteral("desk-1");
    s.retryBase = 20ms;
    s.retryLimit = 200ms;
    s.pollPeriod = 50ms;
    s.timeouts = { 2s, 2s };
    return s;
}

class ArchiveWorkerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_logDir.isValid());
        SetLogPath(m_logDir.filePath(QStringLiteral("recsys.log")));
    }
    void TearDown() override { SetLogPath(QString()); }

    QString log() const
    {
        QFile f(m_logDir.filePath(QStringLiteral("recsys.log")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // Follows what the worker reports, as the status bar would.
    void watch(ArchiveWorker& worker)
    {
        QObject::connect(&worker, &ArchiveWorker::waitingChanged, &worker, [this](int n) { m_shownWaiting = n; });
        QObject::connect(&worker, &ArchiveWorker::connectionChanged, &worker,
            [this](bool connected, const QString&) { m_shownConnected = connected; });
    }

    testsupport::ScopedMessageBoxRecorder m_boxes;
    QTemporaryDir m_logDir;
    int m_shownWaiting = -1;
    bool m_shownConnected = false;
};

TEST_F(ArchiveWorkerTest, EveryStoredRecordingArrivesWithItsLaterChangesAndStaysAfterLocalDeletes)
{
    ScratchDatabase scratch;
    StationFolder station;
    const QByteArray audio[]
        = { archivetest::audioBytes(1), archivetest::audioBytes(2, 70000), archivetest::audioBytes(3, 5) };
    const int mp3 = station.addRecording(QStringLiteral("2024-05-06 10:00:00"), audio[0]);
    const int wav = station.addRecording(QStringLiteral("2024-05-06 10:05:00"), audio[1], QStringLiteral("wav"));
    const int other = station.addRecording(
        QStringLiteral("2024-05-06 11:00:00"), audio[2], QStringLiteral("mp3"), QStringLiteral("0301234"));

    ArchiveWorker worker(station.db(), quick(scratch.connection()));
    watch(worker);
    ASSERT_TRUE(worker.start());
    ASSERT_TRUE(pumpUntil([&] { return m_shownWaiting == 0 && m_shownConnected; })) << log().toStdString();
    EXPECT_EQ(scratch.number("SELECT count(*) FROM recordings"), 3);
    EXPECT_EQ(scratch.text("SELECT string_agg(record_id || ':' || format || ':' || caller_id, ' ' ORDER BY "
                           "record_id) FROM recordings WHERE station = 'desk-1'"),
        QStringLiteral("%1:mp3: %2:wav: %3:mp3:0301234").arg(mp3).arg(wav).arg(other));
    ArchiveClient client;
    ASSERT_TRUE(client.open(scratch.connection()));
    const auto found = client.search(SearchCriteria { 0, 4102444800, {}, false, {}, {}, 10 });
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 3);
    for (const ArchivedRecording& r : *found) {
        SCOPED_TRACE(r.key.recordId);
        const auto file = client.fetchAudio(r.key);
        ASSERT_TRUE(file) << client.lastError().text.toStdString();
        QFile f(file->fileName());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), audio[r.key.recordId == mp3 ? 0 : r.key.recordId == wav ? 1 : 2]);
    }

    ASSERT_TRUE(station.db().UpdateMark(wav, 1));
    ASSERT_TRUE(station.db().UpdateMemo(wav, QStringLiteral("refund, see ticket 7")));
    worker.wake();
    ASSERT_TRUE(pumpUntil([&] {
        return scratch.text("SELECT mark || '|' || memo FROM recordings WHERE record_id = $1", { PgValue::number(wav) })
            == QStringLiteral("true|refund, see ticket 7");
    }));

    ASSERT_TRUE(station.db().DeleteRecords({ mp3, wav }));
    worker.wake();
    ASSERT_TRUE(pumpUntil([&] { return m_shownWaiting == 0; }));
    worker.stop();
    EXPECT_EQ(scratch.number("SELECT count(*) FROM recordings"), 3) << "local deletes never reach the archive";
    const ArchiveTotals totals = worker.totals();
    EXPECT_EQ(totals.inserted, 3);
    EXPECT_EQ(totals.replaced, 0) << "the WAV's two spool entries made one send";
    // One update for both, or one each when a pass came between them.
    EXPECT_GE(totals.detailsUpdated, 1);
    EXPECT_LE(totals.detailsUpdated, 2);
    EXPECT_TRUE(m_boxes->texts().isEmpty());
}

TEST_F(ArchiveWorkerTest, WhatWaitsWhileTheServerIsAwayOrHangsArrivesOnceWhenItIsBack)
{
    archivetest::OwnServer server;
    ASSERT_TRUE(server.started());
    StationFolder station;
    ArchiveWorker worker(station.db(), quick(server.connection()));
    watch(worker);
    ASSERT_TRUE(worker.start());
    station.addRecording(QStringLiteral("2024-05-06 09:00:00"), archivetest::audioBytes(0));
    ASSERT_TRUE(pumpUntil([&] { return m_shownWaiting == 0 && m_shownConnected; })) << log().toStdString();

    // Away: the station goes on storing and the count of what waits grows.
    ASSERT_TRUE(server.down());
    QList<int> ids;
    for (int i = 1; i <= 5; ++i)
        ids.append(station.addRecording(QStringLiteral("2024-05-06 10:0%1:00").arg(i), archivetest::audioBytes(i)));
    ASSERT_TRUE(station.db().UpdateMark(ids.front(), 1));
    worker.wake();
    ASSERT_TRUE(pumpUntil([&] { return m_shownWaiting == 5 && !m_shownConnected; }))
        << "shown " << m_shownWaiting << (m_shownConnected ? " connected" : " away") << ", the spool holds "
        << station.waiting() << "\n"
        << log().toStdString();
    EXPECT_TRUE(log().contains(QStringLiteral("[Archive] lost the archive"))) << log().toStdString();

    ASSERT_TRUE(server.up());
    ASSERT_TRUE(pumpUntil([&] { return m_shownWaiting == 0 && m_shownConnected; })) << log().toStdString();
    EXPECT_EQ(worker.totals().inserted, 6);
    EXPECT_EQ(worker.totals().replaced, 0) << "nothing was sent twice";

    // Hanging: a statement that gets no answer is given up and sent again later.
    ASSERT_TRUE(server.freeze());
    ids.append(station.addRecording(QStringLiteral("2024-05-06 11:00:00"), archivetest::audioBytes(6)));
    worker.wake();
    ASSERT_TRUE(pumpUntil([&] { return !m_shownConnected; })) << log().toStdString();
    ASSERT_TRUE(server.thaw());
    ASSERT_TRUE(pumpUntil([&] { return m_shownWaiting == 0 && m_shownConnected; })) << log().toStdString();
    worker.stop();

    ArchiveClient client;
    ASSERT_TRUE(client.open(server.connection()));
    const auto found = client.search(SearchCriteria { 0, 4102444800, {}, false, {}, {}, 100 });
    ASSERT_TRUE(found);
    EXPECT_EQ(found->size(), 7) << "each recording once";
    // A statement the hanging server took, and committed after the worker gave up on it, is
    // sent again: it replaces its own copy.
    EXPECT_LE(worker.totals().replaced, 1);
    EXPECT_EQ(worker.totals().inserted, 7 - worker.totals().replaced);
    for (const ArchivedRecording& r : *found)
        EXPECT_EQ(r.mark, r.key.recordId == ids.front()) << r.key.recordId;
    EXPECT_EQ(log().count(QStringLiteral("[Archive] lost the archive")), 2) << log().toStdString();
}

TEST_F(ArchiveWorkerTest, StopsAtOnceWhileTheServerSaysNothing)
{
    // A server that takes the connection and never answers.
    QTemporaryDir socketDir;
    QLocalServer silent;
    ASSERT_TRUE(silent.listen(socketDir.filePath(QStringLiteral(".s.PGSQL.5999"))));
    StationFolder station;
    station.addRecording(QStringLiteral("2024-05-06 10:00:00"), archivetest::audioBytes(1));
    ArchiveWorkerSettings settings = quick(QStringLiteral("host=%1 port=5999 user=desk").arg(socketDir.path()));
    settings.timeouts = { 1h, 1h };
    ArchiveWorker worker(station.db(), settings);
    ASSERT_TRUE(worker.start());
    // The worker is inside its connection attempt, waiting for an answer that never comes.
    ASSERT_TRUE(pumpUntil([&] { return silent.hasPendingConnections(); }));
    const auto before = std::chrono::steady_clock::now();
    worker.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 30s) << "an hour's timeout did not hold up the stop";
    EXPECT_FALSE(worker.isRunning());
    EXPECT_EQ(station.waiting(), 1);
}

TEST_F(ArchiveWorkerTest, ARecordingTheArchiveRefusesHoldsUpNoOther)
{
    ScratchDatabase scratch;
    StationFolder station;
    {
        ArchiveClient owner;
        ASSERT_TRUE(owner.open(scratch.connection()));
    }
    // A rule of the site's own that one recording breaks. Eight recordings to a transaction:
    // the refused one spoils the one it shares with seven others, which then go alone.
    scratch.query("ALTER TABLE recordings ADD CONSTRAINT no_test_calls CHECK (caller_id <> '000')");
    int refused = 0;
    for (int i = 1; i <= 12; ++i) {
        const int nID = station.addRecording(QStringLiteral("2024-05-06 10:%1:00").arg(i, 2, 10, QLatin1Char('0')),
            archivetest::audioBytes(i), QStringLiteral("mp3"), i == 3 ? QStringLiteral("000") : QString());
        refused = i == 3 ? nID : refused;
    }
    ArchiveWorkerSettings settings = quick(scratch.connection());
    settings.batchRecordings = 1;
    ArchiveWorker worker(station.db(), settings);
    watch(worker);
    ASSERT_TRUE(worker.start());
    ASSERT_TRUE(pumpUntil([&] {
        return scratch.number("SELECT count(*) FROM recordings") == 11 && m_shownWaiting == 1;
    })) << log().toStdString();
    EXPECT_EQ(log().count(QStringLiteral("the archive refused recording")), 1) << log().toStdString();
    EXPECT_TRUE(log().contains(QStringLiteral("the archive refused recording %1").arg(refused))) << log().toStdString();

    scratch.query("ALTER TABLE recordings DROP CONSTRAINT no_test_calls");
    ASSERT_TRUE(pumpUntil([&] { return m_shownWaiting == 0; })) << log().toStdString();
    worker.stop();
    EXPECT_EQ(scratch.number("SELECT count(*) FROM recordings"), 12);
    EXPECT_EQ(scratch.number("SELECT max(times_sent) FROM recordings"), 1) << "the spoilt transaction left nothing";
    EXPECT_EQ(worker.totals().inserted, 12);
    EXPECT_TRUE(m_shownConnected) << "a refusal is no lost connection";
}

TEST_F(ArchiveWorkerTest, EachCommittedTransactionLeavesTheSpoolAtOnceSoAnEndMidPassSendsNothingTwice)
{
    ScratchDatabase scratch;
    StationFolder station;
    {
        ArchiveClient owner;
        ASSERT_TRUE(owner.open(scratch.connection()));
    }
    QList<int> ids;
    for (int i = 1; i <= 6; ++i) {
        ids.append(station.addRecording(
            QStringLiteral("2024-05-06 10:%1:00").arg(i, 2, 10, QLatin1Char('0')), archivetest::audioBytes(i)));
    }
    // The server takes the fifth recording only once the test lets it: the pass stops there,
    // its first four transactions committed, as a kill or a lost server would find it.
    scratch.query(QStringLiteral("CREATE FUNCTION hold_back() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                                 "IF NEW.record_id = %1 THEN PERFORM pg_advisory_xact_lock(4242); END IF; "
                                 "RETURN NEW; END $$")
                      .arg(ids[4])
                      .toUtf8()
                      .constData());
    scratch.query("CREATE TRIGGER hold_back BEFORE INSERT ON recordings FOR EACH ROW EXECUTE FUNCTION hold_back()");
    scratch.query("SELECT pg_advisory_lock(4242)");

    ArchiveWorkerSettings settings = quick(scratch.connection());
    settings.batchRecordings = 1;
    // The worker waits for the fifth as long as it takes: no timeout ends the pass for it.
    settings.timeouts = { 1h, 1h };
    {
        ArchiveWorker worker(station.db(), settings);
        ASSERT_TRUE(worker.start());
        ASSERT_TRUE(pumpUntil([&] { return station.waiting() == 2; }))
            << station.waiting() << " recordings wait: the committed ones are still spooled";
        EXPECT_EQ(scratch.number("SELECT count(*) FROM recordings"), 4);
        // The end comes now, mid-pass.
        worker.stop();
    }
    scratch.query("SELECT pg_advisory_unlock(4242)");

    ArchiveWorker next(station.db(), settings);
    watch(next);
    ASSERT_TRUE(next.start());
    ASSERT_TRUE(pumpUntil([&] { return m_shownWaiting == 0 && m_shownConnected; })) << log().toStdString();
    next.stop();
    // Only what the spool still held went again: the sixth recording may have been taken by the
    // server after the stop gave up on the fifth, and then replaces its own copy.
    EXPECT_EQ(next.totals().inserted + next.totals().replaced, 2);
    EXPECT_EQ(scratch.number("SELECT count(*) FROM recordings"), 6);
    EXPECT_EQ(scratch.number(QStringLiteral("SELECT max(times_sent) FROM recordings WHERE record_id <= %1")
                                 .arg(ids[3])
                                 .toUtf8()
                                 .constData()),
        1)
        << "nothing committed before the end was sent again";
}

TEST_F(ArchiveWorkerTest, AMemoWithANulReadsTheSameHereAndInTheArchive)
{
    ScratchDatabase scratch;
    StationFolder station;
    const int nID = station.addRecording(QStringLiteral("2024-05-06 10:00:00"), archivetest::audioBytes(1));
    ASSERT_TRUE(station.db().UpdateMemo(nID, QString::fromUtf16(u"A\0BC", 4)));
    ArchiveWorker worker(station.db(), quick(scratch.connection()));
    watch(worker);
    ASSERT_TRUE(worker.start());
    ASSERT_TRUE(pumpUntil([&] { return m_shownWaiting == 0 && m_shownConnected; })) << log().toStdString();
    worker.stop();
    QList<CRecordData> rows;
    ASSERT_TRUE(station.db().GetRecentRecords(rows));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().strMemo, QStringLiteral("ABC"));
    EXPECT_EQ(scratch.text("SELECT memo FROM recordings WHERE record_id = $1", { PgValue::number(nID) }),
        rows.first().strMemo);
}

TEST_F(ArchiveWorkerTest, RecordingsThatCannotGoAreLeftOutWithALine)
{
    ScratchDatabase scratch;
    StationFolder station;
    const int missing = station.addRecording(QStringLiteral("2024-05-06 10:00:00"), archivetest::audioBytes(1));
    const int large = station.addRecording(QStringLiteral("2024-05-06 10:01:00"), archivetest::audioBytes(2, 5000));
    const int fine = station.addRecording(QStringLiteral("2024-05-06 10:02:00"), archivetest::audioBytes(3, 100));
    QList<CRecordData> rows;
    ASSERT_TRUE(station.db().GetRecentRecords(rows));
    for (const CRecordData& r : rows) {
        if (r.nID == missing) {
            ASSERT_TRUE(QFile::remove(station.path(r.strFile)));
        }
    }
    ArchiveWorkerSettings settings = quick(scratch.connection());
    settings.largestAudio = 1000;
    ArchiveWorker worker(station.db(), settings);
    watch(worker);
    ASSERT_TRUE(worker.start());
    ASSERT_TRUE(pumpUntil([&] { return m_shownWaiting == 0; })) << log().toStdString();
    worker.stop();
    EXPECT_EQ(scratch.text("SELECT string_agg(record_id::text, ' ') FROM recordings"), QString::number(fine));
    EXPECT_TRUE(log().contains(QStringLiteral("recording %1 is not archived: its file").arg(missing)));
    EXPECT_TRUE(log().contains(QStringLiteral("recording %1 is not archived: its file").arg(large)));
    EXPECT_EQ(worker.totals().dropped, 2);
}

} // namespace

namespace {

// An archive that refuses every recording (here: a rule of its own; in the field a read-only
// server or no right to insert) is said as a refusal, with its answer, and no longer once it
// takes them; the connection stays.
TEST_F(ArchiveWorkerTest, AnArchiveThatRefusesEveryRecordingSaysSoUntilItTakesThem)
{
    ScratchDatabase scratch;
    StationFolder station;
    {
        ArchiveClient owner;
        ASSERT_TRUE(owner.open(scratch.connection()));
    }
    scratch.query("ALTER TABLE recordings ADD CONSTRAINT closed_for_now CHECK (false)");
    for (int i = 1; i <= 3; ++i)
        station.addRecording(QStringLiteral("2024-05-06 10:0%1:00").arg(i), archivetest::audioBytes(i));
    ArchiveWorker worker(station.db(), quick(scratch.connection()));
    watch(worker);
    bool refusing = false;
    QString answer;
    QObject::connect(&worker, &ArchiveWorker::refusingChanged, &worker, [&](bool on, const QString& text) {
        refusing = on;
        answer = text;
    });
    ASSERT_TRUE(worker.start());
    ASSERT_TRUE(pumpUntil([&] { return refusing; })) << log().toStdString();
    EXPECT_TRUE(answer.contains(QStringLiteral("closed_for_now"))) << answer.toStdString();
    EXPECT_TRUE(m_shownConnected);
    EXPECT_EQ(m_shownWaiting, 3);

    scratch.query("ALTER TABLE recordings DROP CONSTRAINT closed_for_now");
    ASSERT_TRUE(pumpUntil([&] { return !refusing && m_shownWaiting == 0; })) << log().toStdString();
    EXPECT_TRUE(answer.isEmpty());
}

// "Send now" ends the pause after a failure: the server back is tried at once, not after the
// pause (an hour here).
TEST_F(ArchiveWorkerTest, RetryNowTriesTheServerAtOnceInAPauseAfterAFailure)
{
    archivetest::OwnServer server;
    ASSERT_TRUE(server.started());
    ASSERT_TRUE(server.down());
    StationFolder station;
    station.addRecording(QStringLiteral("2024-05-06 09:00:00"), archivetest::audioBytes(0));
    ArchiveWorkerSettings settings = quick(server.connection());
    settings.retryBase = 1h;
    settings.retryLimit = 1h;
    ArchiveWorker worker(station.db(), settings);
    QList<bool> told;
    QObject::connect(&worker, &ArchiveWorker::connectionChanged, &worker,
        [&](bool connected, const QString&) { told << connected; });
    watch(worker);
    ASSERT_TRUE(worker.start());
    ASSERT_TRUE(pumpUntil([&] { return told == QList<bool> { false }; })) << log().toStdString();
    ASSERT_TRUE(server.up());
    worker.wake(); // something new waits: only counted during the pause
    QCoreApplication::processEvents();
    EXPECT_EQ(told, QList<bool> { false });
    worker.retryNow();
    ASSERT_TRUE(pumpUntil([&] { return m_shownConnected && m_shownWaiting == 0; })) << log().toStdString();
    EXPECT_EQ(told, (QList<bool> { false, true }));
}

} // namespace
