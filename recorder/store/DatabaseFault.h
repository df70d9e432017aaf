#pragma once

#include <QString>

// Why the database file cannot be used at all, as opposed to one statement failing.
enum class DatabaseFault {
    None,
    NotADatabase, // some other kind of file under the database's name
    Damaged, // a database whose pages are corrupt
    NoStationTables, // a database, but not the station's (a table is missing)
};

// The fault a SQLite result code stands for; None for errors of a single statement
// (a full disk, a busy file, a constraint).
DatabaseFault faultOfResultCode(int code);

// "the file is damaged", "the file is not a database", ...
QString whatIsWrong(DatabaseFault fault);

// What the operator reads, once: the file, what is wrong with it, and what the station
// does meanwhile.
QString databaseFaultText(const QString& fileName, DatabaseFault fault);

// The event log's line for it (English, fixed).
QByteArray databaseFaultLogLine(const QString& fileName, DatabaseFault fault);
