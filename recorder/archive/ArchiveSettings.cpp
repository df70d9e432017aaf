#include "recorder/archive/ArchiveSettings.h"

#include "recorder/archive/PgConnection.h"
#include "recorder/store/RecordDatabase.h"

#include <QSysInfo>

namespace archive {

ArchiveTarget archiveTarget(const QString& storedConnection, const QString& storedStation)
{
    ArchiveTarget target;
    const QString fromEnvironment = qEnvironmentVariable(kConnectionVariable).trimmed();
    target.fromEnvironment = !fromEnvironment.isEmpty();
    target.connection = target.fromEnvironment ? fromEnvironment : storedConnection.trimmed();
    target.station = storedStation.trimmed();
    if (target.station.isEmpty())
        target.station = QSysInfo::machineHostName();
    return target;
}

ArchiveTarget archiveTarget(CRecordDatabase& database)
{
    return archiveTarget(database.GetSystemValue(kConnectionSetting), database.GetSystemValue(kStationSetting));
}

ConnectionCheck checkConnectionToStore(const QString& connection)
{
    if (connection.trimmed().isEmpty())
        return ConnectionCheck::Storable;
    if (!describeConnection(connection))
        return ConnectionCheck::Unreadable;
    if (connectionHasPassword(connection))
        return ConnectionCheck::HoldsPassword;
    return ConnectionCheck::Storable;
}

} // namespace archive
