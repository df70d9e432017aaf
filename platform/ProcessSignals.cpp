/*
 * Carries process-ending signals into the Qt event loop through a pipe. The constructor claims the
 * single slot, opens the pipe and installs the handlers; each handler call writes one byte, and
 * the notifier runs drain(), which emits endRequested for each byte read. The statics exist
 * because a signal handler receives no object pointer.
 */
#include "platform/ProcessSignals.h"

#include <QSocketNotifier>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr std::array<int, 3> kEndSignals { SIGTERM, SIGINT, SIGHUP };

std::atomic<int> s_writeFd { -1 };
std::atomic<bool> s_taken { false };
std::array<struct sigaction, kEndSignals.size()> s_previous {};

// Async-signal-safe: one write, errno kept for the interrupted code.
extern "C" void onEndSignal(int number)
{
    const int savedErrno = errno;
    const int fd = s_writeFd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(number);
        // The pipe is non-blocking, so a full one loses this byte instead of hanging the
        // interrupted thread.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

} // namespace

ProcessSignals::ProcessSignals(QObject* parent)
    : QObject(parent)
{
    if (s_taken.exchange(true))
        return;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        s_taken = false;
        return;
    }
    m_readFd = fds[0];
    m_writeFd = fds[1];
    // Set before the handlers go in: a signal arriving while it is -1 would be swallowed.
    s_writeFd = m_writeFd;

    struct sigaction action { };
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kEndSignals.size(); ++i) {
        if (::sigaction(kEndSignals[i], &action, &s_previous[i]) != 0) {
            // Undoes only the handlers already replaced: a failure at i = 2 restores 0 and 1.
            for (std::size_t j = 0; j < i; ++j)
                ::sigaction(kEndSignals[j], &s_previous[j], nullptr);
            s_writeFd = -1;
            ::close(m_readFd);
            ::close(m_writeFd);
            m_readFd = m_writeFd = -1;
            s_taken = false;
            return;
        }
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_readFd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &ProcessSignals::drain);
    m_watching = true;
}

ProcessSignals::~ProcessSignals()
{
    // An instance that watches nothing must leave s_taken alone, since another one may hold it.
    if (!m_watching)
        return;
    // Handlers go back before the pipe closes, so later signals do not write to a closed or reused
    // descriptor.
    restoreHandlers();
    m_notifier.reset();
    ::close(m_readFd);
    ::close(m_writeFd);
    s_taken = false;
}

void ProcessSignals::restoreHandlers()
{
    for (std::size_t i = 0; i < kEndSignals.size(); ++i)
        ::sigaction(kEndSignals[i], &s_previous[i], nullptr);
    s_writeFd = -1;
}

void ProcessSignals::drain()
{
    unsigned char bytes[64];
    // Reads until the pipe is empty, where the non-blocking read returns -1 and ends the loop.
    for (;;) {
        const ssize_t got = ::read(m_readFd, bytes, sizeof bytes);
        if (got <= 0) {
            if (got < 0 && errno == EINTR)
                continue;
            break;
        }
        for (ssize_t i = 0; i < got; ++i)
            emit endRequested(bytes[i]);
    }
}

} // namespace platform
