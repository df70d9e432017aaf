// The archive's spool in the station's own file: filled by the file's triggers whichever way a
// row changes, emptied only entry by entry.

#include "recorder/store/RecordDatabase.h"

#include "store/StoreTestSupport.h"
#include "support/MessageBoxRecorder.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

using storetest::RawConnection;

namespace {

// Each test works on its own copy of the built template, opened through m_db. The template already
// has the spool table and its triggers, so the tests only change rows and then look at which
// entries appeared.
class ArchiveSpool : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QFileInfo::exists(storetest::builtTemplate())) << "the build makes the template";
        m_path = m_dir.filePath(QStringLiteral("DOraData.fdb"));
        ASSERT_TRUE(QFile::copy(storetest::builtTemplate(), m_path));
        ASSERT_TRUE(m_db.Open(m_path));
    }

    // A copy of the template as a version without the archive made it: no spool, no settings.
    QString fileWithoutArchive()
    {
        // The name is fixed and QFile::copy doesn't overwrite, so this can be called once per
        // test. The plain connection closes on return, and the caller gets a file nobody holds
        // open.
        const QString old = m_dir.filePath(QStringLiteral("old.fdb"));
        EXPECT_TRUE(QFile::copy(storetest::builtTemplate(), old));
        RawConnection raw(old);
        // The triggers must go as well as the table: one left behind would write to a missing
        // table and make changes to recordings fail. raw.exec reports a DROP that fails, so a
        // trigger renamed in the template is noticed here.
        for (const char* name :
            { "ArchiveSpool_NewRecording", "ArchiveSpool_FinalFile", "ArchiveSpool_Details", "ArchiveSpool_Deleted" })
            raw.exec(std::string("DROP TRIGGER ") + name);
        raw.exec("DROP TABLE ArchiveSpool");
        raw.exec("DELETE FROM SystemConfig WHERE strName LIKE 'Archive%'");
        return old;
    }

    int insert(const QString& file)
    {
        // The file name decides what happens: a path is a finished recording and is spooled at
        // once, while "tmp" stands for one still being converted.
        CRecordData r;
        r.nChannel = 1;
        r.strName = QStringLiteral("ZEV100");
        r.strStartTime = QStringLiteral("2024-05-06 10:11:12");
        r.nTimeLength = 30;
        r.strFile = file;
        int nID = 0;
        EXPECT_TRUE(m_db.InsertRecord(r, nID));
        return nID;
    }

    // "id:audio" per entry, oldest first.
    std::string spool()
    {
        // Reads from the start, at most 1000 entries. One audio entry for row 1 and one change to
        // row 2 give "1:audio 2:details ", and the space at the end belongs to the expected texts
        // too.
        QList<ArchiveSpoolEntry> entries;
        EXPECT_TRUE(m_db.ReadArchiveSpool(0, 1000, entries));
        std::string text;
        for (const ArchiveSpoolEntry& e : entries)
            text += std::to_string(e.record.nID) + (e.bAudio ? ":audio " : ":details ");
        return text;
    }

    int waiting()
    {
        // Starts at -1, so a count that was never filled in can't pass for an empty spool.
        int count = -1;
        EXPECT_TRUE(m_db.CountArchiveWaiting(count));
        return count;
    }

    testsupport::ScopedMessageBoxRecorder m_boxes;
    QTemporaryDir m_dir;
    QString m_path;
    CRecordDatabase m_db;
};

TEST_F(ArchiveSpool, FinalFilesAndDetailChangesAreSpooledOnceEach)
{
    const int wav = insert(QStringLiteral("RecData/20240506/a.wav"));
    const int mp3 = insert(QStringLiteral("tmp"));
    EXPECT_EQ(spool(), std::to_string(wav) + ":audio ") << "a file being converted is not final";

    // The first call gives the row its final file and spools it. The second sets the same name and
    // must add nothing; the mark and memo pairs below check the same for details.
    ASSERT_TRUE(m_db.UpdateFile(mp3, QStringLiteral("RecData/20240506/b_ID2.mp3")));
    ASSERT_TRUE(m_db.UpdateFile(mp3, QStringLiteral("RecData/20240506/b_ID2.mp3")));
    ASSERT_TRUE(m_db.UpdateMark(wav, 1));
    ASSERT_TRUE(m_db.UpdateMark(wav, 1));
    ASSERT_TRUE(m_db.UpdateMemo(wav, QStringLiteral("call back")));
    ASSERT_TRUE(m_db.UpdateMemo(wav, QStringLiteral("call back")));
    // Entries stand in the order of the changes, not of the rows. The mark and the memo each leave
    // an entry of their own, although both belong to one recording.
    EXPECT_EQ(spool(),
        std::to_string(wav) + ":audio " + std::to_string(mp3) + ":audio " + std::to_string(wav) + ":details "
            + std::to_string(wav) + ":details ")
        << "setting a value a row already holds spools nothing";
    // Four entries, but only two recordings are behind them.
    EXPECT_EQ(waiting(), 2);

    QList<ArchiveSpoolEntry> entries;
    ASSERT_TRUE(m_db.ReadArchiveSpool(0, 1000, entries));
    // The entry came from the memo change, yet it shows the mark as well: an entry brings the row
    // as it stands when read, not the single change that caused it.
    const ArchiveSpoolEntry& last = entries.last();
    EXPECT_TRUE(last.bRowFound);
    EXPECT_EQ(last.record.strMemo, QStringLiteral("call back"));
    EXPECT_TRUE(last.record.bMark);
    EXPECT_EQ(last.record.strFile, m_dir.filePath(QStringLiteral("RecData/20240506/a.wav"))) << "full path";
}

