// Evidence in the station's file: each row's digest, hold and pauses, the chain of what was
// stored and removed, and what waits to join it.
#include "recorder/store/RecordDatabase.h"

#include "recorder/common/EventLog.h"

#include <QFileInfo>

#include <array>

namespace {

// prepareEvidence raises a lower user_version to this number and leaves an equal or higher one
// alone.
constexpr int kSchemaVersion = 3; // the template's user_version

// One column to add to RecordData: the name is looked up in the table's column list, and the
// definition is the text that follows it in ALTER TABLE.
struct Column {
    const char16_t* name;
    const char16_t* definition;
};

// The same definitions as the template's (DOraData.sql), so an upgraded file reads like a new one.
constexpr std::array<Column, 4> kColumns { {
    { u"strSha256", u"TEXT" },
    { u"nHold", u"INTEGER DEFAULT 0" },
    { u"strPauses", u"TEXT DEFAULT ''" },
    { u"strDeleteReason", u"TEXT DEFAULT ''" },
} };

// Must list exactly what kObjects creates. prepareEvidence compares the number found with this
// array's size, so a name that kObjects does not make would send each start through the upgrade
// again.
constexpr std::array<const char16_t*, 8> kObjectNames { u"EvidenceChain", u"EvidencePending", u"RecordData_Undigested",
    u"Evidence_Deleted", u"Evidence_Hold", u"Evidence_HoldKeeps", u"Evidence_Chained", u"ArchiveSpool_Digest" };

// Written as DOraData.sql has them, so that SQLite keeps the same text for both.
constexpr std::array<const char16_t*, 8> kObjects {
    u"CREATE TABLE IF NOT EXISTS EvidenceChain (\n"
    u"    nSeq INTEGER PRIMARY KEY,\n"
    u"    strKind TEXT NOT NULL,\n"
    u"    strTime TEXT NOT NULL,\n"
    u"    nID INTEGER NOT NULL DEFAULT 0,\n"
    u"    strStartTime TEXT NOT NULL DEFAULT '',\n"
    u"    nTimeLength INTEGER NOT NULL DEFAULT 0,\n"
    u"    nChannel INTEGER NOT NULL DEFAULT 0,\n"
    u"    strCallerID TEXT NOT NULL DEFAULT '',\n"
    u"    strCalleeID TEXT NOT NULL DEFAULT '',\n"
    u"    strDTMF TEXT NOT NULL DEFAULT '',\n"
    u"    strPauses TEXT NOT NULL DEFAULT '',\n"
    u"    strSha256 TEXT NOT NULL DEFAULT '',\n"
    u"    strReason TEXT NOT NULL DEFAULT '',\n"
    u"    strPrev TEXT NOT NULL,\n"
    u"    strHash TEXT NOT NULL,\n"
    u"    nPend INTEGER NOT NULL DEFAULT 0\n"
    u")",
    u"CREATE TABLE IF NOT EXISTS EvidencePending (\n"
    u"    nPend INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    u"    strKind TEXT NOT NULL,\n"
    u"    strTime TEXT NOT NULL,\n"
    u"    nID INTEGER NOT NULL,\n"
    u"    strStartTime TEXT NOT NULL DEFAULT '',\n"
    u"    nTimeLength INTEGER NOT NULL DEFAULT 0,\n"
    u"    nChannel INTEGER NOT NULL DEFAULT 0,\n"
    u"    strCallerID TEXT NOT NULL DEFAULT '',\n"
    u"    strCalleeID TEXT NOT NULL DEFAULT '',\n"
    u"    strDTMF TEXT NOT NULL DEFAULT '',\n"
    u"    strPauses TEXT NOT NULL DEFAULT '',\n"
    u"    strSha256 TEXT NOT NULL DEFAULT '',\n"
    u"    strReason TEXT NOT NULL DEFAULT ''\n"
    u")",
    u"CREATE INDEX IF NOT EXISTS RecordData_Undigested ON RecordData (nID) WHERE strSha256 IS NULL",
    u"CREATE TRIGGER IF NOT EXISTS Evidence_Deleted AFTER DELETE ON RecordData\n"
    u"BEGIN\n"
    u"    INSERT INTO EvidencePending (strKind, strTime, nID, strStartTime, nTimeLength, nChannel, strCallerID,\n"
    u"        strCalleeID, strDTMF, strPauses, strSha256, strReason)\n"
    u"    VALUES ('deleted', strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), old.nID, ifnull(old.strStartTime, ''),\n"
    u"        ifnull(old.nTimeLength, 0), ifnull(old.nChannel, 0), ifnull(old.strCallerID, ''),\n"
    u"        ifnull(old.strCalleeID, ''), ifnull(old.strDTMF, ''), ifnull(old.strPauses, ''),\n"
    u"        ifnull(old.strSha256, ''), ifnull(old.strDeleteReason, ''));\n"
    u"END",
    u"CREATE TRIGGER IF NOT EXISTS Evidence_Hold AFTER UPDATE OF nHold ON RecordData\n"
    u"WHEN ifnull(old.nHold, 0) <> ifnull(new.nHold, 0)\n"
    u"BEGIN\n"
    u"    INSERT INTO EvidencePending (strKind, strTime, nID, strStartTime, nTimeLength, nChannel, strCallerID,\n"
    u"        strCalleeID, strDTMF, strPauses, strSha256)\n"
    u"    VALUES (CASE WHEN ifnull(new.nHold, 0) = 1 THEN 'hold' ELSE 'release' END,\n"
    u"        strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), new.nID, ifnull(new.strStartTime, ''),\n"
    u"        ifnull(new.nTimeLength, 0), ifnull(new.nChannel, 0), ifnull(new.strCallerID, ''),\n"
    u"        ifnull(new.strCalleeID, ''), ifnull(new.strDTMF, ''), ifnull(new.strPauses, ''),\n"
    u"        ifnull(new.strSha256, ''));\n"
    u"END",
    u"CREATE TRIGGER IF NOT EXISTS Evidence_HoldKeeps BEFORE DELETE ON RecordData\n"
    u"WHEN ifnull(old.nHold, 0) = 1\n"
    u"BEGIN\n"
    u"    SELECT RAISE(ABORT, 'the recording is on legal hold');\n"
    u"END",
    u"CREATE TRIGGER IF NOT EXISTS Evidence_Chained AFTER INSERT ON EvidenceChain\n"
    u"BEGIN\n"
    u"    UPDATE RecordData SET strSha256 = new.strSha256 WHERE new.strKind = 'stored' AND nID = new.nID;\n"
    u"    DELETE FROM EvidencePending WHERE new.nPend > 0 AND nPend = new.nPend;\n"
    u"END",
    u"CREATE TRIGGER IF NOT EXISTS ArchiveSpool_Digest AFTER UPDATE OF strSha256 ON RecordData\n"
    u"WHEN new.strSha256 IS NOT old.strSha256\n"
    u"BEGIN\n"
    u"    INSERT INTO ArchiveSpool (nID, nAudio) VALUES (new.nID, 0);\n"
    u"END",
};

// The columns every chain read and append names, in this order.
constexpr const char16_t* kChainColumns
    = u"nSeq, strKind, strTime, nID, strStartTime, nTimeLength, nChannel, strCallerID, strCalleeID, strDTMF, "
      u"strPauses, strSha256, strReason, strPrev, strHash";

// Reads fifteen neighbouring fields by position, beginning at first, so the SELECT must keep the
// order of kChainColumns. ReadPendingEvidence uses it too, with constants in the places its table
// has no column for.
ChainRecord readChainRow(const CppSQLite3Query& q, int first = 0)
{
    ChainRecord e;
    e.nSeq = q.intAt(first);
    e.strKind = q.textAt(first + 1);
    e.strTime = q.textAt(first + 2);
    e.nID = q.intAt(first + 3);
    e.strStartTime = q.textAt(first + 4);
    e.nTimeLength = q.intAt(first + 5);
    e.nChannel = q.intAt(first + 6);
    e.strCallerID = q.textAt(first + 7);
    e.strCalleeID = q.textAt(first + 8);
    e.strDTMF = q.textAt(first + 9);
    e.strPauses = q.textAt(first + 10);
    e.strSha256 = q.textAt(first + 11);
    e.strReason = q.textAt(first + 12);
    e.strPrev = q.textAt(first + 13);
    e.strHash = q.textAt(first + 14);
    return e;
}

} // namespace

