#pragma once

#include "recorder/archive/AccessLog.h"

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace portal {

// One entry handed to the access log: whether it was written, once it is known.
// Threads: any; the writer's thread settles it.
class LogTicket {
public:
    // Blocks until the entry is written (true) or could not be (false).
    bool wait();
    // done(written) once that is known: at once when it is, else on the writer's thread (which
    // done must not hold up: it hands the answer on and returns).
    void whenWritten(std::function<void(bool)> done);
    // The writer's.
    void settle(bool written);

private:
    std::mutex m_mutex;
    std::condition_variable m_settled;
    std::optional<bool> m_written;
    std::function<void(bool)> m_done;
};

// The portal's one way into the access log. Entries from every query thread are appended in
// the order they come, as many to a transaction as are waiting (one commit for all of them
// rather than one commit, and one turn at the log's lock, each), chained by the server as
// access_log_append_all does. A batch commits without waiting for the disk, so the log's lock
// is free for the next batch at once, and a transaction behind it on its connection waits for
// the disk (and so for the batch): only then are its tickets settled. Two connections take
// batches in turn, so one's wait for the disk and the other's batch overlap. An answer goes
// out only once its request's entry is on the disk, so nothing reaches a client that the log
// does not hold; the query thread need not wait for that meanwhile (a search hands its entry in
// first and its answer waits on the ticket).
// Threads: submit() from any thread; the entries are written on a thread of the writer's own
// with two archive connections of its own; stop() from the owner.
class AccessLogWriter {
public:
    explicit AccessLogWriter(QString connection);
    ~AccessLogWriter();
    AccessLogWriter(const AccessLogWriter&) = delete;
    AccessLogWriter& operator=(const AccessLogWriter&) = delete;

    // Hands the entry in. Its ticket tells when it is committed, or that it could not be (the
    // archive is unreachable, or the writer has stopped).
    std::shared_ptr<LogTicket> submit(archive::AccessEntry entry);
    // Writes what was handed in, then ends the thread; later entries fail at once.
    void stop();

    // Entries written to one transaction at most.
    static constexpr std::size_t kBatch = 500;
    // Batches at the server at once, each on a connection of its own.
    static constexpr std::size_t kInFlight = 2;

private:
    void run();
    void wake();

    struct Waiting {
        archive::AccessEntry entry;
        std::shared_ptr<LogTicket> ticket;
    };

    const QString m_connection;
    std::mutex m_mutex;
    std::deque<Waiting> m_queue;
    bool m_stopping = false;
    int m_wakeFd = -1; // an eventfd: readable when entries came or the writer should stop
    std::thread m_thread;
};

} // namespace portal
