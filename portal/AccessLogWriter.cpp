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

void AccessLogWriter::run()
{
    archive::PgConnection db;
    db.setTimeouts({ std::chrono::milliseconds(5000), std::chrono::milliseconds(30000) });
    // The tickets of the batches at the server, oldest first.
    std::deque<std::vector<std::shared_ptr<LogTicket>>> inFlight;
    std::vector<archive::AccessEntry> entries;
    auto failAll = [&] {
        for (auto& tickets : inFlight)
            for (auto& t : tickets)
                t->settle(false);
        inFlight.clear();
        db.close();
    };
    for (;;) {
        bool stopping = false;
        std::vector<Waiting> batch;
        {
            std::lock_guard lock(m_mutex);
            stopping = m_stopping;
            // Everything that waits, up to a batch, once the server has room for it.
            if (inFlight.size() < kInFlight)
                while (!m_queue.empty() && batch.size() < kBatch) {
                    batch.push_back(std::move(m_queue.front()));
                    m_queue.pop_front();
                }
        }
        if (!batch.empty()) {
            if (!db.isOpen()
                && (!db.open(m_connection, "read-write") || !archive::prepareAppend(db) || !db.beginPipeline()))
                db.close();
            entries.clear();
            std::vector<std::shared_ptr<LogTicket>> tickets;
            for (Waiting& w : batch) {
                entries.push_back(std::move(w.entry));
                tickets.push_back(std::move(w.ticket));
            }
            inFlight.push_back(std::move(tickets));
            // A batch that cannot be sent fails with those before it (the link is gone): each
            // of their requests answers 503, none unlogged.
            if (!db.isOpen() || !archive::queueAppend(db, entries) || !db.commit())
                failAll();
            continue;
        }
        if (!inFlight.empty() && db.answerArrived()) {
            const bool appended = db.next().has_value();
            const bool committed = db.nextCommit();
            for (auto& t : inFlight.front())
                t->settle(appended && committed);
            inFlight.pop_front();
            if (!db.isOpen())
                failAll();
            continue;
        }
        if (stopping && inFlight.empty()) {
            std::lock_guard lock(m_mutex);
            if (m_queue.empty())
                return;
            continue;
        }
        // Wait for the server's answer, or (while it has room) for entries.
        std::array<pollfd, 2> fds { pollfd { m_wakeFd, POLLIN, 0 }, pollfd { db.socket(), POLLIN, 0 } };
        const bool room = inFlight.size() < kInFlight;
        if (!room)
            fds[0].fd = -1;
        if (inFlight.empty())
            fds[1].fd = -1;
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno != EINTR)
                failAll();
            continue;
        }
        if (fds[0].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t read = ::read(m_wakeFd, &count, sizeof count);
        }
        if (fds[1].revents && !db.takeArrived())
            failAll();
    }
}

} // namespace portal