// Sets m_hasEvidence, which decides whether the chain, hold and digest methods work at all and
// which SQL the shared ones build. It becomes true when the file already has everything or when
// the upgrade has run to its end.
void CRecordDatabase::prepareEvidence()
{
    m_hasEvidence = guarded<bool>(false, [&] {
        // Read first: a file that has everything is not written to (it may be read-only).
        QStringList missingColumns;
        // The missing columns are collected by name because SQLite's ADD COLUMN has no IF NOT
        // EXISTS: adding one that is already there is an error, and a run cut short may have added
        // just some of them.
        for (const Column& column : kColumns) {
            CppSQLite3Query found
                = m_db.queryWithValues(QStringLiteral("SELECT count(*) FROM pragma_table_info('RecordData') "
                                                      "WHERE name = ?"),
                    { QString::fromUtf16(column.name) });
            if (found.atEnd() || found.intAt(0) == 0)
                missingColumns << QString::fromUtf16(column.name);
        }
        int objects = 0;
        for (const char16_t* name : kObjectNames) {
            CppSQLite3Query found = m_db.queryWithValues(
                QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = ?"), { QString::fromUtf16(name) });
            objects += found.atEnd() ? 0 : found.intAt(0);
        }
        // Both must be complete. A file with all four columns but seven of the eight objects goes
        // on to the upgrade, where no column is added and IF NOT EXISTS passes over the seven.
        if (missingColumns.isEmpty() && objects == int(kObjectNames.size()))
            return true;
        // Each statement stands alone and may be repeated: a run cut short is finished next time.
        for (const Column& column : kColumns) {
            if (missingColumns.contains(QString::fromUtf16(column.name)))
                m_db.execute(QStringLiteral("ALTER TABLE RecordData ADD COLUMN %1 %2")
                                 .arg(QString::fromUtf16(column.name), QString::fromUtf16(column.definition)));
        }
        // After the columns, since the RecordData_Undigested index names strSha256 and cannot be
        // made without it. ArchiveSpool_Digest writes to the ArchiveSpool table that
        // prepareArchiveSpool makes; SQLite looks for that table when the trigger fires, not when
        // it is created.
        for (const char16_t* sql : kObjects)
            m_db.execute(QString::fromUtf16(sql));
        CppSQLite3Query version = m_db.query(QStringLiteral("PRAGMA user_version"));
        const int current = version.atEnd() ? 0 : version.intAt(0);
        version.release();
        if (current < kSchemaVersion)
            m_db.execute(QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion));
        WriteLog("Record database: added the evidence columns and chain");
        return true;
    });
}

