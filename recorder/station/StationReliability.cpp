#include "recorder/station/StationReliability.h"

#include "recorder/common/EventLog.h"
#include "recorder/common/Guarded.h"
#include "recorder/store/RecordingRecovery.h"

StationReliability::StationReliability(Timing timing, QObject* parent)
    : QObject(parent)
    , m_timing(timing)
{
    m_conversionLimit.setSingleShot(true);
    m_conversionLimit.setInterval(m_timing.exitConversionLimit);
    connect(&m_conversionLimit, &QTimer::timeout, this, [this] { emit conversionLimitReached(); });
    m_rowRetry.setInterval(m_timing.rowRetryPeriod);
    connect(&m_rowRetry, &QTimer::timeout, this, [this] { emit retryRowsRequested(); });
}

StationReliability::~StationReliability() = default;

bool StationReliability::startRecovery(
    CRecordDatabase& database, const QString& programFolder, const QDateTime& filesBefore)
{
    // A recovery still going (its database was replaced) ends first; its report, if not yet
    // handled, goes with its thread, so it is said finished here.
    if (m_recoveryThread) {
        const bool unreported = m_recovery != nullptr;
        m_recoveryThread.reset();
        m_recovery = nullptr;
        if (unreported)
            emit recoveryFinished();
    }
    std::unique_ptr<RecordingRecovery> recovery = RecordingRecovery::atStart(database, programFolder, filesBefore);
    if (!recovery)
        return false;
    m_recovery = recovery.get();
    m_recoveryThread = std::make_unique<RecordingRecoveryThread>(std::move(recovery));
    connect(m_recoveryThread.get(), &RecordingRecoveryThread::recordStored, this, &StationReliability::recordRecovered);
    connect(m_recoveryThread.get(), &RecordingRecoveryThread::recordFileChanged, this,
        &StationReliability::recordFileChanged);
    connect(m_recoveryThread.get(), &RecordingRecoveryThread::finished, this,
        guarded([this](int stored, int settled, int movedAside, int failed) {
            onRecoveryFinished(stored, settled, movedAside, failed);
        }));
    m_recoveryThread->start();
    return true;
}

void StationReliability::onRecoveryFinished(int stored, int settled, int movedAside, int failed)
{
    if (stored + settled + movedAside + failed > 0) {
        WriteLog("MAIN_MSG: Recovery done: %d stored, %d completed, %d moved aside, %d left", stored, settled,
            movedAside, failed);
    }
    m_recovery = nullptr;
    emit recoveryFinished();
}

void StationReliability::onExitStarted()
{
    if (m_recovery)
        m_recovery->stop();
    m_rowRetry.stop();
    m_conversionLimit.start();
}

void StationReliability::rowRefused(const QString& file, bool quitting)
{
    WriteLog("MAIN_MSG: Record kept as a file, the database cannot take its row: %s", qUtf8Printable(file));
    emit failure(QStringLiteral("Recording kept as file, not yet listed: %1").arg(file));
    if (!quitting)
        m_rowRetry.start();
}

void StationReliability::rowsRetried(int stillWaiting)
{
    if (stillWaiting == 0)
        m_rowRetry.stop();
}
