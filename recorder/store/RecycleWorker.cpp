#include "recorder/store/RecycleWorker.h"

#include "platform/MessageBoxService.h"
#include "recorder/common/EventLog.h"
#include "recorder/store/DiskStatusRule.h"
#include "recorder/store/FolderSize.h"
#include "recorder/store/RecordDatabase.h"
#include "recorder/store/StorageCounters.h"

#include <QFile>

#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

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

// What deleting the file would free: its size, 0 when it is gone or no regular file.
std::int64_t sizeOnDisk(const QString& path)
{
    struct stat info { };
    if (lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return 0;
    return info.st_size;
}

constexpr std::int64_t kMB = 1048576;

} // namespace

// One run's work: walks candidates batch by batch, removes what may go and tells the owner.
class RecycleRun {
public:
    RecycleRun(RecycleWorker& worker, const RecycleWorker::Report& report, RecycleOutcome& outcome)
        : m_worker(worker)
        , m_report(report)
        , m_outcome(outcome)
        , m_placeholder(worker.m_database.FullFilePath(QStringLiteral("tmp")))
    {
    }

    enum class PassEnd { AllSeen, Enough, Ended };
    using Fetch = std::function<bool(int afterID, QList<DORA_RECYCLE_TAG>& batch)>;

    // Removes every usable candidate fetch offers, oldest first, until enough() says so; the
    // chain names reason for each.
    PassEnd removeAll(const Fetch& fetch, const std::function<bool()>& enough, CRecordDatabase::DeletionReason reason)
    {
        m_reason = reason;
        int afterID = INT_MIN;
        QList<DORA_RECYCLE_TAG> batch;
        for (;;) {
            batch.clear();
            if (!fetch(afterID, batch)) {
                m_outcome.end = RecycleOutcome::End::DatabaseFailed;
                return PassEnd::Ended;
            }
            for (const DORA_RECYCLE_TAG& candidate : batch) {
                afterID = candidate.nID;
                if (m_worker.m_quitting.load()) {
                    m_outcome.end = RecycleOutcome::End::Stopped;
                    removeRows();
                    return PassEnd::Ended;
                }
                if (!usable(candidate, true)) {
                    ++m_outcome.skipped;
                    continue;
                }
                if (remove(candidate) && enough()) {
                    return removeRows() ? PassEnd::Enough : PassEnd::Ended;
                }
            }
            if (!removeRows())
                return PassEnd::Ended;
            // Files that could not be deleted are stepped past: ids only go up.
            if (batch.size() < CRecordDatabase::kOldestCount)
                return PassEnd::AllSeen;
        }
    }

    // What deleting the usable recordings, oldest first, would free, counted until it reaches
    // wanted (the walk stops there) or every row has been seen.
    std::optional<std::int64_t> removable(std::int64_t wanted)
    {
        std::int64_t total = 0;
        int afterID = INT_MIN;
        QList<DORA_RECYCLE_TAG> batch;
        for (;;) {
            batch.clear();
            if (!m_worker.m_database.GetOldestRecordsAfter(afterID, batch))
                return std::nullopt;
            for (const DORA_RECYCLE_TAG& candidate : batch) {
                afterID = candidate.nID;
                if (m_worker.m_quitting.load())
                    return std::nullopt;
                if (m_worker.m_undeletable.contains(candidate.nID) || !usable(candidate, false))
                    continue;
                total += sizeOnDisk(candidate.strFile);
                if (total >= wanted)
                    return total;
            }
            if (batch.size() < CRecordDatabase::kOldestCount)
                return total;
        }
    }

private:
    // checkMark: asked again just before a removal, since the operator may mark it meanwhile.
    bool usable(const DORA_RECYCLE_TAG& candidate, bool checkMark)
    {
        // A row holding "tmp" is being stored: its file is no "missing" one.
        if (candidate.strFile == m_placeholder)
            return false;
        if (m_worker.m_busy && m_worker.m_busy(candidate.nID, candidate.strFile))
            return false;
        bool kept = false;
        return !checkMark || (m_worker.m_database.IsKept(candidate.nID, kept) && !kept);
    }

    // True when the candidate's row is to go (its file deleted or already missing).
    bool remove(const DORA_RECYCLE_TAG& candidate)
    {
        if (!m_began) {
            m_began = true;
            if (m_report.begin)
                m_report.begin();
        }
        std::int64_t size = 0;
        const QByteArray path = candidate.strFile.toUtf8();
        switch (removeFile(candidate.strFile, size)) {
        case Removal::Missing:
            WriteLog("%s : file missed, clear database record.", path.constData());
            ++m_outcome.missing;
            break;
        case Removal::Failed:
            WriteLog("%s : delete failed, process next file.", path.constData());
            ++m_outcome.failed;
            m_worker.m_undeletable.insert(candidate.nID);
            return false;
        case Removal::Deleted:
            m_outcome.freedBytes += size;
            m_passFreed += size;
            break;
        }
        m_worker.m_undeletable.remove(candidate.nID);
        m_gone.append(candidate.nID);
        return true;
    }