// Opens a file for reading without upgrading it: it just finds out what the file has and sets
// m_hasCallerName and m_hasEvidence to match, so that later queries do not name columns an older
// file lacks.
bool CRecordDatabase::OpenForReading(const QString& strPath)
{
    // A missing path or a folder is turned down before any member changes.
    if (!QFileInfo(strPath).isFile())
        return false;
    m_fault = DatabaseFault::None;
    m_strPath = strPath;
    try {
        m_db.openReadOnly(strPath);
    } catch (const CppSQLite3Exception& e) {
        showError(e);
        return false;
    }
    // A file can open and still be unusable, so probe looks at it before m_bOpen is set. An error
    // while closing is dropped, because the fault probe found is the one to report.
    if (const DatabaseFault fault = probe(); fault != DatabaseFault::None) {
        try {
            m_db.close();
        } catch (const CppSQLite3Exception&) {
        }
        markBroken(fault);
        return false;
    }
    // For "/data/rec/a.db" the folder is "/data/rec" and the prefix "/data/rec/"; a bare file name
    // leaves both empty, so that a prefixed name stays relative.
    const qsizetype slash = strPath.lastIndexOf(u'/');
    m_strFolder = slash >= 0 ? strPath.left(slash) : QString();
    m_filePrefix = slash >= 0 ? m_strFolder + u'/' : QString();
    m_bOpen = true;
    m_hasCallerName = guarded<bool>(false, [&] {
        CppSQLite3Query q = m_db.query(
            QStringLiteral("SELECT count(*) FROM pragma_table_info('RecordData') WHERE name = 'strCallerName'"));
        return !q.atEnd() && q.intAt(0) > 0;
    });
    // Four columns and two tables make 6; a file without EvidencePending gives 5 and is read as
    // one without evidence. The triggers are not counted, as they act on writes alone.
    m_hasEvidence = guarded<bool>(false, [&] {
        CppSQLite3Query q = m_db.query(QStringLiteral(
            "SELECT (SELECT count(*) FROM pragma_table_info('RecordData') WHERE name IN ('strSha256', 'nHold', "
            "'strPauses', 'strDeleteReason')) + (SELECT count(*) FROM sqlite_master WHERE name IN "
            "('EvidenceChain', 'EvidencePending'))"));
        return !q.atEnd() && q.intAt(0) == 6;
    });
    return true;
}

