/*
 * Exercises the chain of evidence entries the worker writes for a data folder, and the check that
 * reads it back. Recordings are added, held or deleted through the database, drain lets the worker
 * turn that into hashed, linked entries and sign a manifest, and verify compares rows, files,
 * entries and manifests. The fixture starts each test with three recordings and a signed chain of
 * four entries, so further entries begin at index 4. The tampering cases bypass the station with
 * raw SQL or file edits and name the text the check has to report.
 */
#include "EvidenceTestSupport.h"

#include "recorder/evidence/ChainEncoding.h"
#include "recorder/evidence/ManifestFolder.h"
#include "recorder/store/RecordingDeletion.h"
#include "recorder/store/RecycleWorker.h"
#include "recorder/store/StorageCounters.h"

using namespace evidencetest;
using storetest::RawConnection;

namespace {

class EvidenceChain : public EvidenceTest {
protected:
    void SetUp() override
    {
        EvidenceTest::SetUp();
        // Size and letter both depend on i, so each file has its own digest and a test can work it
        // out again: call2.mp3 is 2000 bytes of 'c'.
        for (int i = 1; i <= 3; ++i)
            m_ids << addRecording(QStringLiteral("call%1.mp3").arg(i), QByteArray(qsizetype(1000) * i, char('a' + i)));
        // Runs once after all three are added, so the worker finds them together and its choice of
        // order shows in the chain. It also signs the first manifest.
        drain();
    }
    QList<int> m_ids;
};

TEST_F(EvidenceChain, EachStoredRecordingHasItsDigestAndAnEntryThatFollowsTheOneBefore)
{
    const QList<ChainRecord> entries = chain();
    ASSERT_EQ(entries.size(), 4);
    EXPECT_EQ(entries[0].strKind, "genesis");
    EXPECT_EQ(entries[0].strReason, m_key->keyId());
    // The first entry has no predecessor, so a fixed value takes the place of the previous hash.
    EXPECT_EQ(entries[0].strPrev, evidence::zeroHash());
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        const ChainRecord& e = entries[i];
        EXPECT_EQ(e.strKind, "stored");
        EXPECT_EQ(e.strPrev, entries[i - 1].strHash);
        // Worked out again from the entry's own fields. With the check above, this ties each entry
        // to its content and to the entry before it.
        EXPECT_EQ(e.strHash, evidence::entryHash(e));
        // Newest first: a new call's entry never waits behind older ones.
        const int n = int(m_ids.indexOf(e.nID)) + 1;
        // The ids were noted oldest first, so they are read from the back: entry 1 belongs to
        // m_ids[2], the third recording, whose file is 3000 bytes of 'd'.
        EXPECT_EQ(e.nID, m_ids[3 - i]);
        EXPECT_EQ(e.strSha256, sha256Of(QByteArray(qsizetype(1000) * n, char('a' + n))));
        EXPECT_EQ(e.strDTMF, "12");
        EXPECT_EQ(e.strPauses, "1000:500");
        bool found = false;
        CRecordData row;
        ASSERT_TRUE(m_db.GetRecord(e.nID, found, row));
        // The digest is stored twice, in the recording's row and in its chain entry, and the two
        // must agree.
        EXPECT_EQ(row.strSha256, e.strSha256);
    }
    // The digest travels: the archive's spool has a details entry for it.
    EXPECT_EQ(sql("SELECT count(*) FROM ArchiveSpool WHERE nAudio = 0"), "3");
    const evidence::VerifyReport report = verify();
    EXPECT_TRUE(report.ok()) << report.differences.join('\n').toStdString() << report.problem.toStdString();
    EXPECT_EQ(report.recordings, 3);
    EXPECT_EQ(report.manifests, 1);
}

TEST_F(EvidenceChain, DeletionsHoldsAndReleasesJoinTheChainWithTheirReason)
{
    ASSERT_TRUE(m_db.UpdateHold(m_ids[0], true));
    ASSERT_TRUE(m_db.UpdateHold(m_ids[0], false));
    ASSERT_TRUE(m_db.DeleteRecordFor(m_ids[1], CRecordDatabase::DeletionReason::Operator));
    // Noted in the same statement: a station killed now enters them at its next start.
    EXPECT_EQ(sql("SELECT group_concat(strKind, ',') FROM EvidencePending"), "hold,release,deleted");
    drain();
    const QList<ChainRecord> entries = chain();
    // The four entries from SetUp and one for each of the three changes, in the order they were
    // made.
    ASSERT_EQ(entries.size(), 7);
    EXPECT_EQ(entries[4].strKind, "hold");
    EXPECT_EQ(entries[5].strKind, "release");
    EXPECT_EQ(entries[6].strKind, "deleted");
    EXPECT_EQ(entries[6].nID, m_ids[1]);
    EXPECT_EQ(entries[6].strReason, "operator");
    // Entry 2 is the stored entry of the same recording, m_ids[1]. The deletion repeats its
    // digest, so the chain still says which file it was after the row is gone.
    EXPECT_EQ(entries[6].strSha256, entries[2].strSha256);
    EXPECT_EQ(sql("SELECT count(*) FROM EvidencePending"), "0");
    const evidence::VerifyReport report = verify();
    EXPECT_TRUE(report.ok()) << report.differences.join('\n').toStdString();
}

