// The archive's evidence (schema version 3) between a real station file and a real server: the
// digest checked on arrival, the hold a station never clears, the chain, manifests and key.

#include "recorder/archive/ArchiveClient.h"
#include "recorder/archive/ArchiveSchema.h"
#include "recorder/archive/ArchiveWorker.h"
#include "recorder/common/EventLog.h"
#include "recorder/evidence/EvidenceWorker.h"
#include "recorder/evidence/StationKey.h"

#include "archive/ArchiveTestSupport.h"
#include "support/EventLoop.h"
#include "support/MessageBoxRecorder.h"

#include <QFile>

#include <gtest/gtest.h>

#include <chrono>

using namespace archive;
using namespace std::chrono_literals;
using archivetest::ScratchDatabase;
using archivetest::StationFolder;
using testsupport::pumpUntil;

namespace {

TEST(ArchiveEvidence, AnOlderArchiveGainsTheEvidenceColumnsInPlaceAndKeepsItsRecordings)
{
    ScratchDatabase scratch;
    PgConnection db;
    ASSERT_TRUE(db.open(scratch.connection()));
    QString problem;
    // Stopping at version 2 gives a table without the evidence columns, so the row below is stored
    // in the older form.
    ASSERT_TRUE(ensureSchemaVersion(db, 2, problem)) << problem.toStdString();
    // PostgreSQL refuses a row that fits no partition, so the month has to be added before this
    // direct insert.
    scratch.query("SELECT archive_add_month(to_timestamp(1709600000))");
    scratch.query("INSERT INTO recordings (station, record_id, start_time, format, audio) "
                  "VALUES ('desk-1', 7, to_timestamp(1709600000), 'mp3', '\\x0102')");
    const std::optional<SchemaState> state = ensureSchema(db, problem);
    ASSERT_TRUE(state) << problem.toStdString();
    EXPECT_EQ(state->versionFound, 2);
    EXPECT_EQ(state->version, kSchemaVersion);
    // A null would swallow the whole concatenation, so the expected text also shows that
    // caller_name and pauses are filled with empty strings in an old row. Only sha256 stays null,
    // and the audio is still the two bytes 01 02.
    EXPECT_EQ(scratch.text("SELECT caller_name || '|' || coalesce(sha256, 'null') || '|' || hold || '|' || pauses "
                           "|| '|' || encode(audio, 'hex') FROM recordings"),
        "|null|false||0102");
    for (const char* table : { "chain_entries", "manifests", "station_keys" })
        EXPECT_EQ(scratch.number("SELECT count(*) FROM information_schema.tables WHERE table_name = $1",
                      { PgValue::text(QString::fromLatin1(table)) }),
            1)
            << table;
}

class ArchiveEvidenceWorker : public ::testing::Test {
protected:
    // The log is directed to a temporary folder before the key is made, so messages from the
    // workers land there.
    void SetUp() override
    {
        ASSERT_TRUE(m_logDir.isValid());
        SetLogPath(m_logDir.filePath(QStringLiteral("recsys.log")));
        bool created = false;
        QString problem;
        m_key = evidence::StationKey::loadOrCreate(m_station.path("evidence"), created, problem);
        ASSERT_TRUE(m_key) << problem.toStdString();
    }
    // The log path is cleared here because the folder it points into is deleted with the fixture,
    // after this call.
    void TearDown() override { SetLogPath(QString()); }

    // Runs the evidence work on the calling thread with a worker that lives for this call only.
    // Each call uses the same folder and key, so a later drain continues the station's chain. The
    // tests need it before the archive worker can send digests or new chain entries.
    void drain()
    {
        evidence::EvidenceWorker::Settings settings;
        settings.evidenceFolder = m_station.path("evidence");
        settings.idlePriority = false;
        evidence::EvidenceWorker worker(m_station.db(), &*m_key, settings, {});
        worker.setStationName(QStringLiteral("desk-1"));
        worker.drain(true);
    }

    // Short retry and poll periods let a missed attempt be repeated within a fraction of a second,
    // well inside the time a test waits.
    ArchiveWorkerSettings quick() const
    {
        ArchiveWorkerSettings s;
        s.connection = m_scratch.connection();
        s.station = QStringLiteral("desk-1");
        s.retryBase = 20ms;
        s.retryLimit = 100ms;
        s.pollPeriod = 50ms;
        s.timeouts = { 5s, 5s };
        return s;
    }