// These words are stored: they go into strDeleteReason, and Evidence_Deleted copies them into the
// pending entry's strReason. Changing one would make new entries differ from those already in the
// chain.
QString CRecordDatabase::deletionReasonText(DeletionReason reason)
{
    switch (reason) {
    case DeletionReason::Operator:
        return QStringLiteral("operator");
    case DeletionReason::Recycling:
        return QStringLiteral("recycling");
    case DeletionReason::Age:
        return QStringLiteral("age");
    }
    return QString();
}

bool CRecordDatabase::DeleteRecordFor(int nID, DeletionReason reason)
{
    return DeleteRecordsFor({ nID }, reason);
}

// Removes the rows in two steps, first writing the reason on them and then deleting them, so that
// the Evidence_Deleted trigger finds the reason in the old row. A file without the evidence
// columns has no place for a reason and takes the plain DeleteRecords.
bool CRecordDatabase::DeleteRecordsFor(const QList<int>& ids, DeletionReason reason)
{
    if (ids.isEmpty())
        return true;
    if (!m_hasEvidence)
        return DeleteRecords(ids);
    // The IDs 4 and 5 become "[4,5]", bound as one value that json_each takes apart, so the length
    // of the list is not held to SQLite's limit on bound parameters. A size above 1 means an ID
    // already follows the bracket.
    QString list = QStringLiteral("[");
    for (int id : ids) {
        if (list.size() > 1)
            list += u',';
        list += QString::number(id);
    }
    list += u']';
    return guarded<bool>(false, [&] {
        // The reason rides on the row into the deletion's chain entry (the trigger copies it). Set
        // and not deleted (a crash between, a held row) it only waits for the next deletion.
        m_db.executeWithValues(QStringLiteral("UPDATE RecordData SET strDeleteReason = ? WHERE nID IN "
                                              "(SELECT value FROM json_each(?))"),
            { deletionReasonText(reason), list });
        // All or nothing: Evidence_HoldKeeps aborts the whole statement when it meets a held row.
        // With 4, 5 and 6 in the list and 5 on hold, none of the three is removed and no pending
        // entry is left for them.
        m_db.executeWithValues(
            QStringLiteral("DELETE FROM RecordData WHERE nID IN (SELECT value FROM json_each(?))"), { list });
        return true;
    });
}

