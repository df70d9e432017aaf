#include "recorder/archive/ArchiveClient.h"

namespace archive {

bool ArchiveClient::reportStation(const StationReport& report)
{
    return archive::reportStation(m_db, report) || fail(QStringLiteral("cannot report the station's status"));
}

} // namespace archive