TEST_F(EvidenceChain, AHeldRecordingIsNeverDeleted)
{
    ASSERT_TRUE(m_db.UpdateHold(m_ids[0], true));
    // The operator is told why.
    CRecordData held;
    bool found = false;
    ASSERT_TRUE(m_db.GetRecord(m_ids[0], found, held));
    const RecordingDeletion outcome = deleteRecordings(m_db, { held });
    ASSERT_EQ(outcome.notDeleted.size(), 1);
    EXPECT_EQ(outcome.notDeleted[0].reason, RecordingDeletion::Reason::Held);
    // Keep-by-age and quota recycling pass it by.
    StorageCounters counters;
    RecycleWorker recycler(m_db, counters);
    RecycleGoal goal;
    // Far in the future, so all three recordings count as expired and the hold alone can save one.
    // That leaves two to be recycled.
    goal.expiredBefore = QStringLiteral("2099-01-01 00:00:00");
    goal.freeSpace = true;
    const RecycleOutcome recycled = recycler.run({}, goal);
    EXPECT_EQ(recycled.expired, 2);
    EXPECT_TRUE(QFileInfo::exists(path("RecData/2024-03-05/call1.mp3")));
    // And nothing deletes its row behind the station's back.
    RawConnection raw(path("DOraData.fdb"));
    // The raw connection does not go through CRecordDatabase, so the refusal has to come from the
    // database itself.
    EXPECT_NE(raw.exec("DELETE FROM RecordData WHERE nID = " + std::to_string(m_ids[0]), false), SQLITE_OK);
    EXPECT_EQ(sql("SELECT count(*) FROM RecordData"), "1");
    drain();
    const QList<ChainRecord> entries = chain();
    // Four entries from SetUp, the hold at index 4 and the two deletions by age at 5 and 6.
    ASSERT_EQ(entries.size(), 7);
    EXPECT_EQ(entries[5].strReason, "age");
    EXPECT_TRUE(verify().ok()) << verify().differences.join('\n').toStdString();
}

TEST_F(EvidenceChain, TheChainGoesOnAcrossARestart)
{
    const int added = addRecording(QStringLiteral("call4.mp3"), "four");
    // Neither this deletion nor the new recording is drained by the first run, so the next worker
    // has to find both in the database.
    m_db.DeleteRecordFor(m_ids[2], CRecordDatabase::DeletionReason::Recycling);
    // A new run: a new connection, a new worker.
    CRecordDatabase again;
    ASSERT_TRUE(again.Open(path("DOraData.fdb")));
    evidence::EvidenceWorker::Settings settings;
    // The same folder as before, so the new manifest joins the first and the check counts two.
    settings.evidenceFolder = path("evidence");
    settings.idlePriority = false;
    evidence::EvidenceWorker(again, &*m_key, settings, {}).drain(true);
    const QList<ChainRecord> entries = chain();
    ASSERT_EQ(entries.size(), 6);
    // The noted deletion enters the chain before the new recording's digest, although the
    // recording was added first.
    EXPECT_EQ(entries[4].nID, m_ids[2]);
    EXPECT_EQ(entries[4].strKind, "deleted");
    EXPECT_EQ(entries[5].nID, added);
    // A new worker must link to the last stored entry; a second genesis would mean it had begun
    // another chain.
    EXPECT_EQ(
        std::count_if(entries.begin(), entries.end(), [](const ChainRecord& e) { return e.strKind == "genesis"; }), 1);
    const evidence::VerifyReport report = verify();
    EXPECT_TRUE(report.ok()) << report.differences.join('\n').toStdString();
    EXPECT_EQ(report.manifests, 2);
}