// Places or lifts a legal hold. The pending entry for the chain comes from the Evidence_Hold
// trigger, which fires on a real change: setting a hold that is already set succeeds and adds no
// entry.
bool CRecordDatabase::UpdateHold(int nID, bool hold)
{
    if (!m_hasEvidence)
        return false;
    return guarded<bool>(false, [&] {
        // An UPDATE that matches no row is no error in SQLite, so the row is looked for first; an
        // unknown ID then gives false instead of a hold that was never set.
        CppSQLite3Query found
            = m_db.queryWithValues(QStringLiteral("SELECT count(*) FROM RecordData WHERE nID = ?"), { nID });
        if (found.atEnd() || found.intAt(0) == 0)
            return false;
        found.release();
        m_db.executeWithValues(
            QStringLiteral("UPDATE RecordData SET nHold = ? WHERE nID = ?"), { std::int32_t(hold ? 1 : 0), nID });
        return true;
    });
}

// A recording is kept when it is marked or on hold. For an unknown ID this returns false and
// leaves bKept as it was, so the caller must look at the result before using it.
bool CRecordDatabase::IsKept(int nID, bool& bKept)
{
    return guarded<bool>(false, [&] {
        CppSQLite3Query query = m_db.queryWithValues(m_hasEvidence
                ? QStringLiteral("SELECT ifnull(nMark, 0) = 1 OR ifnull(nHold, 0) = 1 FROM RecordData WHERE nID = ?")
                : QStringLiteral("SELECT ifnull(nMark, 0) = 1 FROM RecordData WHERE nID = ?"),
            { nID });
        if (query.atEnd())
            return false;
        bKept = query.intAt(0) == 1;
        return true;
    });
}

// The opposite of IsKept as a piece of SQL, and the two must change together. It begins with AND,
// so it can only follow an existing condition. Without ifnull, a NULL mark would make the
// comparison NULL and the row would drop out as if it were kept.
QString CRecordDatabase::keptFilter() const
{
    return m_hasEvidence ? QStringLiteral(" AND ifnull(nMark, 0) <> 1 AND ifnull(nHold, 0) <> 1")
                         : QStringLiteral(" AND ifnull(nMark, 0) <> 1");
}

// A missing row is not a failure: the result is true, bFound is false and record is left
// untouched.
bool CRecordDatabase::GetRecord(int nID, bool& bFound, CRecordData& record)
{
    return guarded<bool>(false, [&] {
        CppSQLite3Query query = m_db.queryWithValues(QStringLiteral("SELECT * FROM RecordData WHERE nID = ?"), { nID });
        QList<CRecordData> rows;
        readRecords(query, rows);
        bFound = !rows.isEmpty();
        if (bFound)
            record = rows.first();
        return true;
    });
}

bool CRecordDatabase::GetAllRecords(QList<CRecordData>& records)
{
    return guarded<bool>(false, [&] {
        CppSQLite3Query query = m_db.query(QStringLiteral("SELECT * FROM RecordData ORDER BY nID"));
        return readRecords(query, records);
    });
}

// Pages from the newest recording down, with nBeforeID itself left out. If 3, 7 and 9 have no
// digest, a limit of 2 before 10 gives 9 and 7, and the next call before 7 gives 3. NULL is what
// marks a row as undigested, an empty text does not; rows whose file is empty or "tmp" have no
// final file yet and are passed over.
bool CRecordDatabase::GetUndigestedRecords(int nBeforeID, int nLimit, QList<CRecordData>& records)
{
    if (!m_hasEvidence)
        return false;
    return guarded<bool>(false, [&] {
        CppSQLite3Query query
            = m_db.queryWithValues(QStringLiteral("SELECT * FROM RecordData WHERE strSha256 IS NULL AND nID < ? AND "
                                                  "ifnull(strFile, '') NOT IN ('', 'tmp') ORDER BY nID DESC LIMIT ?"),
                { nBeforeID, nLimit });
        return readRecords(query, records);
    });
}

