/*
 * Runs queued jobs on a fixed set of threads, each owning one database connection for its whole
 * life. post() appends under the mutex and wakes one thread; run() takes the oldest job and calls
 * it with the lock released. stop() sets a flag, wakes the threads and joins them.
 */
#include "portal/QueryPool.h"

#include "recorder/archive/PgConnection.h"

namespace portal {

QueryPool::QueryPool(QString connection, int threads)
    : m_connection(std::move(connection))
{
    for (int i = 0; i < threads; ++i)
        m_threads.emplace_back([this] { run(); });
}

QueryPool::~QueryPool()
{
    stop();
}

void QueryPool::post(Job job)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

std::size_t QueryPool::waiting() const
{
    std::lock_guard lock(m_mutex);
    return m_jobs.size();
}

void QueryPool::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread& t : m_threads)
        if (t.joinable())
            t.join();
    m_threads.clear();
}

void QueryPool::run()
{
    archive::PgConnection db;
    db.setTimeouts({ std::chrono::milliseconds(5000), std::chrono::milliseconds(30000) });
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            // Tested instead of m_stopping, so that jobs still queued at a stop are run before the
            // thread ends.
            if (m_jobs.empty())
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // The job runs even when opening fails, and must cope with a closed connection.
        if (!db.isOpen() && db.open(m_connection, "read-write"))
            // The plans of bound statements stay generic: no re-planning per value.
            db.run("SET application_name = 'zev100rs-portal'");
        job(db);
    }
}

} // namespace portal