// What someone changes behind the station's back, and what the check then says.
struct Tampering {
    // Becomes part of the test's name, so it must be unique and made of characters gtest accepts
    // there, without spaces or hyphens.
    const char* name;
    // Gets the base fixture, whose members are public. m_ids is out of reach there, which is why
    // the cases write recording numbers out.
    std::function<void(EvidenceTest&)> change;
    const char* reported;
};

class EvidenceTampering : public EvidenceChain, public ::testing::WithParamInterface<Tampering> { };

TEST_P(EvidenceTampering, IsReported)
{
    GetParam().change(*this);
    const evidence::VerifyReport report = verify();
    EXPECT_FALSE(report.ok());
    // Looks for a part of the joined text, because one change may lead to several differences.
    EXPECT_TRUE(report.differences.join('\n').contains(QString::fromUtf8(GetParam().reported)))
        << report.differences.join('\n').toStdString();
}

// Opens a connection of its own, past the station's code, but the database's triggers still fire
// unless a case drops them first.
void rawSql(EvidenceTest& t, const std::string& statement)
{
    RawConnection(t.m_dir.filePath("DOraData.fdb")).exec(statement);
}

QString manifestPath(EvidenceTest& t)
{
    // SetUp leaves one manifest. With an empty list, value(0) gives a default entry where an index
    // would be out of range.
    return evidence::ManifestFolder(t.m_dir.filePath("evidence")).files().value(0).path;
}

// Recording 2 is call2.mp3 and its entry is number 3: genesis is 1, and the stored entries follow
// newest first, 2 for recording 3, 3 for recording 2 and 4 for recording 1.
const Tampering kTamperings[] = {
    { "OneByteOfAFile",
        [](EvidenceTest& t) {
            QByteArray bytes = storetest::fileBytes(t.m_dir.filePath("RecData/2024-03-05/call2.mp3"));
            // The length stays at 2000 bytes, so only the digest can show the change.
            bytes[500] = 'z';
            storetest::writeFile(t.m_dir.filePath("RecData/2024-03-05/call2.mp3"), bytes);
        },
        "changed file: recording 2" },
    { "AFileRemoved", [](EvidenceTest& t) { QFile::remove(t.m_dir.filePath("RecData/2024-03-05/call2.mp3")); },
        "missing file: recording 2" },
    { "ARowDeletedWithTheTriggersDropped",
        [](EvidenceTest& t) {
            // With the trigger gone the deletion leaves no note, and the check finds a stored
            // entry without a row. The next case keeps the trigger, so the same DELETE is reported
            // as made outside the station.
            rawSql(t, "DROP TRIGGER Evidence_Deleted");
            rawSql(t, "DELETE FROM RecordData WHERE nID = 2");
        },
        "missing row: recording 2" },
    { "ARowDeletedByHand", [](EvidenceTest& t) { rawSql(t, "DELETE FROM RecordData WHERE nID = 2"); },
        "recording 2 was deleted outside the station" },
    { "ARowsDigits", [](EvidenceTest& t) { rawSql(t, "UPDATE RecordData SET strDTMF = '99' WHERE nID = 2"); },
        "changed row: recording 2 differs from chain entry 3 in its digits" },
    { "AnEntryAltered", [](EvidenceTest& t) { rawSql(t, "UPDATE EvidenceChain SET strCallerID = '1' WHERE nSeq = 3"); },
        "altered chain entry 3" },
    { "AnEntryRemoved", [](EvidenceTest& t) { rawSql(t, "DELETE FROM EvidenceChain WHERE nSeq = 3"); },
        "missing chain entry 3" },
    { "TheLastEntryRemoved", [](EvidenceTest& t) { rawSql(t, "DELETE FROM EvidenceChain WHERE nSeq = 4"); },
        "missing chain entry 4: manifest" },
    { "TheManifest",
        [](EvidenceTest& t) {
            const QString p = manifestPath(t);
            QByteArray text = storetest::fileBytes(p);
            // The manifest stays readable but now claims one entry less, so its text no longer
            // fits the signature beside it.
            text.replace("entries: 4", "entries: 3");
            storetest::writeFile(p, text);
        },
        "bad signature: manifest" },
    { "TheSignature", [](EvidenceTest& t) { QFile::remove(manifestPath(t) + QStringLiteral(".minisig")); },
        "has no signature file" },
};

INSTANTIATE_TEST_SUITE_P(Evidence, EvidenceTampering, ::testing::ValuesIn(kTamperings),
    [](const ::testing::TestParamInfo<Tampering>& tp) { return std::string(tp.param.name); });

} // namespace
