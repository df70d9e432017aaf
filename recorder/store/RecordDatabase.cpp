/*
 * Keeps recordings, device rows and system values in one SQLite file and answers the lists,
 * searches and recycling queries made on them. Open has to succeed first: it checks the file,
 * works out the folder that stored file names are relative to, and runs the upgrade steps. After
 * that the methods pass their statements as lambdas to guarded, with values bound instead of
 * written into the SQL. m_hasCallerName and m_hasEvidence decide which optional columns a
 * statement may name. Methods that fill a list append to it and do not clear it first.
 */
#include "recorder/store/RecordDatabase.h"

#include "platform/MessageBoxService.h"
#include "recorder/common/EventLog.h"
#include "recorder/common/LeadingInt.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

namespace {

// Column positions looked up once per cursor: the names do not change from row to row.
struct RecordColumns {
    // Takes only the columns that are read unconditionally. strCallerName and the evidence columns
    // may be absent from a table, and looking up an absent name throws, so readRecords handles
    // those itself.
    explicit RecordColumns(const CppSQLite3Query& q)
        : nID(q.columnIndex(u"nID"))
        , nChannel(q.columnIndex(u"nChannel"))
        , strExt(q.columnIndex(u"strExt"))
        , strName(q.columnIndex(u"strName"))
        , strStartTime(q.columnIndex(u"strStartTime"))
        , nTimeLength(q.columnIndex(u"nTimeLength"))
        , strCallerID(q.columnIndex(u"strCallerID"))
        , strDTMF(q.columnIndex(u"strDTMF"))
        , strMemo(q.columnIndex(u"strMemo"))
        , strFile(q.columnIndex(u"strFile"))
        , nType(q.columnIndex(u"nType"))
        , strCalleeID(q.columnIndex(u"strCalleeID"))
        , nMark(q.columnIndex(u"nMark"))
    {
    }
    int nID, nChannel, strExt, strName, strStartTime, nTimeLength, strCallerID, strDTMF, strMemo, strFile, nType,
        strCalleeID, nMark;
};

// A stop delay of 0 ends a call at its first pause and a huge one never ends it: what is
// stored is held to the range the device settings offer, and said once per loading.
int heldStopDelay(int nID, const QString& stored)
{
    // The trimmed copy, less one sign, serves only to see whether a number starts here; the value
    // itself is read from the stored text. An empty text or "abc" gives the default of 5, while a
    // number read as 0 becomes 1 and one read as 30 becomes 10.
    QString digits = stored.trimmed();
    if (digits.startsWith(u'+') || digits.startsWith(u'-'))
        digits.remove(0, 1);
    const bool number = !digits.isEmpty() && digits[0] >= u'0' && digits[0] <= u'9';
    const int value = number
        ? std::clamp(leadingInt(stored), DORA_INFO_TAG::kMinStopDelaySec, DORA_INFO_TAG::kMaxStopDelaySec)
        : DORA_INFO_TAG::kDefaultStopDelaySec;
    if (!number || value != leadingInt(stored))
        WriteLog("Device %d: stop delay \"%s\" is outside %d..%d s, using %d s", nID, qUtf8Printable(stored),
            DORA_INFO_TAG::kMinStopDelaySec, DORA_INFO_TAG::kMaxStopDelaySec, value);
    return value;
}

} // namespace

CRecordDatabase::CRecordDatabase() = default;

CRecordDatabase::~CRecordDatabase() = default;

// Sorts a failure three ways, and the order matters: a fault of the database itself goes to
// markBroken, a full disk only to the log, and whatever is left to a message box.
void CRecordDatabase::showError(const CppSQLite3Exception& error)
{
    const DatabaseFault fault = faultOfResultCode(error.code());
    if (fault != DatabaseFault::None) {
        markBroken(fault);
        return;
    }
    // A full disk fails every call until space returns: a box for each would stack up while
    // recording goes on. The caller keeps the call as a file and says so in the tray.
    // A failed step reports only SQLITE_ERROR; the full disk is then told by SQLite's own text.
    const bool full = (error.code() & 0xff) == SQLITE_FULL
        || (error.code() == SQLITE_ERROR && error.message().endsWith(QString::fromUtf8(sqlite3_errstr(SQLITE_FULL))));
    // The mask above keeps the low byte, which is the primary code, so the extended forms of
    // SQLITE_FULL count too.
    if (full) {
        WriteLog("%s", qUtf8Printable(error.message()));
        return;
    }
    platform::showMessageBox(error.message(), QCoreApplication::applicationName(), platform::MessageBoxButtons::Ok,
        platform::MessageBoxIcon::Warning);
}

