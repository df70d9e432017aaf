#pragma once

#include "recorder/store/DiskStatusRule.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

class DiskSpace;
class StorageCounters;

// Publishes the space taken by recordings and the drive's free space: at once, then once a
// period. The folder is walked at the start; after that the counters are kept by addition and
// subtraction, and walked again only when they fall to nothing (a count that went wrong must
// not stay at 0). While a recycling run is in progress it only waits.
//
// Threads: the owner (GUI thread) calls start() and stop(). The report runs on the worker's
// own thread and must not block on the GUI thread (post, do not send). Once stop() has been
// asked, nothing more is reported.
class DiskStatusWorker {
public:
    struct Settings {
        QString recordingsFolder;
        std::chrono::milliseconds period { 10000 };
        const DiskSpace* space = nullptr; // the drive's free space; null: the real file systems
    };
    using Report = std::function<void(const DiskReport& report)>;

    DiskStatusWorker(StorageCounters& counters, Settings settings);
    ~DiskStatusWorker();
    DiskStatusWorker(const DiskStatusWorker&) = delete;
    DiskStatusWorker& operator=(const DiskStatusWorker&) = delete;

    // False when it runs already or no thread could be made.
    bool start(Report report);
    // Ends the worker and waits for it, answering message boxes meanwhile on the GUI thread.
    void stop();
    bool isRunning() const { return m_running.load(); }

private:
    void run(Report report);
    bool waitPeriod(); // false once stop() was asked

    StorageCounters& m_counters;
    const Settings m_settings;
    bool m_recountUsed = true; // worker thread only
    std::atomic<bool> m_running { false };
    std::atomic<bool> m_quitting { false };
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::thread m_thread;
};