// Must use the same conditions as GetUndigestedRecords, or the count would include rows that
// paging never returns.
bool CRecordDatabase::CountUndigestedRecords(int& nCount)
{
    if (!m_hasEvidence)
        return false;
    return guarded<bool>(false, [&] {
        CppSQLite3Query query = m_db.query(QStringLiteral(
            "SELECT count(*) FROM RecordData WHERE strSha256 IS NULL AND ifnull(strFile, '') NOT IN ('', 'tmp')"));
        nCount = query.atEnd() ? 0 : query.intAt(0);
        return true;
    });
}

// Reads the chain in order, starting after nAfterSeq, so passing the last number received
// continues where the previous call stopped and 0 starts at entry 1. Entries are added to the
// list, which is not cleared first.
bool CRecordDatabase::ReadChain(int nAfterSeq, int nLimit, QList<ChainRecord>& entries)
{
    if (!m_hasEvidence)
        return false;
    return guarded<bool>(false, [&] {
        // A limit of 0 or less is passed as -1, which SQLite takes as no limit.
        CppSQLite3Query query
            = m_db.queryWithValues(QStringLiteral("SELECT %1 FROM EvidenceChain WHERE nSeq > ? ORDER BY nSeq LIMIT ?")
                                       .arg(QString::fromUtf16(kChainColumns)),
                { nAfterSeq, nLimit > 0 ? nLimit : -1 });
        for (; !query.atEnd(); query.advance()) {
            const CppSQLite3RowLock lock(query);
            entries.append(readChainRow(query));
        }
        return true;
    });
}

// The last entry's number and hash, which the next entry builds on: after head 41, AppendChain
// takes only 42. An empty chain is a success with 0 and an empty hash, so its first entry is
// number 1.
bool CRecordDatabase::ChainHead(int& nSeq, QString& strHash)
{
    if (!m_hasEvidence)
        return false;
    return guarded<bool>(false, [&] {
        CppSQLite3Query query
            = m_db.query(QStringLiteral("SELECT nSeq, strHash FROM EvidenceChain ORDER BY nSeq DESC LIMIT 1"));
        nSeq = query.atEnd() ? 0 : query.intAt(0);
        strHash = query.atEnd() ? QString() : query.textAt(1);
        return true;
    });
}

// The hash of the first entry serves as the chain's identity, since appending at the end does not
// change it. An empty chain has none yet, and the result is still true.
bool CRecordDatabase::ChainId(QString& strHash)
{
    if (!m_hasEvidence)
        return false;
    return guarded<bool>(false, [&] {
        CppSQLite3Query query = m_db.query(QStringLiteral("SELECT strHash FROM EvidenceChain ORDER BY nSeq LIMIT 1"));
        strHash = query.atEnd() ? QString() : query.textAt(0);
        return true;
    });
}

