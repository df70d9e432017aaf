#include "recorder/store/DiskQuota.h"

#include "platform/Clock.h"
#include "recorder/common/LeadingInt.h"
#include "recorder/store/RecordDatabase.h"

#include <QDateTime>

#include <algorithm>

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
// A hundred years: far enough, and the cut-off stays a valid time.
constexpr int kMaxKeepDays = 36500;

} // namespace

DiskQuota::DiskQuota(CRecordDatabase& database, Settings settings, QObject* parent)
    : QObject(parent)
    , m_database(database)
    , m_settings(std::move(settings))
    , m_diskStatus(m_counters, { m_settings.recordingsFolder, m_settings.period, m_settings.space })
    , m_recycler(database, m_counters)
{
    m_recycler.setIdlePriority(m_settings.idlePriority);
}

DiskQuota::~DiskQuota()
{
    stop();
}

void DiskQuota::setQuotaMB(std::uint32_t quotaMB)
{
    if (quotaMB != m_quotaMB)
        m_outOfReachSaid = false; // a new quota deserves its own answer
    m_quotaMB = quotaMB;
}

void DiskQuota::start()
{
    if (m_stopped)
        return;
    // Queued with this object as context: a report still on its way when this object is gone is
    // dropped, and none waits for the GUI thread.
    m_diskStatus.start([this](const DiskReport& report) {
        QMetaObject::invokeMethod(
            this, [this, report] { handleDiskStatus(report); }, Qt::QueuedConnection);
    });
}

void DiskQuota::stop()
{
    m_stopped = true;
    m_diskStatus.stop();
    m_recycler.stop();
}

int DiskQuota::keepDaysOf(const QString& text)
{
    return std::clamp(leadingInt(text), 0, kMaxKeepDays);
}

QString DiskQuota::expiredBefore()
{
    const int days = keepDaysOf(m_database.GetSystemValue(QStringLiteral("KeepDays")));
    if (days == 0)
        return {};
    const platform::Clock& clock = m_settings.clock ? *m_settings.clock : platform::systemClock();
    const QString cutOff = QDateTime::fromSecsSinceEpoch(clock.now() - days * kSecondsPerDay)
                               .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    bool found = false;
    return m_database.HasRecordsStartedBefore(cutOff, found) && found ? cutOff : QString();
}

void DiskQuota::handleDiskStatus(const DiskReport& report)
{
    if (m_stopped)
        return;
    const DiskStatusView view = evaluateDiskStatus(report.usedMB, m_quotaMB, report.driveFreeMB);
    m_quotaMB = view.quotaMB;
    m_usedMB = view.usedMB;
    if (!view.overQuota) {
        m_outOfReach.reset();
        m_outOfReachSaid = false;
        emit diskStatusChanged(view);
    }
    if (isRecycling())
        return;

    // Out of reach until the quota changes or less space is used: new recordings alone
    // cannot help, and a run meanwhile would only find the same.
    const bool outOfReach = view.overQuota && m_outOfReach && m_outOfReach->quotaMB == view.quotaMB
        && report.usedMB >= m_outOfReach->usedMB;
    if (view.overQuota && outOfReach)
        emit diskStatusChanged(overQuotaDiskStatus(report.usedMB, view.quotaMB));

    RecycleGoal goal;
    goal.freeSpace = view.overQuota && !outOfReach;
    if (goal.freeSpace) {
        goal.quotaBytes = std::int64_t(view.quotaMB) << 20;
        goal.recordingsFolder = m_settings.recordingsFolder;
    }
    goal.expiredBefore = expiredBefore();
    if (!goal.freeSpace && goal.expiredBefore.isEmpty())
        return;

    m_counters.setRecycleState(StorageCounters::kRecycleRunning);
    m_runShown = false;
    RecycleWorker::Report run;
    run.begin = [this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_stopped)
                    return;
                m_runShown = true;
                emit recyclingStarted();
            },
            Qt::QueuedConnection);
    };
    run.step = [this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!m_stopped)
                    emit recycleStepped();
            },
            Qt::QueuedConnection);
    };
    const std::uint32_t quotaMB = view.quotaMB;
    run.done = [this, quotaMB](const RecycleOutcome& outcome) {
        QMetaObject::invokeMethod(
            this, [this, outcome, quotaMB] { finishRecycling(outcome, quotaMB); }, Qt::QueuedConnection);
    };
    if (!m_recycler.start(std::move(run), std::move(goal))) {
        // No run: idle again, so the next report tries once more.
        m_counters.setRecycleState(StorageCounters::kRecycleIdle);
    }
}

void DiskQuota::finishRecycling(const RecycleOutcome& outcome, std::uint32_t quotaMB)
{
    if (m_stopped)
        return;
    if (m_runShown)
        emit recyclingFinished(outcome);
    m_runShown = false;
    m_counters.setRecycleState(StorageCounters::kRecycleIdle);
    if (outcome.end != RecycleOutcome::End::QuotaUnreachable)
        return;
    m_outOfReach = OutOfReach { quotaMB, usedMegabytes(outcome.usedBytes) };
    if (!m_outOfReachSaid) {
        m_outOfReachSaid = true;
        emit quotaUnreachable(quotaUnreachableText(outcome, quotaMB));
    }
}