TEST_F(ArchiveSpool, RemovingEntriesLeavesThoseThatCameLater)
{
    const int nID = insert(QStringLiteral("RecData/a.wav"));
    QList<ArchiveSpoolEntry> taken;
    ASSERT_TRUE(m_db.ReadArchiveSpool(0, 1000, taken));
    ASSERT_EQ(taken.size(), 1);
    // A change while the recording is on its way to the server.
    ASSERT_TRUE(m_db.UpdateMemo(nID, QStringLiteral("later")));
    // Removal goes by sequence number, not by recording. Both entries have the same nID, so
    // removing by that would also drop the memo change, which was never sent.
    ASSERT_TRUE(m_db.RemoveArchiveSpool({ taken.front().nSeq }));
    EXPECT_EQ(spool(), std::to_string(nID) + ":details ");

    QList<ArchiveSpoolEntry> after;
    // The number given is itself left out, so a reader can pass the last one it handled.
    ASSERT_TRUE(m_db.ReadArchiveSpool(taken.front().nSeq, 1000, after));
    EXPECT_EQ(after.size(), 1) << "reading on from a sequence number skips what came before";
}

TEST_F(ArchiveSpool, DeletingRowsTakesTheirEntriesButNoOthers)
{
    const int gone = insert(QStringLiteral("RecData/a.wav"));
    const int kept = insert(QStringLiteral("RecData/b.wav"));
    // Gives the row a second entry, so the deletion has both an audio and a details entry to take
    // along.
    ASSERT_TRUE(m_db.UpdateMark(gone, 1));
    ASSERT_TRUE(m_db.DeleteRecords({ gone }));
    EXPECT_EQ(spool(), std::to_string(kept) + ":audio ");
}

TEST_F(ArchiveSpool, AFileMadeBeforeTheArchiveGetsTheSameSpoolAtOpen)
{
    const QString old = fileWithoutArchive();
    // Covers the table and its triggers, names and SQL text alike, so an upgraded file must match
    // a new one to the letter. The inner query sorts, so the order of creation makes no
    // difference.
    const std::string schema = "SELECT group_concat(name || ': ' || sql, char(10)) FROM (SELECT name, sql FROM "
                               "sqlite_master WHERE name LIKE 'ArchiveSpool%' ORDER BY name)";
    const std::string settings = "SELECT group_concat(strName || '=' || strValue, ' ') FROM (SELECT strName, "
                                 "strValue FROM SystemConfig WHERE strName LIKE 'Archive%' ORDER BY strName)";
    // The first round upgrades the file, the second opens one that is already upgraded and must
    // leave the spool's schema as it is.
    for (int open = 0; open < 2; ++open) {
        SCOPED_TRACE(open == 0 ? "upgraded" : "opened again");
        {
            // The inner block closes the database before the plain connections below look at the
            // file.
            CRecordDatabase db;
            ASSERT_TRUE(db.Open(old));
            CRecordData r;
            r.strStartTime = QStringLiteral("2024-05-06 10:11:12");
            r.strFile = QStringLiteral("RecData/x.wav");
            int nID = 0;
            ASSERT_TRUE(db.InsertRecord(r, nID));
            EXPECT_TRUE(db.SetSystemValue(QStringLiteral("ArchiveStation"), QStringLiteral("desk-7")));
        }
        EXPECT_EQ(RawConnection(old).text(schema), RawConnection(m_path).text(schema));
        EXPECT_EQ(RawConnection(old).text(settings), "ArchiveConnection= ArchiveEarlierUpTo=0 ArchiveStation=desk-7")
            << "it held no recording before its spool";
        // Each round inserts one recording: 1 entry after the first, 2 after the second. More
        // would mean that an insert is spooled twice or that opening adds entries of its own.
        EXPECT_EQ(RawConnection(old).number("SELECT count(*) FROM ArchiveSpool"), open + 1);
    }
    // The upgrade happens without asking or telling the user anything.
    EXPECT_TRUE(m_boxes->texts().isEmpty()) << m_boxes->texts().join(u'\n').toStdString();
}