// Adds one entry whose number and hashes the caller has already worked out. The conditions sit
// inside the INSERT itself, so no other writer can get between check and insert. A true result
// with bAdded false means they did not hold and nothing was written. nPend names the pending row
// the entry comes from, which Evidence_Chained deletes in the same statement; 0 means there is
// none.
bool CRecordDatabase::AppendChain(const ChainRecord& e, const QString& strFile, int nPend, bool& bAdded)
{
    bAdded = false;
    if (!m_hasEvidence)
        return false;
    return guarded<bool>(false, [&] {
        // In the order of the question marks: the fifteen chain columns, nPend, and nSeq a second
        // time for the comparison with the next free number.
        SqlValues values { e.nSeq, e.strKind, e.strTime, e.nID, e.strStartTime, e.nTimeLength, e.nChannel,
            e.strCallerID, e.strCalleeID, e.strDTMF, e.strPauses, e.strSha256, e.strReason, e.strPrev, e.strHash, nPend,
            e.nSeq };
        // The number must be the next one; a stored entry needs its row unchanged since it was read.
        QString sql = QStringLiteral("INSERT INTO EvidenceChain (%1, nPend) SELECT ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                                     "?, ?, ?, ?, ? WHERE (SELECT ifnull(max(nSeq), 0) + 1 FROM EvidenceChain) = ?")
                          .arg(QString::fromUtf16(kChainColumns));
        // Nine more values tie the entry to its row. A call whose length or caller number changed
        // after it was read no longer matches, so an outdated description is not chained.
        // Evidence_Chained fills in the digest with the insert, so strSha256 IS NULL also stops a
        // second "stored" entry while that digest stands. strFile is compared with the column's
        // own text, not with a full path.
        if (e.strKind == QStringLiteral("stored")) {
            sql += QStringLiteral(" AND EXISTS (SELECT 1 FROM RecordData WHERE nID = ? AND strSha256 IS NULL AND "
                                  "strFile = ? AND ifnull(strStartTime, '') = ? AND ifnull(nTimeLength, 0) = ? AND "
                                  "ifnull(nChannel, 0) = ? AND ifnull(strCallerID, '') = ? AND "
                                  "ifnull(strCalleeID, '') = ? AND ifnull(strDTMF, '') = ? AND "
                                  "ifnull(strPauses, '') = ?)");
            values.insert(values.end(),
                { e.nID, strFile, e.strStartTime, e.nTimeLength, e.nChannel, e.strCallerID, e.strCalleeID, e.strDTMF,
                    e.strPauses });
        }
        m_db.executeWithValues(sql, values);
        // An INSERT whose SELECT gives no row raises no error, so the entry is read back. The
        // number alone would not do: another writer may hold it with a different entry, and the
        // hash tells them apart.
        CppSQLite3Query added = m_db.queryWithValues(
            QStringLiteral("SELECT count(*) FROM EvidenceChain WHERE nSeq = ? AND strHash = ?"), { e.nSeq, e.strHash });
        bAdded = !added.atEnd() && added.intAt(0) == 1;
        return true;
    });
}

// Lists the deletions and hold changes the triggers noted, in the order they happened. Reading
// removes nothing: a row stays until AppendChain adds an entry with its nPend, so one not yet
// chained comes back on the next call.
bool CRecordDatabase::ReadPendingEvidence(QList<PendingEvidence>& pending)
{
    if (!m_hasEvidence)
        return false;
    return guarded<bool>(false, [&] {
        // The 0 and the two empty texts stand where readChainRow expects nSeq, strPrev and
        // strHash, which an entry gets only when it joins the chain. That leaves nPend as field
        // 15.
        CppSQLite3Query query = m_db.query(
            QStringLiteral("SELECT 0, strKind, strTime, nID, strStartTime, nTimeLength, nChannel, strCallerID, "
                           "strCalleeID, strDTMF, strPauses, strSha256, strReason, '', '', nPend FROM "
                           "EvidencePending ORDER BY nPend"));
        for (; !query.atEnd(); query.advance()) {
            const CppSQLite3RowLock lock(query);
            PendingEvidence p;
            p.entry = readChainRow(query);
            p.nPend = query.intAt(15);
            pending.append(std::move(p));
        }
        return true;
    });
}

// Extra columns for the SELECT in ReadArchiveSpool, each with its leading comma and the alias r
// used there. With both flags set they are fields 17 to 20; without the caller name the digest
// moves up to 17.
QString CRecordDatabase::archiveEvidenceColumns() const
{
    QString columns;
    if (m_hasCallerName)
        columns += QStringLiteral(", r.strCallerName");
    if (m_hasEvidence)
        columns += QStringLiteral(", r.strSha256, r.nHold, r.strPauses");
    return columns;
}

// Must test the same flags in the same order as archiveEvidenceColumns, because the fields are
// found by counting on from first. What the file has no column for keeps the value the record came
// with.
void CRecordDatabase::readArchiveEvidence(const CppSQLite3Query& query, int first, CRecordData& record) const
{
    int column = first;
    if (m_hasCallerName)
        record.strCallerName = query.textAt(column++);
    if (m_hasEvidence) {
        record.strSha256 = query.textAt(column++);
        record.bHold = query.intAt(column++) == 1;
        record.strPauses = query.textAt(column++);
    }
}
