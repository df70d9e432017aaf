#include "recorder/store/DiskQuota.h"

DiskQuota::DiskQuota(CRecordDatabase& database, Settings settings, QObject* parent)
    : QObject(parent)
    , m_settings(std::move(settings))
    , m_diskStatus(m_counters, { m_settings.recordingsFolder, m_settings.period })
    , m_recycler(database, m_counters)
{
    m_recycler.setIdlePriority(m_settings.idlePriority);
}

DiskQuota::~DiskQuota()
{
    stop();
}

void DiskQuota::start()
{
    if (m_stopped)
        return;
    // Queued with this object as context: a report still on its way when this object is gone is
    // dropped, and none waits for the GUI thread.
    m_diskStatus.start([this](std::uint32_t usedMB) {
        QMetaObject::invokeMethod(
            this, [this, usedMB] { handleDiskStatus(usedMB); }, Qt::QueuedConnection);
    });
}

void DiskQuota::stop()
{
    m_stopped = true;
    m_diskStatus.stop();
    m_recycler.stop();
}

void DiskQuota::handleDiskStatus(std::uint32_t usedMB)
{
    if (m_stopped)
        return;
    const DiskStatusView view = evaluateDiskStatus(usedMB, m_quotaMB);
    m_quotaMB = view.quotaMB;
    m_usedMB = view.usedMB;
    if (!view.overQuota) {
        emit diskStatusChanged(view);
        return;
    }
    if (isRecycling())
        return;
    m_counters.setRecycleState(StorageCounters::kRecycleRunning);
    RecycleWorker::Report report;
    report.step = [this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!m_stopped)
                    emit recycleStepped();
            },
            Qt::QueuedConnection);
    };
    report.done = [this](const RecycleOutcome& outcome) {
        QMetaObject::invokeMethod(
            this, [this, outcome] { finishRecycling(outcome); }, Qt::QueuedConnection);
    };
    if (!m_recycler.start(std::move(report))) {
        // No run: idle again, so the next report tries once more.
        m_counters.setRecycleState(StorageCounters::kRecycleIdle);
        return;
    }
    // The run's reports are queued behind this.
    emit recyclingStarted();
}

void DiskQuota::finishRecycling(const RecycleOutcome& outcome)
{
    if (m_stopped)
        return;
    emit recyclingFinished(outcome);
    m_counters.setRecycleState(StorageCounters::kRecycleIdle);
}
