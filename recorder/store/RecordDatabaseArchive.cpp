#include "recorder/store/RecordDatabase.h"

#include <array>

// The archive's spool: what waits to be sent to the central archive, kept in the station's
// own file so it outlives a restart, a crash or a server that is away for days.

namespace {

// The same objects the template creates (DOraData.sql), written so that SQLite keeps the same
// text for both: a file made before the archive ends up like a new one.
constexpr std::array<const char16_t*, 6> kSpoolObjects {
    u"CREATE TABLE IF NOT EXISTS ArchiveSpool (\n"
    u"    nSeq INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    u"    nID INTEGER NOT NULL,\n"
    u"    nAudio INTEGER NOT NULL DEFAULT 0\n"
    u")",
    u"CREATE INDEX IF NOT EXISTS ArchiveSpool_ID ON ArchiveSpool (nID)",
    u"CREATE TRIGGER IF NOT EXISTS ArchiveSpool_NewRecording AFTER INSERT ON RecordData\n"
    u"WHEN new.strFile NOT IN ('', 'tmp')\n"
    u"BEGIN\n"
    u"    INSERT INTO ArchiveSpool (nID, nAudio) VALUES (new.nID, 1);\n"
    u"END",
    u"CREATE TRIGGER IF NOT EXISTS ArchiveSpool_FinalFile AFTER UPDATE OF strFile ON RecordData\n"
    u"WHEN new.strFile NOT IN ('', 'tmp') AND new.strFile IS NOT old.strFile\n"
    u"BEGIN\n"
    u"    INSERT INTO ArchiveSpool (nID, nAudio) VALUES (new.nID, 1);\n"
    u"END",
    u"CREATE TRIGGER IF NOT EXISTS ArchiveSpool_Details\n"
    u"AFTER UPDATE OF strName, nTimeLength, strCallerID, strDTMF, strMemo, strCalleeID, nMark ON RecordData\n"
    u"WHEN old.strName IS NOT new.strName OR old.nTimeLength IS NOT new.nTimeLength\n"
    u"    OR old.strCallerID IS NOT new.strCallerID OR old.strDTMF IS NOT new.strDTMF\n"
    u"    OR old.strMemo IS NOT new.strMemo OR old.strCalleeID IS NOT new.strCalleeID OR old.nMark IS NOT new.nMark\n"
    u"BEGIN\n"
    u"    INSERT INTO ArchiveSpool (nID, nAudio) VALUES (new.nID, 0);\n"
    u"END",
    u"CREATE TRIGGER IF NOT EXISTS ArchiveSpool_Deleted AFTER DELETE ON RecordData\n"
    u"BEGIN\n"
    u"    DELETE FROM ArchiveSpool WHERE nID = old.nID;\n"
    u"END",
};

constexpr std::array<const char16_t*, 2> kArchiveSettings { u"ArchiveConnection", u"ArchiveStation" };

// The recordings a file held before its spool existed (its triggers never saw them): those up to
// this row; the template says 0. Sending them is the operator's choice (ArchiveSendEarlier).
const QString kEarlierUpTo = QStringLiteral("ArchiveEarlierUpTo");
// The last of them spooled so far, oldest first.
const QString kEarlierDone = QStringLiteral("ArchiveEarlierDone");

} // namespace

