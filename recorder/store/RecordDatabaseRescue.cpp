// What the station keeps of a database's settings, so a lost file costs no setting.
#include "recorder/store/RecordDatabase.h"

bool CRecordDatabase::GetSystemValues(QList<std::pair<QString, QString>>& values)
{
    return guarded<bool>(false, [&] {
        CppSQLite3Query query = m_db.query(QStringLiteral("SELECT strName, strValue FROM SystemConfig ORDER BY nID"));
        for (; !query.atEnd(); query.advance()) {
            const CppSQLite3RowLock lock(query);
            values.append({ query.textAt(0), query.textAt(1) });
        }
        return true;
    });
}
