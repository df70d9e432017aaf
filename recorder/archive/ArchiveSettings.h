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
};

// ZEV100RS_ARCHIVE wins over the stored connection string; an empty station name is the host
// name.
ArchiveTarget archiveTarget(const QString& storedConnection, const QString& storedStation);
ArchiveTarget archiveTarget(CRecordDatabase& database);

// Whether a connection string may be stored: not one libpq cannot read, nor one that carries a
// password (the password file is the place for that). The settings page words the answer.
enum class ConnectionCheck { Storable, Unreadable, HoldsPassword };
ConnectionCheck checkConnectionToStore(const QString& connection);

} // namespace archive