void CRecordDatabase::prepareArchiveSpool()
{
    guarded<bool>(false, [&] {
        // Read first: a file that has everything is not written to (it may be read-only).
        CppSQLite3Query present
            = m_db.query(QStringLiteral("SELECT (SELECT count(*) FROM sqlite_master WHERE name IN ('ArchiveSpool', "
                                        "'ArchiveSpool_ID', 'ArchiveSpool_NewRecording', 'ArchiveSpool_FinalFile', "
                                        "'ArchiveSpool_Details', 'ArchiveSpool_Deleted')) + (SELECT count(*) FROM "
                                        "SystemConfig WHERE strName IN ('ArchiveConnection', 'ArchiveStation', "
                                        "'ArchiveEarlierUpTo'))"));
        const bool complete
            = !present.atEnd() && present.intAt(0) == int(kSpoolObjects.size() + kArchiveSettings.size() + 1);
        present.release();
        if (complete)
            return true;
        // Before the spool is made: every row there now is one its triggers will never see. A file
        // that had the spool without this mark (from the version before it) counts all its rows
        // so: sending one again replaces the archive's copy with the same.
        m_db.execute(QStringLiteral("INSERT OR IGNORE INTO SystemConfig (strName, strValue) SELECT "
                                    "'ArchiveEarlierUpTo', coalesce(max(nID), 0) FROM RecordData"));
        // Each statement stands alone and may be repeated: a run cut short is finished next time.
        for (const char16_t* sql : kSpoolObjects)
            m_db.execute(QString::fromUtf16(sql));
        for (const char16_t* name : kArchiveSettings)
            m_db.executeWithValues(
                QStringLiteral("INSERT OR IGNORE INTO SystemConfig (strName, strValue) VALUES (?, '')"),
                { QString::fromUtf16(name) });
        return true;
    });
}

bool CRecordDatabase::ReadArchiveSpool(int nAfterSeq, int nLimit, QList<ArchiveSpoolEntry>& entries)
{
    return guarded<bool>(false, [&] {
        // One statement: each row is read no earlier than the entries that name it, so an entry's
        // change is always in what is sent for it.
        CppSQLite3Query query = m_db.queryWithValues(
            QStringLiteral(
                "SELECT s.nSeq, s.nAudio, r.nID IS NOT NULL, r.nID, r.nChannel, r.strExt, r.strName, "
                "r.strStartTime, r.nTimeLength, r.strCallerID, r.strDTMF, r.strMemo, r.strFile, r.nType, "
                "r.strCalleeID, r.nMark, s.nID%1 FROM ArchiveSpool s LEFT JOIN RecordData r ON r.nID = s.nID "
                "WHERE s.nSeq > ? ORDER BY s.nSeq LIMIT ?")
                .arg(archiveEvidenceColumns()),
            { nAfterSeq, nLimit });
        for (; !query.atEnd(); query.advance()) {
            const CppSQLite3RowLock lock(query);
            ArchiveSpoolEntry e;
            e.nSeq = query.intAt(0);
            e.bAudio = query.intAt(1) == 1;
            e.bRowFound = query.intAt(2) == 1;
            CRecordData& r = e.record;
            r.nID = query.intAt(16);
            if (e.bRowFound) {
                r.nChannel = query.intAt(4);
                r.strExt = query.textAt(5);
                r.strName = query.textAt(6);
                r.strStartTime = query.textAt(7);
                r.nTimeLength = query.intAt(8);
                r.strCallerID = query.textAt(9);
                r.strDTMF = query.textAt(10);
                r.strMemo = storedMemo(query.textAt(11));
                r.strFile = fullPath(query.textAt(12));
                r.nType = query.intAt(13);
                r.strCalleeID = query.textAt(14);
                r.bMark = query.intAt(15) == 1;
                readArchiveEvidence(query, 17, r);
            }
            entries.append(std::move(e));
        }
        return true;
    });
}

bool CRecordDatabase::RemoveArchiveSpool(const QList<int>& seqs)
{
    if (seqs.isEmpty())
        return true;
    // One statement however many: one commit, and a catch-up of thousands does not wait for
    // the disk once per few hundred.
    QString list = QStringLiteral("[");
    list.reserve(seqs.size() * 8 + 2);
    for (int seq : seqs) {
        if (list.size() > 1)
            list += u',';
        list += QString::number(seq);
    }
    list += u']';
    return guarded<bool>(false, [&] {
        m_db.executeWithValues(
            QStringLiteral("DELETE FROM ArchiveSpool WHERE nSeq IN (SELECT value FROM json_each(?))"), { list });
        return true;
    });
}