// exchange stores the new fault and returns the old one in one step, so of two threads arriving
// together only one gets None and goes on to report. Open sets the fault back to None, after which
// a new one is reported again.
void CRecordDatabase::markBroken(DatabaseFault fault)
{
    // One report, whichever thread meets the fault first; every later call stays quiet.
    if (m_fault.exchange(fault) != DatabaseFault::None)
        return;
    const QString name = QFileInfo(m_strPath).fileName();
    WriteLog("%s", databaseFaultLogLine(name, fault).constData());
    // With this flag off the fault stands in the log only.
    if (!m_faultsTold)
        return;
    // Told without waiting for the operator: the boxes start capturing meanwhile, and every call
    // is kept as a file until the database is usable again.
    platform::postMessageBox(platform::MessageBoxRequest { databaseFaultText(name, fault),
        QCoreApplication::applicationName(), platform::MessageBoxButtons::Ok, platform::MessageBoxIcon::Warning });
}

// Reads the schema once: a file that is not a database, a damaged one, or someone else's
// database is told apart here instead of failing every later call.
DatabaseFault CRecordDatabase::probe()
{
    try {
        CppSQLite3Query query = m_db.query(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' "
                                                          "AND name IN ('RecordData', 'DOraConfig', 'SystemConfig')"));
        // The count is 3 only when all three tables are there; an empty database gives 0, and one
        // that lacks a single table gives 2.
        if (query.atEnd() || query.intAt(0) != 3)
            return DatabaseFault::NoStationTables;
        return DatabaseFault::None;
    } catch (const CppSQLite3Exception& e) {
        return faultOfResultCode(e.code());
    }
}

// With the database at "/a/rec.db" the prefix is "/a/", so "x.wav" becomes "/a/x.wav". An empty
// name gives the folder itself, and while the prefix is empty the name comes back unchanged.
QString CRecordDatabase::fullPath(const QString& relative) const
{
    return m_filePrefix + relative;
}

// Returns false when the path is no file, when the connection cannot be opened or when probe finds
// a fault. The database counts as open only after all three checks.
bool CRecordDatabase::Open(const QString& strPath)
{
    // Tested before anything is changed, so a wrong path leaves the database that is in use as it
    // was.
    if (!QFileInfo(strPath).isFile())
        return false;
    // First: every other thread now finds the database closed and leaves the connection alone.
    m_bOpen = false;
    // Cleared before the new file is touched: a fault left from the previous file would make
    // markBroken keep quiet about this one.
    m_fault = DatabaseFault::None;
    m_strPath = strPath;
    try {
        m_db.open(strPath);
    } catch (const CppSQLite3Exception& e) {
        showError(e);
        return false;
    }
    if (const DatabaseFault fault = probe(); fault != DatabaseFault::None) {
        // Closing a connection that wrote nothing leaves the file as it was.
        try {
            // A failure to close is dropped, because the fault found by probe is what gets
            // reported.
            m_db.close();
        } catch (const CppSQLite3Exception&) {
        }
        markBroken(fault);
        return false;
    }
    const qsizetype slash = strPath.lastIndexOf(u'/');
    // The prefix is kept apart from the folder because the folder alone is ambiguous: "/rec.db"
    // and "rec.db" both give an empty folder, but the prefixes are "/" and nothing.
    m_strFolder = slash >= 0 ? strPath.left(slash) : QString();
    m_filePrefix = slash >= 0 ? m_strFolder + u'/' : QString();
    // Set once the path fields are filled in, so a thread that finds the database open does not
    // build file names from the earlier folder.
    m_bOpen = true;
    // Open does not look at any result of these steps and returns true after them.
    upgradeSchema();
    upgradeChannelTable();
    prepareArchiveSpool();
    prepareEvidence();
    prepareAccessSpool();
    return true;
}

