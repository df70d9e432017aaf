// The settings' writes: every change of the operator's settings is stored whole or not at all,
// and a failure comes back to the caller in words instead of a box.
#include "recorder/store/RecordDatabase.h"

#include "recorder/common/EventLog.h"

#include <QFileInfo>

#include <algorithm>

bool CRecordDatabase::attempt(QString& error, const std::function<void()>& work)
{
    if (!m_bOpen) {
        error = QStringLiteral("the database is not open");
        return false;
    }
    if (IsBroken()) {
        error = databaseFaultText(QFileInfo(m_strPath).fileName(), Fault());
        return false;
    }
    try {
        work();
        return true;
    } catch (const CppSQLite3Exception& e) {
        // A file that proves unusable is still reported once, as from every other operation.
        if (const DatabaseFault fault = faultOfResultCode(e.code()); fault != DatabaseFault::None)
            markBroken(fault);
        WriteLog("%s", qUtf8Printable(e.message()));
        error = e.message();
        return false;
    }
}

bool CRecordDatabase::PutSystemValues(const QList<std::pair<QString, QString>>& values, QString& error)
{
    return attempt(error, [&] {
        m_db.transaction([&] {
            for (const auto& [name, value] : values) {
                // As PutSystemValue: an older file may lack the unique name an upsert needs.
                m_db.executeWithValues(
                    QStringLiteral("INSERT INTO SystemConfig (strName, strValue) SELECT ?, ? "
                                   "WHERE NOT EXISTS (SELECT 1 FROM SystemConfig WHERE strName = ?)"),
                    { name, value, name });
                m_db.executeWithValues(
                    QStringLiteral("UPDATE SystemConfig SET strValue = ? WHERE strName = ?"), { value, name });
            }
        });
    });
}

bool CRecordDatabase::UpdateDeviceConfigColumns(
    int nID, const QList<std::pair<QString, QString>>& columns, QString& error)
{
    if (columns.isEmpty())
        return true;
    QString sql = QStringLiteral("UPDATE DOraConfig SET ");
    SqlValues values;
    for (const auto& [column, value] : columns) {
        const auto allowed = std::find(kWritableDeviceColumns.begin(), kWritableDeviceColumns.end(), column);
        if (allowed == kWritableDeviceColumns.end()) {
            error = QStringLiteral("%1 is no device setting").arg(column);
            return false;
        }
        if (!values.empty())
            sql += QStringLiteral(", ");
        sql += allowed->toString() + QStringLiteral(" = ?");
        values.emplace_back(value);
    }
    sql += QStringLiteral(" WHERE nID = ?");
    values.emplace_back(nID);
    // One statement: every column or none.
    return attempt(error, [&] { m_db.executeWithValues(sql, values); });
}
