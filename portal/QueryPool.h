#pragma once

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace archive {
class PgConnection;
}

namespace portal {

// A few threads, each with its own archive connection, that run the requests' work one job
// at a time: a slow query holds one of them, never the threads that accept and move bytes.
// A thread whose connection is lost opens it again before its next job (a job that finds it
// closed fails like any query and answers 503).
// Threads: post() and stop() are safe from any thread; each job runs on one of the pool's.
class QueryPool {
public:
    using Job = std::function<void(archive::PgConnection&)>;

    QueryPool(QString connection, int threads);
    ~QueryPool();
    QueryPool(const QueryPool&) = delete;
    QueryPool& operator=(const QueryPool&) = delete;

    void post(Job job);
    // Runs the jobs already posted, then ends the threads.
    void stop();
    // Jobs waiting, for the server's own limit.
    std::size_t waiting() const;

private:
    void run();

    const QString m_connection;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

} // namespace portal
