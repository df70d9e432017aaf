#pragma once

#include <QString>

class CRecordDatabase;

namespace archive {

// The SystemConfig names of the archive's settings (the template and older files both have
// their rows, so SetSystemValue can write them).
inline const QString kConnectionSetting = QStringLiteral("ArchiveConnection");
inline const QString kStationSetting = QStringLiteral("ArchiveStation");
// Overrides the stored connection string when set (and not empty).
inline constexpr const char* kConnectionVariable = "ZEV100RS_ARCHIVE";

// Where this station's calls go and under which name.
struct ArchiveTarget {
    QString connection; // empty: no archive
    QString station;
    bool fromEnvironment = false; // the connection came from ZEV100RS_ARCHIVE
    // The stored station name could not be used (see checkStationName): the host name stands in.
    bool storedStationRefused = false;
};

// ZEV100RS_ARCHIVE wins over the stored connection string; an empty station name is the host
// name, and so is a stored one that is not a station name (from before names were checked).
ArchiveTarget archiveTarget(const QString& storedConnection, const QString& storedStation);
ArchiveTarget archiveTarget(CRecordDatabase& database);

// A station name files every call in the archive and shows in its lists and in the event log:
// one line, printable, of at most kMaxStationName characters (a host name is at most 64).
inline constexpr qsizetype kMaxStationName = 64;
enum class StationNameCheck { Storable, NotOneLine, TooLong };
// Of the name as it is stored, trimmed; an empty one is storable (the host name stands in).
StationNameCheck checkStationName(const QString& name);
// The one way the station name is stored: trimmed, and only when checkStationName allows it
// (the answer says why not; nothing is written then). False also when the database refused it.
bool storeStationName(CRecordDatabase& database, const QString& name, StationNameCheck* check = nullptr);

// Whether a connection string may be stored: not one libpq cannot read, nor one that carries a
// password (the password file is the place for that). The settings page words the answer.
enum class ConnectionCheck { Storable, Unreadable, HoldsPassword };
ConnectionCheck checkConnectionToStore(const QString& connection);

} // namespace archive
