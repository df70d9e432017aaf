/*
 * Settles which archive connection and station name are in force, and decides which values may be
 * stored. Reading and writing share checkStationName: storeStationName refuses a bad name, while
 * archiveTarget replaces one already stored. The connection check only answers; it writes nothing.
 */
#include "recorder/archive/ArchiveSettings.h"

#include "recorder/archive/PgConnection.h"
#include "recorder/store/RecordDatabase.h"

#include <QSysInfo>

#include <algorithm>

namespace archive {

ArchiveTarget archiveTarget(const QString& storedConnection, const QString& storedStation)
{
    ArchiveTarget target;
    const QString fromEnvironment = qEnvironmentVariable(kConnectionVariable).trimmed();
    target.fromEnvironment = !fromEnvironment.isEmpty();
    target.connection = target.fromEnvironment ? fromEnvironment : storedConnection.trimmed();
    target.station = storedStation.trimmed();
    // A refused name is cleared so that the host name step below fills it. The flag tells this
    // case from a name that was simply never set.
    if (checkStationName(target.station) != StationNameCheck::Storable) {
        target.storedStationRefused = true;
        target.station.clear();
    }
    if (target.station.isEmpty())
        target.station = QSysInfo::machineHostName();
    return target;
}

StationNameCheck checkStationName(const QString& name)
{
    const QString trimmed = name.trimmed();
    // Control characters, line and paragraph separators would make a name of several lines
    // (or of invisible parts) wherever it is shown.
    const bool oneLine = std::none_of(trimmed.begin(), trimmed.end(), [](QChar c) {
        const QChar::Category category = c.category();
        return category == QChar::Other_Control || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph;
    });
    if (!oneLine)
        return StationNameCheck::NotOneLine;
    // The size counts UTF-16 units, so 33 characters outside the basic plane count as 66 and are
    // too long.
    if (trimmed.size() > kMaxStationName)
        return StationNameCheck::TooLong;
    return StationNameCheck::Storable;
}

bool storeStationName(CRecordDatabase& database, const QString& name, StationNameCheck* check)
{
    const StationNameCheck result = checkStationName(name);
    // Set before the refusal, so false together with Storable means the database did not take the
    // value.
    if (check)
        *check = result;
    if (result != StationNameCheck::Storable)
        return false;
    return database.PutSystemValue(kStationSetting, name.trimmed());
}

ArchiveTarget archiveTarget(CRecordDatabase& database)
{
    return archiveTarget(database.GetSystemValue(kConnectionSetting), database.GetSystemValue(kStationSetting));
}

ConnectionCheck checkConnectionToStore(const QString& connection)
{
    // Empty means no archive, so clearing the setting passes without being parsed.
    if (connection.trimmed().isEmpty())
        return ConnectionCheck::Storable;
    if (!describeConnection(connection))
        return ConnectionCheck::Unreadable;
    if (connectionHasPassword(connection))
        return ConnectionCheck::HoldsPassword;
    return ConnectionCheck::Storable;
}

} // namespace archive