TEST_F(ArchiveSpool, RecordingsFromBeforeTheSpoolAreSpooledOnlyWhenAskedOldestFirstAndOnce)
{
    const QString old = fileWithoutArchive();
    {
        // A file of a version without the archive, with five recordings; the third's MP3 was
        // being made when that version ended.
        RawConnection raw(old);
        // The rows get ids 1 to 5 in this order. No trigger exists yet, so the spool knows nothing
        // of them.
        raw.exec("INSERT INTO RecordData (strStartTime, strFile) VALUES ('2024-01-01 10:00:00', 'RecData/a.mp3'), "
                 "('2024-01-02 10:00:00', 'RecData/b.mp3'), ('2024-01-03 10:00:00', 'tmp'), "
                 "('2024-01-04 10:00:00', 'RecData/d.wav'), ('2024-01-05 10:00:00', 'RecData/e.mp3')");
    }
    // Takes the database as a parameter, because the test opens the old file twice and m_db is a
    // different file.
    const auto spoolOf = [](CRecordDatabase& db) {
        QList<ArchiveSpoolEntry> entries;
        EXPECT_TRUE(db.ReadArchiveSpool(0, 1000, entries));
        std::string ids;
        for (const ArchiveSpoolEntry& e : entries)
            ids += std::to_string(e.record.nID) + ' ';
        return ids;
    };
    {
        CRecordDatabase db;
        ASSERT_TRUE(db.Open(old));
        int left = -1;
        ASSERT_TRUE(db.GetEarlierRecordings(left));
        // Rows 1, 2, 4 and 5; row 3 has no final file and isn't counted.
        EXPECT_EQ(left, 4);
        EXPECT_EQ(spoolOf(db), "") << "nothing is sent unless asked";
        CRecordData call;
        call.strStartTime = QStringLiteral("2024-05-06 10:11:12");
        call.strFile = QStringLiteral("RecData/f.wav");
        int nID = 0;
        ASSERT_TRUE(db.InsertRecord(call, nID));
        EXPECT_EQ(spoolOf(db), "6 ") << "a new call is spooled as always";

        int spooled = -1;
        // The number is a limit. The oldest two, 1 and 2, go behind the new call 6, so earlier
        // recordings don't hold up current ones.
        ASSERT_TRUE(db.SpoolEarlierRecordings(2, spooled));
        EXPECT_EQ(spooled, 2);
        EXPECT_EQ(spoolOf(db), "6 1 2 ");
        ASSERT_TRUE(db.GetEarlierRecordings(left));
        EXPECT_EQ(left, 2);
    }
    // A new object on the same file: how far the earlier recordings have got must be kept in the
    // file, not in memory.
    CRecordDatabase db;
    ASSERT_TRUE(db.Open(old));
    int spooled = -1;
    // Goes on after row 2, passes over 3 and takes 4 and 5, so a skipped row doesn't use up the
    // limit.
    ASSERT_TRUE(db.SpoolEarlierRecordings(2, spooled));
    EXPECT_EQ(spooled, 2) << "the one still being converted spools itself once it has its file";
    EXPECT_EQ(spoolOf(db), "6 1 2 4 5 ");
    // Zero tells the caller that there is nothing left to ask for.
    ASSERT_TRUE(db.SpoolEarlierRecordings(2, spooled));
    EXPECT_EQ(spooled, 0);
    int left = -1;
    ASSERT_TRUE(db.GetEarlierRecordings(left));
    EXPECT_EQ(left, 0);
    EXPECT_EQ(spoolOf(db), "6 1 2 4 5 ") << "each once";

    // A file made from the template has none: its spool saw every recording.
    insert(QStringLiteral("RecData/g.wav"));
    ASSERT_TRUE(m_db.GetEarlierRecordings(left));
    EXPECT_EQ(left, 0);
    EXPECT_TRUE(m_boxes->texts().isEmpty()) << m_boxes->texts().join(u'\n').toStdString();
}

} // namespace
