/*
 * Runs one thread that measures the recordings folder and its drive, hands the figures to the
 * report callback and sleeps until the period ends or stop() wakes it. The counters are shared
 * with the code that stores and deletes recordings, and their recycle state decides whether a
 * round measures at all. After stop() has joined the thread, start() may be called again.
 */
#include "recorder/store/DiskStatusWorker.h"

#include "platform/MessageBoxService.h"
#include "recorder/common/EventLog.h"
#include "recorder/store/DiskSpace.h"
#include "recorder/store/DiskStatusRule.h"
#include "recorder/store/FolderSize.h"
#include "recorder/store/StorageCounters.h"

DiskStatusWorker::DiskStatusWorker(StorageCounters& counters, Settings settings)
    : m_counters(counters)
    , m_settings(std::move(settings))
{
}

DiskStatusWorker::~DiskStatusWorker()
{
    stop();
}

bool DiskStatusWorker::start(Report report)
{
    // A thread that has ended by itself stays joinable, so start() refuses until stop() has joined
    // it.
    if (m_thread.joinable())
        return false;
    m_quitting.store(false);
    // Set before the thread exists, so a stop() that follows at once waits for run() to end.
    m_running.store(true);
    try {
        m_thread = std::thread([this, r = std::move(report)]() mutable { run(std::move(r)); });
    } catch (const std::exception& error) {
        m_running.store(false);
        WriteLog("Disk status not started: %s", error.what());
        return false;
    }
    return true;
}

void DiskStatusWorker::stop()
{
    if (!m_thread.joinable())
        return;
    {
        // Setting the flag under the mutex keeps it from slipping between waitPeriod's check and
        // its sleep, where the wake-up would be lost and stop() would wait out the period.
        std::lock_guard lock(m_mutex);
        m_quitting.store(true);
    }
    m_wake.notify_all();
    platform::serviceWhileWaiting([this] { return !m_running.load(); });
    m_thread.join();
}

bool DiskStatusWorker::waitPeriod()
{
    std::unique_lock lock(m_mutex);
    return !m_wake.wait_for(lock, m_settings.period, [this] { return m_quitting.load(); });
}

void DiskStatusWorker::run(Report report)
{
    try {
        do {
            if (m_quitting.load())
                break;
            // In a do-while, continue goes to the condition, so this round still sleeps a period.
            if (m_counters.recycleState() != StorageCounters::kRecycleIdle)
                continue;
            if (m_recountUsed || m_counters.usedBytes() <= 0) {
                m_counters.setUsedBytes(GetFolderSize(m_settings.recordingsFolder, true).bytes);
                m_recountUsed = false;
            }
            DiskReport figures;
            figures.usedMB = usedMegabytes(m_counters.usedBytes());
            figures.driveFreeMB = std::uint32_t(
                GetDriveFreeMB(m_settings.recordingsFolder, m_settings.space ? *m_settings.space : systemDiskSpace()));
            if (!m_quitting.load() && report)
                report(figures);
        } while (waitPeriod());
    } catch (...) {
        // Nothing may escape a thread; without reports the quota is simply not watched.
        WriteLog("Disk status stopped by an error");
    }
    m_running.store(false);
}