bool CRecordDatabase::InsertRecord(const CRecordData& record, int& nID)
{
    return guarded<bool>(false, [&] {
        // A recording without a file gets no row, yet the result is true and nID keeps the value
        // the caller gave it.
        if (record.strFile.isEmpty())
            return true;
        // Values are bound by position, so this order has to match the column lists below. The
        // optional ones go last, the caller's name before the pauses.
        SqlValues values { record.nChannel, record.strExt, record.strName, record.strStartTime, record.nTimeLength,
            record.strCallerID, record.strDTMF, record.strFile, record.nType, record.strCalleeID };
        if (m_hasCallerName)
            values.emplace_back(record.strCallerName);
        QString sql = m_hasCallerName
            ? QStringLiteral("INSERT INTO RecordData (nChannel, strExt, strName, strStartTime, nTimeLength, "
                             "strCallerID, strDTMF, strFile, nType, strCalleeID, strCallerName) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
            : QStringLiteral("INSERT INTO RecordData (nChannel, strExt, strName, strStartTime, nTimeLength, "
                             "strCallerID, strDTMF, strFile, nType, strCalleeID) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        // The paused spans belong to the row from its first statement.
        if (m_hasEvidence) {
            // Adds the column at the end of the names and one more "?" at the front of the marks.
            // The marks are all alike, so the value appended last still meets strPauses: 11
            // columns and 11 marks become 12 and 12. The search text has to match the SQL above to
            // the blank, or there would be one value more than there are marks.
            sql.replace(QStringLiteral(") VALUES (?"), QStringLiteral(", strPauses) VALUES (?, ?"));
            values.emplace_back(record.strPauses);
        }
        sql += QStringLiteral(" RETURNING nID");
        // The number comes with the row, and the statement runs to its end (its commit) while no
        // other thread's statement can start: no transaction elsewhere can take this insert in.
        int inserted = 0;
        m_db.exclusive([&] {
            CppSQLite3Query row = m_db.queryWithValues(sql, values);
            if (m_insertSeam)
                m_insertSeam();
            // The low 32 bits of the row id, as every record number is kept.
            inserted = row.atEnd() ? 0 : row.intAt(0);
            // The number is read before this step, which leaves the returned row behind and lets
            // the statement finish.
            row.advance();
            row.release();
        });
        // Assigned only here, so an exception in the insert leaves the caller's nID untouched.
        nID = inserted;
        return true;
    });
}

bool CRecordDatabase::readRecords(CppSQLite3Query& query, QList<CRecordData>& records) const
{
    // No rows is a success that adds nothing, and the column lookups are skipped.
    if (query.atEnd())
        return true;
    const RecordColumns c(query);
    // -1 stands for a column this table does not have. The three evidence columns hang on the same
    // flag, so the loop tests only sha256 for all of them.
    const int callerName = m_hasCallerName ? query.columnIndex(u"strCallerName") : -1;
    const int sha256 = m_hasEvidence ? query.columnIndex(u"strSha256") : -1;
    const int hold = m_hasEvidence ? query.columnIndex(u"nHold") : -1;
    const int pauses = m_hasEvidence ? query.columnIndex(u"strPauses") : -1;
    for (; !query.atEnd(); query.advance()) {
        // Lives for one pass of the loop body, so it is released before advance() moves to the
        // next row.
        const CppSQLite3RowLock lock(query);
        CRecordData r;
        r.nID = query.intAt(c.nID);
        r.nChannel = query.intAt(c.nChannel);
        r.strExt = query.textAt(c.strExt);
        r.strName = query.textAt(c.strName);
        r.strStartTime = query.textAt(c.strStartTime);
        r.nTimeLength = query.intAt(c.nTimeLength);
        r.strCallerID = query.textAt(c.strCallerID);
        r.strDTMF = query.textAt(c.strDTMF);
        r.strMemo = storedMemo(query.textAt(c.strMemo)); // a row from before memos were cleaned
        r.strFile = query.textAt(c.strFile);
        r.nType = query.intAt(c.nType);
        r.strCalleeID = query.textAt(c.strCalleeID);
        // Only the value 1 counts as marked; 0, NULL or any other number does not.
        r.bMark = query.intAt(c.nMark) == 1;
        if (callerName >= 0)
            r.strCallerName = query.textAt(callerName);
        if (sha256 >= 0) {
            r.strSha256 = query.textAt(sha256);
            r.bHold = query.intAt(hold) == 1;
            r.strPauses = query.textAt(pauses);
        }
        records.append(std::move(r));
    }
    return true;
}

// Newest means highest nID, not latest start time. All columns are selected because readRecords
// finds them by name.
bool CRecordDatabase::GetRecentRecords(QList<CRecordData>& records)
{
    return guarded<bool>(false, [&] {
        CppSQLite3Query query
            = m_db.query(QStringLiteral("SELECT * FROM RecordData ORDER BY nID desc LIMIT %1").arg(kRecentCount));
        return readRecords(query, records);
    });
}

bool CRecordDatabase::SearchRecords(QList<CRecordData>& records, const SEARCH_CRITERIA_TAG& criteria)
{
    // Only fixed fragments go into the text; every criterion is a bound value.
    QString sql = QStringLiteral("SELECT * FROM RecordData WHERE strStartTime BETWEEN ? AND ?");
    // Both bounds are applied even when empty, unlike the criteria below, and both ends are
    // included. Start times are stored from year down to second in fixed widths, so comparing them
    // as text follows time. An upper bound holding only a day sorts before every time on that day.
    SqlValues values { criteria.strFrom, criteria.strTo };
    // The operator's text is matched literally: %, _ and the escape character itself are escaped.
    auto contains = [](QString text) {
        // The backslash has to go first, or the ones added for % and _ would be doubled in turn.
        // The text 5%_a ends up as %5\%\_a%.
        text.replace(u'\\', QStringLiteral("\\\\"));
        text.replace(u'%', QStringLiteral("\\%"));
        text.replace(u'_', QStringLiteral("\\_"));
        return QString(u'%' + text + u'%');
    };
    // From here on each criterion adds its fragment and its value together, because the marks are
    // filled in the order in which they appear.
    if (!criteria.strChannel.isEmpty()) {
        sql += QStringLiteral(" AND nChannel = ?");
        values.emplace_back(leadingInt(criteria.strChannel));
    }
    if (!criteria.strExt.isEmpty()) {
        sql += QStringLiteral(" AND strExt = ?");
        values.emplace_back(criteria.strExt);
    }
    if (!criteria.strName.isEmpty()) {
        sql += QStringLiteral(" AND strName = ?");
        values.emplace_back(criteria.strName);
    }
    if (!criteria.strCallerID.isEmpty()) {
        sql += QStringLiteral(" AND strCallerID LIKE ? ESCAPE '\\'");
        values.emplace_back(contains(criteria.strCallerID));
    }
    if (!criteria.strDTMF.isEmpty()) {
        sql += QStringLiteral(" AND strDTMF LIKE ? ESCAPE '\\'");
        values.emplace_back(contains(criteria.strDTMF));
    }
    if (!criteria.strCalleeID.isEmpty()) {
        sql += QStringLiteral(" AND strCalleeID LIKE ? ESCAPE '\\'");
        values.emplace_back(contains(criteria.strCalleeID));
    }
    if (criteria.bMark)
        sql += QStringLiteral(" AND nMark = 1");
    // Naming nHold in a table without that column would make the whole statement fail.
    if (criteria.bHold && m_hasEvidence)
        sql += QStringLiteral(" AND nHold = 1");
    if (!criteria.strMemo.isEmpty()) {
        sql += QStringLiteral(" AND strMemo LIKE ? ESCAPE '\\'");
        values.emplace_back(contains(criteria.strMemo));
    }
    if (!criteria.strNumber.isEmpty()) {
        // A number is found however it was written ("800-555" finds 8005551212): the separators
        // count on neither side. instr takes the rest as it is: no wildcard, no case folding.
        // The caller's name is found in any case of its ASCII letters.
        QStringList alternatives;
        const QString number = withoutNumberSeparators(criteria.strNumber);
        // A text of separators only, such as "-", leaves nothing to look for. An empty text is
        // found in any text, so the number columns are left out then.
        if (!number.isEmpty()) {
            for (const char* column : { "strCallerID", "strCalleeID", "strDTMF" }) {
                QString stripped = QString::fromLatin1(column);
                // Wraps the column once per separator, so the SQL nests:
                // replace(replace(strCallerID, ' ', ''), '-', '') and so on for all six. Column
                // and separator both come from constants in the program, so they may stand in the
                // text.
                for (const char separator : std::string_view(kNumberSeparators))
                    stripped = QStringLiteral("replace(%1, '%2', '')").arg(stripped, QChar::fromLatin1(separator));
                alternatives << QStringLiteral("instr(%1, ?) > 0").arg(stripped);
                // Bound once for each column, since each of the three alternatives has its own
                // mark.
                values.emplace_back(number);
            }
        }
        if (m_hasCallerName) {
            alternatives << QStringLiteral("instr(lower(strCallerName), lower(?)) > 0");
            // The name is compared with the text as typed, separators included.
            values.emplace_back(criteria.strNumber);
        }
        // With no alternative left the condition must match nothing; leaving it out would list
        // every recording in the time range. The brackets keep the ORs from breaking up the ANDs
        // before them.
        sql += alternatives.isEmpty() ? QStringLiteral(" AND 0")
                                      : QStringLiteral(" AND (%1)").arg(alternatives.join(QStringLiteral(" OR ")));
    }
    sql += QStringLiteral(" ORDER BY nID DESC");
    return guarded<bool>(false, [&] {
        CppSQLite3Query query = m_db.queryWithValues(sql, values);
        return readRecords(query, records);
    });
}

// The number of changed rows is not looked at, so an nID without a row also gives true. The same
// holds for UpdateMark, UpdateFile and DeleteRecord.
bool CRecordDatabase::UpdateMemo(int nID, const QString& strMemo)
{
    return guarded<bool>(false, [&] {
        m_db.executeWithValues(
            QStringLiteral("UPDATE RecordData SET strMemo = ? WHERE nID = ?"), { storedMemo(strMemo), nID });
        return true;
    });
}

// Stores the number as given; readRecords shows the recording as marked only for 1.
bool CRecordDatabase::UpdateMark(int nID, int nMark)
{
    return guarded<bool>(false, [&] {
        m_db.executeWithValues(QStringLiteral("UPDATE RecordData SET nMark = ? WHERE nID = ?"), { nMark, nID });
        return true;
    });
}

// The name has to be relative to the database's folder, because the recycling lists put the prefix
// in front: with "/a/" a stored "/a/x.wav" would come out as "/a//a/x.wav".
bool CRecordDatabase::UpdateFile(int nID, const QString& strFile)
{
    return guarded<bool>(false, [&] {
        m_db.executeWithValues(QStringLiteral("UPDATE RecordData SET strFile = ? WHERE nID = ?"), { strFile, nID });
        return true;
    });
}

// Removes the row alone. The audio file is not touched, and neither the mark nor a legal hold is
// checked here, so that is up to the caller.
bool CRecordDatabase::DeleteRecord(int nID)
{
    return guarded<bool>(false, [&] {
        m_db.executeWithValues(QStringLiteral("DELETE FROM RecordData WHERE nID = ?"), { nID });
        return true;
    });
}

// Lists the lowest numbers without keptFilter, so it can return recordings that
// GetOldestRecordsAfter leaves out.
bool CRecordDatabase::GetOldestRecords(QList<DORA_RECYCLE_TAG>& records)
{
    return guarded<bool>(false, [&] {
        CppSQLite3Query query
            = m_db.query(QStringLiteral("SELECT * FROM RecordData ORDER BY nID LIMIT %1").arg(kOldestCount));
        if (query.atEnd())
            return true;
        const int idColumn = query.columnIndex(u"nID");
        const int fileColumn = query.columnIndex(u"strFile");
        for (; !query.atEnd(); query.advance())
            records.append(DORA_RECYCLE_TAG { query.intAt(idColumn), fullPath(query.textAt(fileColumn)) });
        return true;
    });
}

bool CRecordDatabase::GetTotals(int& nCount, std::int64_t& nTotalSeconds)
{
    return guarded<bool>(false, [&] {
        CppSQLite3Query query = m_db.query(QStringLiteral("SELECT count(nID), sum(nTimeLength) FROM RecordData"));
        if (!query.atEnd()) {
            nCount = query.intAt(0);
            // Read whole: a 32-bit read would wrap past 68 years of recordings.
            nTotalSeconds = query.int64At(1);
        }
        return true;
    });
}

// Rows come in nID order. Columns are looked up by name, so their order in the table does not
// matter.
bool CRecordDatabase::LoadDeviceConfig(QList<DORA_INFO_TAG>& rows)
{
    return guarded<bool>(false, [&] {
        CppSQLite3Query query = m_db.query(QStringLiteral("SELECT * FROM DOraConfig ORDER BY nID"));
        if (query.atEnd())
            return true;
        const int nID = query.columnIndex(u"nID");
        const int strDOraIP = query.columnIndex(u"strDOraIP");
        const int nDOraType = query.columnIndex(u"nDOraType");
        const int nChannel = query.columnIndex(u"nChannel");
        const int strExt = query.columnIndex(u"strExt");
        const int strName = query.columnIndex(u"strName");
        const int nRecordMode = query.columnIndex(u"nRecordMode");
        const int nRecStopDelaySec = query.columnIndex(u"nRecStopDelaySec");
        const int nFileFormat = query.columnIndex(u"nFileFormat");
        const int nNoticeEnable = query.columnIndex(u"nNoticeEnable");
        const int nNoticeVolume = query.columnIndex(u"nNoticeVolume");
        // A file the upgrade could not change (read-only) still loads, without identities.
        int strDeviceId = -1;
        // A missing column throws. Caught here, it costs only the identities; let through, it
        // would end the loading of every device.
        try {
            strDeviceId = query.columnIndex(u"strDeviceId");
        } catch (const CppSQLite3Exception&) {
        }
        for (; !query.atEnd(); query.advance()) {
            DORA_INFO_TAG row;
            row.nID = query.intAt(nID);
            row.strDOraIP = query.textAt(strDOraIP);
            row.nDOraType = query.intAt(nDOraType);
            row.nChannel = query.intAt(nChannel);
            row.strExt = query.textAt(strExt);
            row.strName = query.textAt(strName);
            row.nRecordMode = query.intAt(nRecordMode);
            // Read as text so that heldStopDelay can tell a word from a number: read as an
            // integer, "abc" would be 0 and end up as 1 second instead of the default 5.
            row.nRecStopDelaySec = heldStopDelay(row.nID, query.textAt(nRecStopDelaySec));
            row.nFileFormat = query.intAt(nFileFormat);
            row.nNoticeEnable = query.intAt(nNoticeEnable);
            row.nNoticeVolume = query.intAt(nNoticeVolume);
            if (strDeviceId >= 0)
                row.strDeviceId = query.textAt(strDeviceId);
            rows.append(row);
        }
        return true;
    });
}

bool CRecordDatabase::UpdateDeviceConfig(int nID, const QString& strColumn, const QString& strValue)
{
    // SQL cannot bind a column name, so it has to go into the text. Only names on this list are
    // let in, and the list's own entry is what gets written; anything else returns false before
    // the database is touched.
    const auto allowed = std::find(kWritableDeviceColumns.begin(), kWritableDeviceColumns.end(), strColumn);
    if (allowed == kWritableDeviceColumns.end())
        return false;
    return guarded<bool>(false, [&] {
        m_db.executeWithValues(
            QStringLiteral("UPDATE DOraConfig SET %1 = ? WHERE nID = ?").arg(allowed->toString()), { strValue, nID });
        return true;
    });
}

QString CRecordDatabase::GetSystemValue(const QString& strName)
{
    return guarded<QString>(QString(), [&] {
        CppSQLite3Query query
            = m_db.queryWithValues(QStringLiteral("SELECT strValue FROM SystemConfig WHERE strName = ?"), { strName });
        QString value;
        // If several rows share the name, the last one read wins. No row at all gives an empty
        // text, which looks the same as an empty stored value.
        for (; !query.atEnd(); query.advance())
            value = query.textAt(0);
        return value;
    });
}

// Changes existing rows only: a name that has none is not added, and the result is true all the
// same.
bool CRecordDatabase::SetSystemValue(const QString& strName, const QString& strValue)
{
    return guarded<bool>(false, [&] {
        m_db.executeWithValues(
            QStringLiteral("UPDATE SystemConfig SET strValue = ? WHERE strName = ?"), { strValue, strName });
        return true;
    });
}

// Made for going through the table in batches: pass the last nID received to get the next ones.
// After 120 the list starts at the next kept number above it, so gaps left by deleted rows do no
// harm, and a batch that adds nothing marks the end.
bool CRecordDatabase::GetOldestRecordsAfter(int nAfterID, QList<DORA_RECYCLE_TAG>& records)
{
    return guarded<bool>(false, [&] {
        // The filter's text lands directly behind the "?", so it has to be empty or begin with a
        // blank. It is also filled in before the limit, so a "%2" inside it would be taken for a
        // place holder.
        CppSQLite3Query query = m_db.queryWithValues(
            QStringLiteral("SELECT nID, strFile FROM RecordData WHERE nID > ?%1 ORDER BY nID LIMIT %2")
                .arg(keptFilter())
                .arg(kOldestCount),
            { nAfterID });
        for (; !query.atEnd(); query.advance())
            records.append(DORA_RECYCLE_TAG { query.intAt(0), fullPath(query.textAt(1)) });
        return true;
    });
}

bool CRecordDatabase::DeleteRecords(const QList<int>& ids)
{
    // Well under SQLite's limit of bound values per statement.
    constexpr qsizetype kPerStatement = 500;
    return guarded<bool>(false, [&] {
        // 1200 numbers go out as 500, 500 and 200. Each batch is a statement of its own, so a
        // failure in a later one does not by itself undo the earlier ones. An empty list runs no
        // statement and gives true.
        for (qsizetype first = 0; first < ids.size(); first += kPerStatement) {
            const qsizetype count = std::min(kPerStatement, ids.size() - first);
            QString sql = QStringLiteral("DELETE FROM RecordData WHERE nID IN (?");
            // Each further mark, ", ?", takes three characters; the first is already in the text,
            // which leaves room for the closing bracket.
            sql.reserve(sql.size() + 3 * count);
            SqlValues values;
            values.reserve(count);
            values.emplace_back(ids[first]);
            for (qsizetype i = 1; i < count; ++i) {
                sql += QStringLiteral(", ?");
                values.emplace_back(ids[first + i]);
            }
            sql += u')';
            m_db.executeWithValues(sql, values);
        }
        return true;
    });
}

// max over an empty table is NULL, which ifnull turns into 0. The number can serve as a fixed
// upper end for GetTotalsUpTo, so that rows added later with higher numbers stay out of the
// totals.
bool CRecordDatabase::GetMaxRecordID(int& nMaxID)
{
    return guarded<bool>(false, [&] {
        CppSQLite3Query query = m_db.query(QStringLiteral("SELECT ifnull(max(nID), 0) FROM RecordData"));
        nMaxID = query.atEnd() ? 0 : query.intAt(0);
        return true;
    });
}

// sum over no rows is NULL as well, so a limit below the first recording gives 0 recordings and 0
// seconds.
bool CRecordDatabase::GetTotalsUpTo(int nMaxID, int& nCount, std::int64_t& nTotalSeconds)
{
    return guarded<bool>(false, [&] {
        CppSQLite3Query query = m_db.queryWithValues(
            QStringLiteral("SELECT count(nID), ifnull(sum(nTimeLength), 0) FROM RecordData WHERE nID <= ?"),
            { nMaxID });
        if (!query.atEnd()) {
            nCount = query.intAt(0);
            nTotalSeconds = query.int64At(1);
        }
        return true;
    });
}
