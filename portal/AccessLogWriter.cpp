#include "portal/AccessLogWriter.h"

#include "recorder/archive/PgConnection.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <vector>

namespace portal {

bool LogTicket::wait()
{
    std::unique_lock lock(m_mutex);
    m_settled.wait(lock, [this] { return m_written.has_value(); });
    return *m_written;
}

void LogTicket::whenWritten(std::function<void(bool)> done)
{
    std::unique_lock lock(m_mutex);
    if (!m_written) {
        m_done = std::move(done);
        return;
    }
    const bool written = *m_written;
    lock.unlock();
    done(written);
}

void LogTicket::settle(bool written)
{
    std::function<void(bool)> done;
    {
        std::lock_guard lock(m_mutex);
        m_written = written;
        done = std::move(m_done);
    }
    m_settled.notify_all();
    if (done)
        done(written);
}

AccessLogWriter::AccessLogWriter(QString connection)
    : m_connection(std::move(connection))
    , m_wakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    , m_thread([this] { run(); })
{
}

AccessLogWriter::~AccessLogWriter()
{
    stop();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void AccessLogWriter::wake()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
}

std::shared_ptr<LogTicket> AccessLogWriter::submit(archive::AccessEntry entry)
{
    auto ticket = std::make_shared<LogTicket>();
    {
        std::lock_guard lock(m_mutex);
        if (!m_stopping && m_wakeFd >= 0) {
            m_queue.push_back(Waiting { std::move(entry), ticket });
            wake();
            return ticket;
        }
    }
    ticket->settle(false);
    return ticket;
}

void AccessLogWriter::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    if (m_thread.joinable()) {
        wake();
        m_thread.join();
    }
}

namespace {

using Tickets = std::vector<std::shared_ptr<LogTicket>>;

void settleAll(const Tickets& tickets, bool written)
{
    for (const auto& t : tickets)
        t->settle(written);
}

// One of the writer's connections: the statements queued on it (PgConnection's pipeline), each
// with the tickets it answers for, oldest first.
struct Line {
    archive::PgConnection db;
    std::deque<Tickets> queued;

    // Opened (and made ready by prepare) when it is not; false when that fails.
    template <class Prepare> bool ready(const QString& connection, Prepare prepare)
    {
        if (db.isOpen())
            return true;
        db.setTimeouts({ std::chrono::milliseconds(5000), std::chrono::milliseconds(30000) });
        if (db.open(connection, "read-write") && prepare(db) && db.beginPipeline())
            return true;
        db.close();
        return false;
    }
    // The link is gone: what it held fails.
    void lose()
    {
        for (const Tickets& t : queued)
            settleAll(t, false);
        queued.clear();
        db.close();
    }
    // The oldest statement's outcome, once its answer is there.
    bool take()
    {
        const bool ran = db.next().has_value();
        return db.nextCommit() && ran;
    }
};

constexpr const char* kFlushName = "access_log_flush";

} // namespace

void AccessLogWriter::run()
{
    // Batches are committed without waiting for the disk (the log's lock is then free for the
    // next at once); a flush on a second connection, a transaction that waits for the disk and
    // so for everything committed before it, settles their tickets. A batch lost in a crash
    // before that flush answered nobody; a later entry on the disk implies the earlier ones.
    Line batches;
    Line flushes;
    Tickets unflushed; // committed, not yet known to be on the disk
    std::vector<archive::AccessEntry> entries;
    auto prepareBatches = [](archive::PgConnection& db) {
        return db.run("SET synchronous_commit = off") && archive::prepareAppend(db);
    };
    auto prepareFlushes = [](archive::PgConnection& db) {
        // An id of its own makes the commit write a record and wait for the disk.
        return db.prepare(kFlushName, "SELECT pg_current_xact_id()");
    };
    for (;;) {
        bool stopping = false;
        std::vector<Waiting> batch;
        {
            std::lock_guard lock(m_mutex);
            stopping = m_stopping;
            // Everything that waits, up to a batch, once the server has room for it.
            if (batches.queued.size() < kInFlight)
                while (!m_queue.empty() && batch.size() < kBatch) {
                    batch.push_back(std::move(m_queue.front()));
                    m_queue.pop_front();
                }
        }
        if (!batch.empty()) {
            entries.clear();
            Tickets tickets;
            for (Waiting& w : batch) {
                entries.push_back(std::move(w.entry));
                tickets.push_back(std::move(w.ticket));
            }
            batches.queued.push_back(std::move(tickets));
            // A batch that cannot be sent fails with those before it (the link is gone): each
            // of their requests answers 503, none unlogged.
            if (!batches.ready(m_connection, prepareBatches) || !archive::queueAppend(batches.db, entries)
                || !batches.db.commit())
                batches.lose();
            continue;
        }
        if (!batches.queued.empty() && batches.db.answerArrived()) {
            const bool committed = batches.take();
            Tickets done = std::move(batches.queued.front());
            batches.queued.pop_front();
            if (committed)
                unflushed.insert(unflushed.end(), done.begin(), done.end());
            else
                settleAll(done, false);
            if (!batches.db.isOpen())
                batches.lose();
            continue;
        }
        if (!unflushed.empty() && flushes.queued.size() < kInFlight) {
            flushes.queued.push_back(std::move(unflushed));
            unflushed.clear();
            if (!flushes.ready(m_connection, prepareFlushes) || !flushes.db.queue(kFlushName, {})
                || !flushes.db.commit())
                flushes.lose();
            continue;
        }
        if (!flushes.queued.empty() && flushes.db.answerArrived()) {
            const bool flushed = flushes.take();
            settleAll(flushes.queued.front(), flushed);
            flushes.queued.pop_front();
            if (!flushes.db.isOpen())
                flushes.lose();
            continue;
        }
        if (stopping && batches.queued.empty() && flushes.queued.empty() && unflushed.empty()) {
            std::lock_guard lock(m_mutex);
            if (m_queue.empty())
                return;
            continue;
        }
        // Wait for the server's answers, or (while there is room) for entries.
        std::array<pollfd, 3> fds { pollfd { m_wakeFd, POLLIN, 0 }, pollfd { batches.db.socket(), POLLIN, 0 },
            pollfd { flushes.db.socket(), POLLIN, 0 } };
        if (batches.queued.size() >= kInFlight)
            fds[0].fd = -1;
        if (batches.queued.empty())
            fds[1].fd = -1;
        if (flushes.queued.empty())
            fds[2].fd = -1;
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno != EINTR) {
                batches.lose();
                flushes.lose();
            }
            continue;
        }
        if (fds[0].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t read = ::read(m_wakeFd, &count, sizeof count);
        }
        if (fds[1].revents && !batches.db.takeArrived())
            batches.lose();
        if (fds[2].revents && !flushes.db.takeArrived())
            flushes.lose();
    }
}

} // namespace portal
