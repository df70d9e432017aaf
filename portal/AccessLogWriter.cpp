#include "portal/AccessLogWriter.h"

#include "recorder/archive/PgConnection.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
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

// One of the writer's connections and the batch it holds: its entries' statement (committed
// without waiting for the disk) and behind it, in a transaction of its own, a flush (which waits
// for the disk, and so for the batch). While one connection's flush waits, the other's batch
// may already hold the log's lock.
struct Line {
    archive::PgConnection db;
    std::optional<Tickets> batch;
    bool appended = false; // the batch's statement has answered, and well

    // Opened and made ready when it is not; false when that fails.
    bool ready(const QString& connection)
    {
        if (db.isOpen())
            return true;
        db.setTimeouts({ std::chrono::milliseconds(5000), std::chrono::milliseconds(30000) });
        if (db.open(connection, "read-write") && db.run("SET synchronous_commit = off") && archive::prepareAppend(db)
            && db.prepare(kFlushName, kFlush) && db.beginPipeline())
            return true;
        db.close();
        return false;
    }
    bool send(const std::vector<archive::AccessEntry>& entries)
    {
        appended = false;
        return archive::queueAppend(db, entries) && db.commit() && db.queue(kFlushName, {}) && db.commit();
    }
    // The link is gone: what it held fails.
    void lose()
    {
        if (batch)
            settleAll(*batch, false);
        batch.reset();
        db.close();
    }
    // Takes in what has come without waiting; the batch's tickets are settled once its flush
    // has answered.
    void advance()
    {
        while (batch && db.answerArrived()) {
            const bool ran = db.next().has_value();
            const bool done = db.nextCommit() && ran;
            if (!db.isOpen())
                return lose();
            if (db.queued() == 1) {
                appended = done;
                continue;
            }
            settleAll(*batch, appended && done);
            batch.reset();
        }
    }

    static constexpr const char* kFlushName = "access_log_flush";
    // An id of its own makes the commit write a record, and this transaction waits for the disk.
    static constexpr const char* kFlush = "SELECT set_config('synchronous_commit', 'on', true), pg_current_xact_id()";
};

} // namespace

void AccessLogWriter::run()
{
    // A batch lost in a crash before its flush answered nobody; a later entry on the disk
    // implies the earlier ones.
    std::array<Line, kInFlight> lines;
    std::vector<archive::AccessEntry> entries;
    auto freeLine = [&]() -> Line* {
        for (Line& l : lines)
            if (!l.batch)
                return &l;
        return nullptr;
    };
    for (;;) {
        bool stopping = false;
        std::vector<Waiting> batch;
        Line* line = freeLine();
        {
            std::lock_guard lock(m_mutex);
            stopping = m_stopping;
            // Everything that waits, up to a batch, once a connection is free for it.
            if (line)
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
            line->batch = std::move(tickets);
            // A batch that cannot be sent fails: each of its requests answers 503, none unlogged.
            if (!line->ready(m_connection) || !line->send(entries))
                line->lose();
            continue;
        }
        bool busy = false;
        for (Line& l : lines) {
            l.advance();
            busy = busy || l.batch;
        }
        if (freeLine() && [&] {
                std::lock_guard lock(m_mutex);
                return !m_queue.empty();
            }())
            continue;
        if (stopping && !busy) {
            std::lock_guard lock(m_mutex);
            if (m_queue.empty())
                return;
            continue;
        }
        // Wait for the server's answers, or (while a connection is free) for entries.
        std::array<pollfd, kInFlight + 1> fds {};
        fds[0] = pollfd { freeLine() ? m_wakeFd : -1, POLLIN, 0 };
        for (std::size_t i = 0; i < kInFlight; ++i)
            fds[i + 1] = pollfd { lines[i].batch ? lines[i].db.socket() : -1, POLLIN, 0 };
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno != EINTR)
                for (Line& l : lines)
                    l.lose();
            continue;
        }
        if (fds[0].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t read = ::read(m_wakeFd, &count, sizeof count);
        }
        for (std::size_t i = 0; i < kInFlight; ++i)
            if (fds[i + 1].revents && !lines[i].db.takeArrived())
                lines[i].lose();
    }
}

} // namespace portal
