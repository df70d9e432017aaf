#include "recorder/store/DatabaseFault.h"

#include <sqlite3.h>

DatabaseFault faultOfResultCode(int code)
{
    switch (code & 0xFF) {
    case SQLITE_NOTADB:
        return DatabaseFault::NotADatabase;
    case SQLITE_CORRUPT:
        return DatabaseFault::Damaged;
    default:
        return DatabaseFault::None;
    }
}

QString whatIsWrong(DatabaseFault fault)
{
    switch (fault) {
    case DatabaseFault::NotADatabase:
        return QStringLiteral("the file is not a database");
    case DatabaseFault::Damaged:
        return QStringLiteral("the file is damaged");
    case DatabaseFault::NoStationTables:
        return QStringLiteral("the file does not hold the recording tables");
    case DatabaseFault::None:
        break;
    }
    return QStringLiteral("the file cannot be read");
}

QString databaseFaultText(const QString& fileName, DatabaseFault fault)
{
    return QStringLiteral("The record database \"%1\" cannot be used: %2.\n\n"
                          "The file has been left as it is. Recordings keep being saved as files and "
                          "will be listed once the database is repaired or replaced.")
        .arg(fileName, whatIsWrong(fault));
}

QByteArray databaseFaultLogLine(const QString& fileName, DatabaseFault fault)
{
    return QStringLiteral("[DB] %1 unusable: %2").arg(fileName, whatIsWrong(fault)).toUtf8();
}
