#pragma once

#include <QString>

class CRecordDatabase;

// The record database's start-up steps, run by the main window on the GUI thread while it
// builds its client area, in this order: PrepareDatabaseFile, then OpenDatabaseFile.

inline constexpr char kDatabaseFileName[] = "DOraData.fdb";
inline constexpr char kTemplateFileName[] = "DOraData.dfm";

// appFolder + "/DOraData.fdb"
QString DatabaseFilePath(const QString& appFolder);

// Makes sure the working database exists: when it is missing (or an empty file), the template
// is copied to it, with the permissions the umask gives every file the station writes.
// The copy is written beside it and moved into place only when complete, and it never
// replaces a file that is there. When neither file exists, shows
// "fatal error: Can not find database(dfm) file!" and returns false: the main window must then
// not come up. A failed copy returns true; opening then fails and says so.
bool PrepareDatabaseFile(const QString& appFolder);

// Opens the working database. On failure shows "fatal error: Can not find database file!" and
// returns false; the program goes on with the database closed. A file that is there but
// unusable (database.IsBroken()) has been reported by the database in words of its own
// instead, and is left untouched; recordings are then kept as files only.
bool OpenDatabaseFile(CRecordDatabase& database, const QString& appFolder);