    // Declared first, the recorder is in place before the other members are made and outlasts
    // them.
    testsupport::ScopedMessageBoxRecorder m_boxes;
    QTemporaryDir m_logDir;
    ScratchDatabase m_scratch;
    StationFolder m_station;
    // Empty until SetUp has loaded the key; drain() dereferences it, so it must not be called
    // earlier.
    std::optional<evidence::StationKey> m_key;
};

// Follows two recordings from the station's file to the server. One is altered after its digest
// was taken and must stay behind, the other must arrive with its evidence. The arrived one then
// shows which changes from the station may touch its hold.
TEST_F(ArchiveEvidenceWorker, TheArchiveChecksTheDigestKeepsASupervisorsHoldAndTakesTheChain)
{
    const int changed = m_station.addRecording(QStringLiteral("2024-03-05 10:00:00"), archivetest::audioBytes(1),
        QStringLiteral("mp3"), QStringLiteral("5551234"));
    const int kept = m_station.addRecording(QStringLiteral("2024-03-05 11:00:00"), archivetest::audioBytes(2),
        QStringLiteral("mp3"), QStringLiteral("5550000"));
    drain();
    // One recording's file is changed after its digest was recorded.
    bool found = false;
    CRecordData row;
    ASSERT_TRUE(m_station.db().GetRecord(changed, found, row));
    QFile file(m_station.db().FullFilePath(row.strFile));
    // Opening for reading and writing keeps the contents, whereas write-only would truncate the
    // file. The single byte written at offset 100 is then a change that the digest has to reveal.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.seek(100);
    file.write("x");
    file.close();

    ArchiveWorker worker(m_station.db(), quick());
    QList<int> mismatched;
    // Connected before start(), so that an early mismatch cannot be missed.
    QObject::connect(
        &worker, &ArchiveWorker::digestMismatch, &worker, [&](int nID, const QString&) { mismatched << nID; });
    ASSERT_TRUE(worker.start());
    ASSERT_TRUE(pumpUntil([&] { return !mismatched.isEmpty() && worker.connected(); }));
    ASSERT_TRUE(pumpUntil([&] { return m_scratch.number("SELECT count(*) FROM recordings") == 1; }));
    // The whole list is compared, so a second report of the same recording or one about the intact
    // recording would fail too.
    EXPECT_EQ(mismatched, QList<int> { changed });
    EXPECT_EQ(m_scratch.number("SELECT record_id FROM recordings"), kept);
    ASSERT_TRUE(m_station.db().GetRecord(kept, found, row));
    EXPECT_EQ(m_scratch.text("SELECT sha256 FROM recordings"), row.strSha256);
    EXPECT_EQ(m_scratch.text("SELECT caller_name FROM recordings"), row.strCallerName);
    // The changed one stays in the spool; the chain, the manifest and the key arrive.
    int waiting = 0;
    ASSERT_TRUE(m_station.db().CountArchiveWaiting(waiting));
    // The refused recording is still counted as waiting; it is neither dropped nor marked as sent.
    EXPECT_EQ(waiting, 1);
    ASSERT_TRUE(pumpUntil([&] { return m_scratch.number("SELECT count(*) FROM chain_entries") == 3; }));
    ASSERT_TRUE(pumpUntil([&] { return m_scratch.number("SELECT count(*) FROM manifests") == 1; }));
    EXPECT_EQ(m_scratch.text("SELECT key_id FROM station_keys WHERE station = 'desk-1'"), m_key->keyId());

    // A supervisor holds it; the station's next change of its details leaves the hold.
    m_scratch.query("UPDATE recordings SET hold = true");
    // The new memo serves as a signal: once it shows up in the archive, the details have been
    // applied and the hold can be checked.
    ASSERT_TRUE(m_station.db().UpdateMemo(kept, QStringLiteral("disputed")));
    worker.wake();
    ASSERT_TRUE(pumpUntil([&] { return m_scratch.text("SELECT memo FROM recordings") == "disputed"; }));
    EXPECT_EQ(m_scratch.text("SELECT hold::text FROM recordings"), "true");
    // The station's own hold and release travel as chain entries and set it.
    ASSERT_TRUE(m_station.db().UpdateHold(kept, true));
    ASSERT_TRUE(m_station.db().UpdateHold(kept, false));
    // The hold and release must be in the chain before the archive worker is woken, because they
    // reach the server as chain entries.
    drain();
    worker.wake();
    // The three entries from before plus the hold and the release make five.
    ASSERT_TRUE(pumpUntil([&] { return m_scratch.number("SELECT count(*) FROM chain_entries") == 5; }));
    // The archive's row was held until now, so false can only come from the station's release,
    // applied after its hold.
    EXPECT_EQ(m_scratch.text("SELECT hold::text FROM recordings"), "false");
    worker.stop();
}

} // namespace