bool CRecordDatabase::CountArchiveWaiting(int& nCount)
{
    return guarded<bool>(false, [&] {
        CppSQLite3Query query = m_db.query(QStringLiteral("SELECT count(DISTINCT nID) FROM ArchiveSpool"));
        nCount = query.atEnd() ? 0 : query.intAt(0);
        return true;
    });
}

bool CRecordDatabase::GetRecordFile(int nID, bool& bFound, QString& strFile)
{
    return guarded<bool>(false, [&] {
        CppSQLite3Query query
            = m_db.queryWithValues(QStringLiteral("SELECT strFile FROM RecordData WHERE nID = ?"), { nID });
        bFound = !query.atEnd();
        strFile = bFound ? query.textAt(0) : QString();
        return true;
    });
}

bool CRecordDatabase::GetEarlierRecordings(int& nLeft)
{
    return guarded<bool>(false, [&] {
        CppSQLite3Query query = m_db.queryWithValues(
            QStringLiteral("SELECT count(*) FROM RecordData WHERE nID > ifnull((SELECT CAST(strValue AS INTEGER) "
                           "FROM SystemConfig WHERE strName = ?), 0) AND nID <= ifnull((SELECT CAST(strValue AS "
                           "INTEGER) FROM SystemConfig WHERE strName = ?), 0) AND strFile NOT IN ('', 'tmp')"),
            { kEarlierDone, kEarlierUpTo });
        nLeft = query.atEnd() ? 0 : query.intAt(0);
        return true;
    });
}

bool CRecordDatabase::SpoolEarlierRecordings(int nLimit, int& nSpooled)
{
    nSpooled = 0;
    return guarded<bool>(false, [&] {
        CppSQLite3Query range = m_db.queryWithValues(
            QStringLiteral("SELECT ifnull((SELECT CAST(strValue AS INTEGER) FROM SystemConfig WHERE strName = ?), 0), "
                           "ifnull((SELECT CAST(strValue AS INTEGER) FROM SystemConfig WHERE strName = ?), 0)"),
            { kEarlierDone, kEarlierUpTo });
        const int done = range.atEnd() ? 0 : range.intAt(0);
        const int upTo = range.atEnd() ? 0 : range.intAt(1);
        range.release();
        if (done >= upTo)
            return true;
        CppSQLite3Query next = m_db.queryWithValues(
            QStringLiteral("SELECT max(nID) FROM (SELECT nID FROM RecordData WHERE nID > ? AND nID <= ? AND strFile "
                           "NOT IN ('', 'tmp') ORDER BY nID LIMIT ?)"),
            { done, upTo, nLimit });
        // None left: the rest of the range holds no final file (a "tmp" row spools itself later).
        const int last = next.atEnd() || next.intAt(0) <= 0 ? upTo : next.intAt(0);
        next.release();
        CppSQLite3Query count = m_db.queryWithValues(
            QStringLiteral("SELECT count(*) FROM RecordData WHERE nID > ? AND nID <= ? AND strFile NOT IN ('', 'tmp')"),
            { done, last });
        nSpooled = count.atEnd() ? 0 : count.intAt(0);
        count.release();
        // Oldest first, each as a new recording would be; then the mark moves past them. An end
        // between the two spools them once more, which sends nothing twice to the archive but
        // the same copy.
        m_db.executeWithValues(QStringLiteral("INSERT INTO ArchiveSpool (nID, nAudio) SELECT nID, 1 FROM RecordData "
                                              "WHERE nID > ? AND nID <= ? AND strFile NOT IN ('', 'tmp') ORDER BY nID"),
            { done, last });
        m_db.executeWithValues(
            QStringLiteral("INSERT INTO SystemConfig (strName, strValue) VALUES (?, ?) ON CONFLICT (strName) DO "
                           "UPDATE SET strValue = excluded.strValue"),
            { kEarlierDone, QString::number(last) });
        return true;
    });
}
