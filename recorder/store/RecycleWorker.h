#pragma once

#include "recorder/store/RecordData.h"

#include <QList>
#include <QSet>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <thread>

class CRecordDatabase;
class StorageCounters;

// How a recycling run went.
struct RecycleOutcome {
    enum class End {
        TargetReached, // freed more than the amount per run, or the space was within the quota
        NoMoreRows, // every row was looked at
        QuotaUnreachable, // deleting every recording that may go would not meet the quota: none went
        DatabaseFailed, // reading candidates or deleting rows failed
        Stopped, // the program is leaving
    };
    End end = End::NoMoreRows;
    int removed = 0; // rows deleted, missing files included
    int expired = 0; // of which for their age
    int missing = 0; // of which the file was already gone
    int failed = 0; // recordings that could not be removed; their rows stay
    int skipped = 0; // rows in use (being stored, converted, played) or marked meanwhile
    std::int64_t freedBytes = 0;
    // When the quota is out of reach: the bytes used, and what deleting every recording that
    // may go would free.
    std::int64_t usedBytes = 0;
    std::int64_t removableBytes = 0;
};

// What one run is for.
struct RecycleGoal {
    // The quota rule: free more than the "Delete" amount, oldest first.
    bool freeSpace = true;
    // With a quota, the run first makes sure that deleting recordings can bring the used space
    // under it; when it cannot (other files, marked recordings, files that cannot be deleted
    // take the space), no recording is deleted for it.
    std::optional<std::int64_t> quotaBytes;
    // Measured again before the quota is given up as out of reach, so a stale count does not
    // stop recycling. Empty: the counters are trusted.
    QString recordingsFolder;
    // The age rule: unmarked recordings that started before this time ("%Y-%m-%d %H:%M:%S",
    // local) are removed first, whatever the space. Empty: off.
    QString expiredBefore;
};

// Deletes recordings, file and row: those past their age, then the oldest until more than the
// "Delete" amount has been freed. Marked recordings are never deleted. A row still being
// stored ("tmp") or one the busy check names is left alone; a file that cannot be deleted is
// stepped past. A file is always deleted before its row, and rows go in one statement per batch
// after their files: a crash may leave a row whose file is gone (the next run clears it) but
// never a file whose row is gone.
//
// Threads: the owner (GUI thread) calls start(), stop() and setters; run() works on the
// calling thread. The reports and the busy check are called on the recycling thread; the
// reports must not block on the GUI thread (post, do not send). Once stop() has been asked
// nothing more is reported. Database errors show their box through the message-box service.
class RecycleWorker {
public:
    // True for a recording that must not be removed now; must be safe from any thread.
    using BusyCheck = std::function<bool(int nID, const QString& strFile)>;
    struct Report {
        std::function<void()> begin; // once, before the first recording is removed
        std::function<void()> step; // one row removed
        std::function<void(const RecycleOutcome&)> done; // the run has ended
    };

    RecycleWorker(CRecordDatabase& database, StorageCounters& counters);
    ~RecycleWorker();
    RecycleWorker(const RecycleWorker&) = delete;
    RecycleWorker& operator=(const RecycleWorker&) = delete;

    void setBusyCheck(BusyCheck check) { m_busy = std::move(check); }
    // Runs at the system's idle priority unless told otherwise (benchmarks compare work done).
    void setIdlePriority(bool idle) { m_idlePriority = idle; }

    // One run on a thread of its own; false while a run is going or no thread could be made.
    bool start(Report report, RecycleGoal goal = {});
    // Ends a run after the file in hand and waits, answering message boxes meanwhile.
    void stop();
    bool isRunning() const { return m_running.load(); }

    // One run on the calling thread.
    RecycleOutcome run(const Report& report, const RecycleGoal& goal = {});

private:
    friend class RecycleRun;

    CRecordDatabase& m_database;
    StorageCounters& m_counters;
    BusyCheck m_busy;
    bool m_idlePriority = true;
    // Recordings whose files could not be deleted: not counted on to meet the quota. Only the
    // run touches it, and runs follow one another.
    QSet<int> m_undeletable;
    std::atomic<bool> m_running { false };
    std::atomic<bool> m_quitting { false };
    std::thread m_thread;
};
