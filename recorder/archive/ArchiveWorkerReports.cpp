/*
 * Keeps the latest status report under a mutex and sends a copy of it to the archive when
 * reportPeriod has passed since the last one that got through.
 */
#include "recorder/archive/ArchiveClient.h"
#include "recorder/archive/ArchiveWorker.h"

#include "recorder/common/EventLog.h"

namespace archive {

void ArchiveWorker::setReport(const StationReport& report)
{
    std::lock_guard lock(m_reportMutex);
    m_report = report;
}

void ArchiveWorker::reportIfDue(ArchiveClient& client)
{
    const auto now = std::chrono::steady_clock::now();
    // The zero time point means none was sent yet: the first report goes at once.
    if (m_lastReport != std::chrono::steady_clock::time_point {} && now - m_lastReport < m_settings.reportPeriod)
        return;
    StationReport report;
    {
        std::lock_guard lock(m_reportMutex);
        report = m_report;
    }
    report.station = m_settings.station;
    report.waiting = std::max(0, m_waiting.load());
    if (!client.reportStation(report)) {
        // An archive older than the status table keeps the station sending all the same.
        if (client.lastError().unreachable)
            lost(client);
        // m_lastReport stays as it was, so the next call tries again without waiting out the
        // period.
        return;
    }
    m_lastReport = now;
}

} // namespace archive
