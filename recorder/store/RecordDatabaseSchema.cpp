#include "recorder/store/RecordDatabase.h"

#include "recorder/common/EventLog.h"

// Files made from an older template gain what this version stores. Each step looks at the
// file itself rather than trusting its version number, so opening a file again, or one that
// a later step already changed, changes nothing. ADD COLUMN rewrites no rows: quick on a
// file of any size, and every recording stays as it was.

namespace {

constexpr int kSchemaVersion = 2; // the template's user_version

} // namespace

void CRecordDatabase::upgradeSchema()
{
    m_hasCallerName = guarded<bool>(false, [&] {
        CppSQLite3Query columns = m_db.query(
            QStringLiteral("SELECT count(*) FROM pragma_table_info('RecordData') WHERE name = 'strCallerName'"));
        const bool present = !columns.atEnd() && columns.intAt(0) > 0;
        columns.release();
        if (!present) {
            m_db.execute(QStringLiteral("ALTER TABLE RecordData ADD COLUMN strCallerName TEXT DEFAULT ''"));
            WriteLog("Record database: added the caller name column");
        }
        CppSQLite3Query version = m_db.query(QStringLiteral("PRAGMA user_version"));
        const int current = version.atEnd() ? 0 : version.intAt(0);
        version.release();
        if (current < kSchemaVersion)
            m_db.execute(QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion));
        return true;
    });
}
