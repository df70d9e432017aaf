#include "recorder/store/RecycleWorker.h"

#include "platform/MessageBoxService.h"
#include "recorder/common/EventLog.h"
#include "recorder/store/DiskStatusRule.h"
#include "recorder/store/RecordDatabase.h"
#include "recorder/store/StorageCounters.h"

#include <QFile>

#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

namespace {

enum class Removal { Deleted, Missing, Failed };

Removal removeFile(const QString& path, std::int64_t& size)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info { };
    size = 0;
    if (lstat(name.constData(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR ? Removal::Missing : Removal::Failed;
    if (S_ISREG(info.st_mode))
        size = info.st_size;
    if (unlink(name.constData()) == 0)
        return Removal::Deleted;
    if (errno == ENOENT) {
        size = 0;
        return Removal::Missing;
    }
    return Removal::Failed;
}

} // namespace

RecycleWorker::RecycleWorker(CRecordDatabase& database, StorageCounters& counters)
    : m_database(database)
    , m_counters(counters)
{
}

RecycleWorker::~RecycleWorker()
{
    stop();
}

bool RecycleWorker::start(Report report)
{
    if (m_running.load())
        return false;
    if (m_thread.joinable())
        m_thread.join(); // the last run has reported its end: its thread is leaving
    m_quitting.store(false);
    m_running.store(true);
    try {
        m_thread = std::thread([this, r = std::move(report)] {
            if (m_idlePriority) {
                sched_param param {};
                pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
            }
            std::optional<RecycleOutcome> outcome;
            try {
                outcome = run(Report { r.step, {} });
            } catch (...) {
                // Nothing may escape a thread; the next tick starts a new run if still needed.
                WriteLog("Recycling stopped by an error");
            }
            // Idle before the end is told, so the next run can start as soon as it is heard.
            m_running.store(false);
            if (outcome && r.done && !m_quitting.load())
                r.done(*outcome);
        });
    } catch (const std::exception& error) {
        m_running.store(false);
        WriteLog("Recycling not started: %s", error.what());
        return false;
    }
    return true;
}

void RecycleWorker::stop()
{
    m_quitting.store(true);
    if (!m_thread.joinable())
        return;
    platform::serviceWhileWaiting([this] { return !m_running.load(); });
    m_thread.join();
}

bool RecycleWorker::removeRows(QList<int>& ids, RecycleOutcome& outcome, const Report& report)
{
    if (ids.isEmpty())
        return true;
    if (!m_database.DeleteRecords(ids)) {
        WriteLog("Database delete failed, stop Recycle...");
        outcome.end = RecycleOutcome::End::DatabaseFailed;
        return false;
    }
    outcome.removed += int(ids.size());
    if (report.step) {
        for (qsizetype i = 0; i < ids.size() && !m_quitting.load(); ++i)
            report.step();
    }
    ids.clear();
    return true;
}

RecycleOutcome RecycleWorker::run(const Report& report)
{
    WriteLog(">>>>>>>>>>>>> Recycle Thread Start! <<<<<<<<<<<<<<<<");
    RecycleOutcome outcome;
    // In 64 bits: 4096 MB and more must not wrap to a small target.
    const std::int64_t target
        = std::int64_t(settingMegabytes(m_database.GetSystemValue(QStringLiteral("Delete")))) * 1048576;
    const QString placeholder = m_database.FullFilePath(QStringLiteral("tmp"));
    int afterID = INT32_MIN;
    QList<DORA_RECYCLE_TAG> batch;
    QList<int> gone; // rows whose files are gone, to be deleted together
    bool finished = false;
    while (!finished) {
        batch.clear();
        if (!m_database.GetOldestRecordsAfter(afterID, batch)) {
            outcome.end = RecycleOutcome::End::DatabaseFailed;
            break;
        }
        if (batch.isEmpty()) {
            outcome.end = RecycleOutcome::End::NoMoreRows;
            break;
        }
        const int removedBefore = outcome.removed;
        for (const DORA_RECYCLE_TAG& candidate : batch) {
            afterID = candidate.nID;
            if (m_quitting.load()) {
                outcome.end = RecycleOutcome::End::Stopped;
                finished = true;
                break;
            }
            // A row holding "tmp" is being stored: its file is no "missing" one.
            if (candidate.strFile == placeholder || (m_busy && m_busy(candidate.nID, candidate.strFile))) {
                ++outcome.skipped;
                continue;
            }
            std::int64_t size = 0;
            const QByteArray path = candidate.strFile.toUtf8();
            switch (removeFile(candidate.strFile, size)) {
            case Removal::Missing:
                WriteLog("%s : file missed, clear database record.", path.constData());
                ++outcome.missing;
                gone.append(candidate.nID);
                break;
            case Removal::Failed:
                WriteLog("%s : delete failed, process next file.", path.constData());
                ++outcome.failed;
                break;
            case Removal::Deleted:
                outcome.freedBytes += size;
                gone.append(candidate.nID);
                if (outcome.freedBytes > target) {
                    outcome.end = RecycleOutcome::End::TargetReached;
                    finished = true;
                }
                break;
            }
            if (finished)
                break;
        }
        if (!removeRows(gone, outcome, report))
            break;
        if (finished)
            break;
        if (batch.size() < CRecordDatabase::kOldestCount) {
            outcome.end = RecycleOutcome::End::NoMoreRows;
            break;
        }
        if (outcome.removed == removedBefore) {
            WriteLog("Nothing could be removed from a whole batch, stop Recycle...");
            outcome.end = RecycleOutcome::End::NothingRemoved;
            break;
        }
    }
    // The freed bytes have left the disk however the run ended.
    m_counters.subtractUsedBytes(outcome.freedBytes);
    WriteLog(">>>>>>>>>>>>> Recycle Stop! <<<<<<<<<<<<<<<<");
    if (report.done && !m_quitting.load())
        report.done(outcome);
    return outcome;
}
