#include "recorder/station/StationArchive.h"

#include "platform/Clock.h"
#include "recorder/archive/ArchiveWorker.h"
#include "recorder/common/EventLog.h"

#include <algorithm>

StationArchive::StationArchive(CRecordDatabase& database, Timing timing, QObject* parent)
    : QObject(parent)
    , m_database(database)
    , m_timing(timing)
{
}

StationArchive::~StationArchive()
{
    stop();
}

void StationArchive::restart()
{
    stop();
    m_target = archive::archiveTarget(m_database);
    if (m_target.connection.isEmpty())
        return;
    if (m_target.storedStationRefused)
        WriteLog("[Archive] the stored station name is not one line of at most %d characters: calls are filed "
                 "under the host name %s",
            int(archive::kMaxStationName), qUtf8Printable(m_target.station));
    archive::ArchiveWorkerSettings settings;
    settings.connection = m_target.connection;
    settings.station = m_target.station;
    settings.retryBase = m_timing.retryBase;
    settings.retryLimit = std::max(m_timing.retryLimit, m_timing.retryBase);
    settings.pollPeriod = m_timing.pollPeriod;
    settings.reportPeriod = m_timing.reportPeriod;
    m_worker = std::make_unique<archive::ArchiveWorker>(m_database, settings);
    m_worker->setReport(m_report);
    // Queued: the worker reports from its own thread.
    connect(m_worker.get(), &archive::ArchiveWorker::waitingChanged, this, &StationArchive::setWaiting,
        Qt::QueuedConnection);
    connect(m_worker.get(), &archive::ArchiveWorker::connectionChanged, this, &StationArchive::connectionChanged,
        Qt::QueuedConnection);
    connect(
        m_worker.get(), &archive::ArchiveWorker::connectionChanged, this,
        [this](bool connected, const QString& problem) {
            if (m_worker)
                setTrouble(connected, connected ? m_refusing : false, connected ? m_refusal : problem);
        },
        Qt::QueuedConnection);
    connect(
        m_worker.get(), &archive::ArchiveWorker::refusingChanged, this,
        [this](bool refusing, const QString& problem) {
            if (m_worker)
                setTrouble(m_connected, refusing, refusing ? problem : m_connectionProblem);
        },
        Qt::QueuedConnection);
    connect(m_worker.get(), &archive::ArchiveWorker::digestMismatch, this, &StationArchive::digestMismatch,
        Qt::QueuedConnection);
    m_worker->start();
    setWaiting(std::max(0, m_worker->waiting()));
}

void StationArchive::stop()
{
    if (!m_worker)
        return;
    m_worker->stop();
    m_worker.reset();
    // Without an archive there is no outage, and nothing to tell of one.
    m_connected = true;
    m_refusing = false;
    m_status.reachable = true;
    m_status.refusing = false;
    m_status.problem.clear();
    setWaiting(-1);
}

void StationArchive::wake()
{
    if (m_worker)
        m_worker->wake();
}

void StationArchive::setReport(const archive::StationReport& report)
{
    m_report = report;
    if (m_worker)
        m_worker->setReport(report);
}

void StationArchive::retryNow()
{
    if (m_worker)
        m_worker->retryNow();
}

void StationArchive::setTrouble(bool connected, bool refusing, const QString& problem)
{
    if (!connected)
        m_connectionProblem = problem;
    else if (refusing)
        m_refusal = problem;
    m_connected = connected;
    m_refusing = connected && refusing;
    const bool reachable = connected && !refusing;
    const bool began = m_status.reachable && !reachable;
    const bool ended = !m_status.reachable && reachable;
    if (m_status.reachable == reachable && m_status.refusing == m_refusing
        && (reachable || m_status.problem == problem))
        return;
    m_status.reachable = reachable;
    m_status.refusing = m_refusing;
    m_status.problem = reachable ? QString() : problem;
    if (began)
        m_status.since = m_clock ? m_clock->now() : 0;
    emit statusChanged(m_status);
    if (began)
        emit outageBegan(m_status);
    if (ended)
        emit outageEnded();
}

bool StationArchive::isRunning() const
{
    return m_worker && m_worker->isRunning();
}

void StationArchive::setWaiting(int recordings)
{
    // A report still queued from a worker that has stopped says nothing about the next one.
    if (recordings >= 0 && !m_worker)
        return;
    if (recordings == m_waiting)
        return;
    m_waiting = recordings;
    m_status.waiting = recordings;
    emit waitingChanged(recordings);
    emit statusChanged(m_status);
}
