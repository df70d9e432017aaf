#pragma once

#include "recorder/store/RecordData.h"

#include <QList>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

class CRecordDatabase;
class StorageCounters;

// How a recycling run went.
struct RecycleOutcome {
    enum class End {
        TargetReached, // freed more than the amount per run
        NoMoreRows, // every row was looked at
        NothingRemoved, // a whole batch gave nothing that could be removed
        DatabaseFailed, // reading candidates or deleting rows failed
        Stopped, // the program is leaving
    };
    End end = End::NoMoreRows;
    int removed = 0; // rows deleted, missing files included
    int missing = 0; // of which the file was already gone
    int failed = 0; // files that could not be deleted; their rows stay
    int skipped = 0; // rows in use (being stored, converted, played)
    std::int64_t freedBytes = 0;
};

// Deletes the oldest recordings, file and row, until more than the "Delete" amount has been
// freed. A row still being stored ("tmp") or one the busy check names is left alone. A file is
// always deleted before its row, and rows go in one statement per batch after their files:
// a crash may leave a row whose file is gone (the next run clears it) but never a file whose
// row is gone.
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
    bool start(Report report);
    // Ends a run after the file in hand and waits, answering message boxes meanwhile.
    void stop();
    bool isRunning() const { return m_running.load(); }

    // One run on the calling thread.
    RecycleOutcome run(const Report& report);

private:
    bool removeRows(QList<int>& ids, RecycleOutcome& outcome, const Report& report);

    CRecordDatabase& m_database;
    StorageCounters& m_counters;
    BusyCheck m_busy;
    bool m_idlePriority = true;
    std::atomic<bool> m_running { false };
    std::atomic<bool> m_quitting { false };
    std::thread m_thread;
};
