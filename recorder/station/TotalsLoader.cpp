/*
 * Counts stored recordings once, on a worker thread after a delay, and passes the figures to a
 * callback. start ends an earlier run through stop, then launches run, which sleeps on m_wake,
 * queries the database and raises m_done last. stop sets m_cancelled, wakes the sleeper and waits
 * for m_done before joining.
 */
#include "recorder/station/TotalsLoader.h"

#include "platform/MessageBoxService.h"
#include "recorder/common/EventLog.h"
#include "recorder/store/RecordDatabase.h"

TotalsLoader::TotalsLoader(CRecordDatabase& database, std::chrono::milliseconds delay)
    : m_database(database)
    , m_delay(delay)
{
}

TotalsLoader::~TotalsLoader()
{
    stop();
}

bool TotalsLoader::start(int upToId, std::chrono::milliseconds delay, Result onResult)
{
    stop();
    {
        std::lock_guard lock(m_mutex);
        m_cancelled = false;
    }
    // Cleared before the thread exists: cleared later, it could overwrite the true of a quick run,
    // and stop would wait for ever.
    m_done = false;
    try {
        m_thread = std::thread([this, upToId, delay, handler = std::move(onResult)] { run(upToId, delay, handler); });
        return true;
    } catch (const std::exception& error) {
        m_done = true;
        WriteLog("MAIN_MSG: totals loader not started: %s", error.what());
        return false;
    }
}

void TotalsLoader::run(int upToId, std::chrono::milliseconds delay, const Result& onResult)
{
    try {
        bool cancelled = false;
        {
            std::unique_lock lock(m_mutex);
            // The condition is tested before sleeping too, so a stop that came first is not
            // missed.
            cancelled = m_wake.wait_for(lock, delay, [this] { return m_cancelled; });
        }
        int count = 0;
        std::int64_t seconds = 0;
        if (!cancelled && m_database.GetTotalsUpTo(upToId, count, seconds) && onResult)
            onResult(count, seconds);
    } catch (...) {
        WriteLog("MAIN_MSG: totals could not be loaded");
    }
    m_done = true;
}

void TotalsLoader::stop()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
    }
    m_wake.notify_all();
    platform::serviceWhileWaiting([this] { return m_done.load(); });
    m_thread.join();
}
