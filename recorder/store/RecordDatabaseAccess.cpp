// The access spool: the operator's plays, exports, deletes and holds, kept in the station's
// file until the archive's access log has them.
#include "recorder/store/RecordDatabase.h"

namespace {

// As the template (DOraData.sql) has it, so that SQLite keeps the same text for both.
constexpr const char16_t* kAccessSpool = u"CREATE TABLE IF NOT EXISTS AccessSpool (\n"
                                         u"    nSeq INTEGER PRIMARY KEY AUTOINCREMENT,\n"
                                         u"    strKey TEXT NOT NULL,\n"
                                         u"    strTime TEXT NOT NULL,\n"
                                         u"    strUser TEXT NOT NULL DEFAULT '',\n"
                                         u"    strAction TEXT NOT NULL,\n"
                                         u"    strStation TEXT NOT NULL DEFAULT '',\n"
                                         u"    nID INTEGER NOT NULL DEFAULT 0,\n"
                                         u"    strStartTime TEXT NOT NULL DEFAULT '',\n"
                                         u"    strDetail TEXT NOT NULL DEFAULT ''\n"
                                         u")";

} // namespace

void CRecordDatabase::prepareAccessSpool()
{
    guarded<bool>(false, [&] {
        // Read first: a file that has it is not written to (it may be read-only).
        CppSQLite3Query present
            = m_db.query(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'AccessSpool'"));
        const bool found = !present.atEnd() && present.intAt(0) == 1;
        present.release();
        if (!found)
            m_db.execute(QString::fromUtf16(kAccessSpool));
        return true;
    });
}

bool CRecordDatabase::AppendAccessSpool(const QList<AccessSpoolEntry>& entries, QString& error)
{
    if (entries.isEmpty())
        return true;
    if (!m_bOpen || IsBroken()) {
        error = QStringLiteral("the database is not usable");
        return false;
    }
    try {
        // All of one action or none of it.
        m_db.transaction([&] {
            for (const AccessSpoolEntry& e : entries)
                m_db.executeWithValues(QStringLiteral("INSERT INTO AccessSpool (strKey, strTime, strUser, strAction, "
                                                      "strStation, nID, strStartTime, strDetail) "
                                                      "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                    { e.strKey, e.strTime, e.strUser, e.strAction, e.strStation, e.nID, e.strStartTime, e.strDetail });
        });
        return true;
    } catch (const CppSQLite3Exception& e) {
        // The caller says it, once; a file that proves unusable is still reported as from any call.
        if (const DatabaseFault fault = faultOfResultCode(e.code()); fault != DatabaseFault::None)
            markBroken(fault);
        error = e.message();
        return false;
    }
}

bool CRecordDatabase::ReadAccessSpool(int nLimit, QList<AccessSpoolEntry>& entries)
{
    return guarded<bool>(false, [&] {
        CppSQLite3Query query = m_db.queryWithValues(
            QStringLiteral("SELECT nSeq, strKey, strTime, strUser, strAction, strStation, nID, strStartTime, "
                           "strDetail FROM AccessSpool ORDER BY nSeq LIMIT ?"),
            { nLimit });
        for (; !query.atEnd(); query.advance()) {
            const CppSQLite3RowLock lock(query);
            entries.append(AccessSpoolEntry { query.intAt(0), query.textAt(1), query.textAt(2), query.textAt(3),
                query.textAt(4), query.textAt(5), query.intAt(6), query.textAt(7), query.textAt(8) });
        }
        return true;
    });
}

bool CRecordDatabase::RemoveAccessSpool(int nUpToSeq)
{
    return guarded<bool>(false, [&] {
        m_db.executeWithValues(QStringLiteral("DELETE FROM AccessSpool WHERE nSeq <= ?"), { nUpToSeq });
        return true;
    });
}
