#include "recorder/store/RecordDatabase.h"

#include <QHash>
#include <QSet>

// The statements recovery at start runs on many files at once: rows for recordings a killed
// run left behind, and their renamed files.

bool CRecordDatabase::recordFiles(QList<FileRow>& rows)
{
    return guarded<bool>(false, [&] {
        CppSQLite3Query query
            = m_db.query(QStringLiteral("SELECT nID, strFile, strStartTime FROM RecordData ORDER BY nID"));
        for (; !query.atEnd(); query.advance()) {
            const CppSQLite3RowLock lock(query);
            rows.append(FileRow { query.intAt(0), query.textAt(1), query.textAt(2) });
        }
        return true;
    });
}

bool CRecordDatabase::insertRecords(const QList<CRecordData>& records, QList<int>& ids)
{
    if (records.isEmpty())
        return true;
    QSet<QString> files;
    for (const CRecordData& r : records)
        files.insert(r.strFile);
    if (files.contains(QString()) || files.size() != records.size() || records.size() > kRowsPerStatement)
        return false;

    // The numbers and the paused spans too: a recovered call's side file knows them.
    QString insert = QStringLiteral("INSERT INTO RecordData (nChannel, strExt, strName, strStartTime, nTimeLength, "
                                    "strCallerID, strDTMF, strFile, nType, strCalleeID%1%2) VALUES ")
                         .arg(m_hasCallerName ? QStringLiteral(", strCallerName") : QString(),
                             m_hasEvidence ? QStringLiteral(", strPauses") : QString());
    const QString placeholders = QStringLiteral("(?, ?, ?, ?, ?, ?, ?, ?, ?, ?%1%2)")
                                     .arg(m_hasCallerName ? QStringLiteral(", ?") : QString(),
                                         m_hasEvidence ? QStringLiteral(", ?") : QString());
    QString select = QStringLiteral("SELECT nID, strFile FROM RecordData WHERE nID > ? AND strFile IN (");
    SqlValues rows;
    rows.reserve(std::size_t(records.size()) * 12);
    SqlValues names;
    names.reserve(std::size_t(records.size()) + 1);
    names.emplace_back(0); // the highest id before the insert, read below
    for (const CRecordData& r : records) {
        const bool first = rows.empty();
        insert += first ? placeholders : QStringLiteral(", ") + placeholders;
        select += first ? QStringLiteral("?") : QStringLiteral(", ?");
        rows.insert(rows.end(),
            { r.nChannel, r.strExt, r.strName, r.strStartTime, r.nTimeLength, r.strCallerID, r.strDTMF, r.strFile,
                r.nType, r.strCalleeID });
        if (m_hasCallerName)
            rows.emplace_back(r.strCallerName);
        if (m_hasEvidence)
            rows.emplace_back(r.strPauses);
        names.emplace_back(r.strFile);
    }
    select += QStringLiteral(")");

    return guarded<bool>(false, [&] {
        // The ids are read back by file name rather than from the last insert: another thread
        // may insert on the shared connection in between. A statement is one transaction of
        // its own; an explicit one would take in what the other threads run meanwhile.
        CppSQLite3Query last = m_db.query(QStringLiteral("SELECT coalesce(max(nID), 0) FROM RecordData"));
        const int before = last.atEnd() ? 0 : last.intAt(0);
        last.release();
        m_db.executeWithValues(insert, rows);

        names.front() = before;
        QHash<QString, int> added;
        CppSQLite3Query query = m_db.queryWithValues(select, names);
        for (; !query.atEnd(); query.advance()) {
            const CppSQLite3RowLock lock(query);
            added.insert(query.textAt(1), query.intAt(0));
        }
        if (added.size() != records.size())
            return false;
        for (const CRecordData& r : records)
            ids.append(added.value(r.strFile));
        return true;
    });
}

bool CRecordDatabase::updateFiles(const QList<std::pair<int, QString>>& files)
{
    if (files.isEmpty())
        return true;
    if (files.size() > kRowsPerStatement)
        return false;
    QString sql = QStringLiteral("UPDATE RecordData SET strFile = v.column2 FROM (VALUES ");
    SqlValues values;
    values.reserve(std::size_t(files.size()) * 2);
    for (const auto& [nID, strFile] : files) {
        sql += values.empty() ? QStringLiteral("(?, ?)") : QStringLiteral(", (?, ?)");
        values.insert(values.end(), { nID, strFile });
    }
    sql += QStringLiteral(") AS v WHERE RecordData.nID = v.column1");
    return guarded<bool>(false, [&] {
        m_db.executeWithValues(sql, values);
        return true;
    });
}
