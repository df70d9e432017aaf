// What the record database offers for keeping recordings: settings added later than the file,
// marks and ages for recycling.
#include "recorder/store/RecordDatabase.h"

// The insert adds a row only when the name is absent, and the update then sets the value either
// way, so rows sharing a name all end up with the same value.
bool CRecordDatabase::PutSystemValue(const QString& strName, const QString& strValue)
{
    return guarded<bool>(false, [&] {
        // Two plain statements: an older file may lack the unique name an upsert needs.
        m_db.executeWithValues(QStringLiteral("INSERT INTO SystemConfig (strName, strValue) SELECT ?, ? "
                                              "WHERE NOT EXISTS (SELECT 1 FROM SystemConfig WHERE strName = ?)"),
            { strName, strValue, strName });
        m_db.executeWithValues(
            QStringLiteral("UPDATE SystemConfig SET strValue = ? WHERE strName = ?"), { strValue, strName });
        return true;
    });
}

// Reads one page in id order, at most kOldestCount rows. Passing the last nID received as nAfterID
// continues from there: with matching ids 5, 9 and 12, nAfterID 5 gives 9 and 12. Times compare as
// text, so strBefore must be written in the same format as strStartTime. An empty page still
// returns true.
bool CRecordDatabase::GetRecordsStartedBefore(const QString& strBefore, int nAfterID, QList<DORA_RECYCLE_TAG>& records)
{
    return guarded<bool>(false, [&] {
        CppSQLite3Query query
            = m_db.queryWithValues(QStringLiteral("SELECT nID, strFile FROM RecordData WHERE nID > ?%1 "
                                                  "AND strStartTime <> '' AND strStartTime < ? ORDER BY nID LIMIT %2")
                                       .arg(keptFilter())
                                       .arg(kOldestCount),
                { nAfterID, strBefore });
        // Rows are added behind whatever records already holds; it is not cleared first.
        for (; !query.atEnd(); query.advance())
            records.append(DORA_RECYCLE_TAG { query.intAt(0), fullPath(query.textAt(1)) });
        return true;
    });
}

bool CRecordDatabase::HasRecordsStartedBefore(const QString& strBefore, bool& bFound)
{
    return guarded<bool>(false, [&] {
        // The start-time index finds them without reading the table.
        CppSQLite3Query query = m_db.queryWithValues(
            QStringLiteral("SELECT 1 FROM RecordData WHERE strStartTime <> '' AND strStartTime < ?%1 LIMIT 1")
                .arg(keptFilter()),
            { strBefore });
        // The answer is in bFound; the return value only says whether the query ran.
        bFound = !query.atEnd();
        return true;
    });
}

bool CRecordDatabase::GetMark(int nID, int& nMark)
{
    return guarded<bool>(false, [&] {
        CppSQLite3Query query
            = m_db.queryWithValues(QStringLiteral("SELECT ifnull(nMark, 0) FROM RecordData WHERE nID = ?"), { nID });
        // An unknown nID returns false and leaves nMark untouched, whereas a row with a NULL mark
        // succeeds with 0.
        if (query.atEnd())
            return false;
        nMark = query.intAt(0);
        return true;
    });
}
