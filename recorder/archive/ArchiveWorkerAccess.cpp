// What the worker sends of the operator's actions: the access spool's entries, to the archive's
// access log, removed from the spool once the archive has them.
#include "recorder/archive/ArchiveWorker.h"

#include "recorder/archive/ArchiveClient.h"
#include "recorder/common/EventLog.h"
#include "recorder/store/RecordDatabase.h"

#include <utility>

namespace archive {

namespace {

constexpr int kAccessChunk = 500;

AccessEntry archiveEntry(const AccessSpoolEntry& e, const QString& station)
{
    AccessEntry entry;
    entry.source = station;
    entry.actor = e.strUser;
    entry.action = e.strAction;
    entry.station = e.strStation.isEmpty() ? station : e.strStation;
    entry.recordId = e.nID;
    // An unreadable time is no reason to keep the entry back: the number still names the call.
    if (!startTimeFromLocal(e.strStartTime, entry.startTime))
        entry.startTime = 0;
    // The log's own time is when the archive took the entry; the desk's is kept beside it.
    entry.detail = QStringLiteral("at the desk %1").arg(e.strTime);
    if (!e.strDetail.isEmpty())
        entry.detail += QStringLiteral("; ") + e.strDetail;
    return entry;
}

} // namespace

ArchiveWorker::Pass ArchiveWorker::sendAccess(ArchiveClient& client)
{
    for (;;) {
        if (stopping())
            return Pass::Stopped;
        QList<AccessSpoolEntry> spooled;
        if (!m_database.ReadAccessSpool(kAccessChunk, spooled))
            return Pass::Failed;
        if (spooled.isEmpty())
            return Pass::Done;
        std::vector<AccessEntry> entries;
        entries.reserve(std::size_t(spooled.size()));
        QStringList keys;
        for (const AccessSpoolEntry& e : spooled) {
            entries.push_back(archiveEntry(e, m_settings.station));
            keys.append(e.strKey);
        }
        int appended = 0;
        if (!client.appendAccess(entries, keys, &appended)) {
            if (stopping())
                return Pass::Stopped;
            if (client.lastError().unreachable) {
                lost(client);
            } else {
                m_passRefusal = client.lastError().text;
                if (!std::exchange(m_accessRefusalLogged, true))
                    WriteLog("[Archive] the archive refused the access log's entries: %s",
                        qUtf8Printable(client.lastError().text));
            }
            return Pass::Failed;
        }
        m_accessRefusalLogged = false;
        m_passAccepted = true;
        {
            std::lock_guard lock(m_totalsMutex);
            m_totals.accessLogged += appended;
        }
        // Should the removal fail, the next pass sends them again and the archive skips them.
        if (!m_database.RemoveAccessSpool(spooled.last().nSeq))
            return Pass::Failed;
    }
}

} // namespace archive