    bool removeRows()
    {
        // The freed bytes have left the disk, whatever happens to the rows.
        m_worker.m_counters.subtractUsedBytes(m_passFreed);
        m_passFreed = 0;
        if (m_gone.isEmpty())
            return true;
        if (!m_worker.m_database.DeleteRecordsFor(m_gone, m_reason)) {
            WriteLog("Database delete failed, stop Recycle...");
            m_outcome.failed += int(m_gone.size());
            m_outcome.end = RecycleOutcome::End::DatabaseFailed;
            m_gone.clear();
            return false;
        }
        m_outcome.removed += int(m_gone.size());
        if (m_report.step) {
            for (qsizetype i = 0; i < m_gone.size() && !m_worker.m_quitting.load(); ++i)
                m_report.step();
        }
        m_gone.clear();
        return true;
    }

    RecycleWorker& m_worker;
    const RecycleWorker::Report& m_report;
    RecycleOutcome& m_outcome;
    const QString m_placeholder;
    QList<int> m_gone; // rows whose files are gone, to be deleted together
    CRecordDatabase::DeletionReason m_reason = CRecordDatabase::DeletionReason::Recycling;
    std::int64_t m_passFreed = 0;
    bool m_began = false;
};

RecycleWorker::RecycleWorker(CRecordDatabase& database, StorageCounters& counters)
    : m_database(database)
    , m_counters(counters)
{
}

RecycleWorker::~RecycleWorker()
{
    stop();
}

bool RecycleWorker::start(Report report, RecycleGoal goal)
{
    if (m_running.load())
        return false;
    if (m_thread.joinable())
        m_thread.join(); // the last run has reported its end: its thread is leaving
    m_quitting.store(false);
    m_running.store(true);
    try {
        m_thread = std::thread([this, r = std::move(report), g = std::move(goal)] {
            if (m_idlePriority) {
                sched_param param {};
                pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
            }
            std::optional<RecycleOutcome> outcome;
            try {
                outcome = run(Report { r.begin, r.step, {} }, g);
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

RecycleOutcome RecycleWorker::run(const Report& report, const RecycleGoal& goal)
{
    WriteLog(">>>>>>>>>>>>> Recycle Thread Start! <<<<<<<<<<<<<<<<");
    RecycleOutcome outcome;
    RecycleRun work(*this, report, outcome);
    bool going = true;

    if (!goal.expiredBefore.isEmpty()) {
        const RecycleRun::PassEnd end = work.removeAll(
            [&](int afterID, QList<DORA_RECYCLE_TAG>& batch) {
                return m_database.GetRecordsStartedBefore(goal.expiredBefore, afterID, batch);
            },
            [] { return false; }, CRecordDatabase::DeletionReason::Age);
        going = end != RecycleRun::PassEnd::Ended;
        outcome.expired = outcome.removed;
        if (outcome.expired > 0)
            WriteLog("Recycle: %d recording(s) started before %s removed", outcome.expired,
                qUtf8Printable(goal.expiredBefore));
    }

    if (going && goal.freeSpace) {
        bool attempt = true;
        if (goal.quotaBytes) {
            // Bytes to free before the used space counts as within the quota (whole MB, rounded up).
            const auto needed = [&] { return m_counters.usedBytes() - *goal.quotaBytes + 1; };
            std::optional<std::int64_t> removable;
            if (needed() > 0)
                removable = work.removable(needed());
            if (removable && *removable < needed() && !goal.recordingsFolder.isEmpty())
                m_counters.setUsedBytes(GetFolderSize(goal.recordingsFolder, true).bytes);
            if (needed() <= 0) {
                outcome.end = RecycleOutcome::End::TargetReached;
                attempt = false;
            } else if (!removable) {
                outcome.end = m_quitting.load() ? RecycleOutcome::End::Stopped : RecycleOutcome::End::DatabaseFailed;
                attempt = false;
            } else if (*removable < needed()) {
                outcome.end = RecycleOutcome::End::QuotaUnreachable;
                outcome.usedBytes = m_counters.usedBytes();
                outcome.removableBytes = *removable;
                WriteLog("Recycle: the recordings that may be deleted take %lld MB of the %lld MB used; deleting "
                         "them cannot meet the %lld MB quota, so none is deleted",
                    static_cast<long long>(*removable / kMB), static_cast<long long>(outcome.usedBytes / kMB),
                    static_cast<long long>(*goal.quotaBytes / kMB));
                attempt = false;
            }
        }
        if (attempt) {
            // In 64 bits: 4096 MB and more must not wrap to a small target.
            const std::int64_t target
                = std::int64_t(settingMegabytes(m_database.GetSystemValue(QStringLiteral("Delete")))) * kMB;
            const RecycleRun::PassEnd end = work.removeAll(
                [&](int afterID, QList<DORA_RECYCLE_TAG>& batch) {
                    return m_database.GetOldestRecordsAfter(afterID, batch);
                },
                [&] { return outcome.freedBytes > target; }, CRecordDatabase::DeletionReason::Recycling);
            if (end == RecycleRun::PassEnd::Enough)
                outcome.end = RecycleOutcome::End::TargetReached;
            else if (end == RecycleRun::PassEnd::AllSeen)
                outcome.end = RecycleOutcome::End::NoMoreRows;
        }
    } else if (going) {
        outcome.end = RecycleOutcome::End::NoMoreRows;
    }

    if (outcome.failed > 0)
        WriteLog("Recycle: %d recording(s) could not be removed", outcome.failed);
    WriteLog(">>>>>>>>>>>>> Recycle Stop! <<<<<<<<<<<<<<<<");
    if (report.done && !m_quitting.load())
        report.done(outcome);
    return outcome;
}
