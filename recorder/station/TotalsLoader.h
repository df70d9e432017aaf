#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

class CRecordDatabase;

// The one-shot count of the recordings already in the database, off the GUI thread.
// It counts only rows up to the record number the owner noted before starting it, so
// every recording stored later is the owner's to add, and none is counted twice.
//
// Threads: the owner (GUI thread) calls start and stop; the result handler runs on the
// loader's own thread and should only post. stop keeps answering message boxes while it
// waits, since the database may be showing one from the loader's thread.
class TotalsLoader {
public:
    using Result = std::function<void(int count, std::int64_t seconds)>;

    TotalsLoader(CRecordDatabase& database, std::chrono::milliseconds delay);
    ~TotalsLoader();

    TotalsLoader(const TotalsLoader&) = delete;
    TotalsLoader& operator=(const TotalsLoader&) = delete;

    // After the delay, counts rows with nID <= upToId and hands the figures to onResult
    // (not called when the database fails or stop comes first). False when no thread starts.
    // A count still running is cancelled first.
    bool start(int upToId, Result onResult) { return start(upToId, m_delay, std::move(onResult)); }
    bool start(int upToId, std::chrono::milliseconds delay, Result onResult);
    // Cancels a wait in progress and waits for the thread.
    void stop();

private:
    void run(int upToId, std::chrono::milliseconds delay, const Result& onResult);

    CRecordDatabase& m_database;
    const std::chrono::milliseconds m_delay;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_cancelled = false;
    std::atomic<bool> m_done { true };
};
