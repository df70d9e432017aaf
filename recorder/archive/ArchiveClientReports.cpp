/*
 * Runs the free functions for status and access log on the client's own connection and turns their
 * failures into lastError().
 */
#include "recorder/archive/ArchiveClient.h"

namespace archive {

bool ArchiveClient::reportStation(const StationReport& report)
{
    // Qualified because the bare name would find this member, which hides the free function.
    return archive::reportStation(m_db, report) || fail(QStringLiteral("cannot report the station's status"));
}

bool ArchiveClient::appendAccess(const std::vector<AccessEntry>& entries, const QStringList& keys, int* appended)
{
    const std::optional<int> added = appendAccessOnce(m_db, entries, keys);
    if (!added)
        return fail(QStringLiteral("cannot add to the access log"));
    if (appended)
        *appended = *added;
    return true;
}

} // namespace archive
