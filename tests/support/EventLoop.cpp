/*
 * Polls instead of blocking: each round handles pending events and sleeps 5 ms, so a condition set
 * by another thread is noticed without an event.
 */
#include "support/EventLoop.h"

#include <QCoreApplication>
#include <QThread>

namespace testsupport {

bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        // One last look, as the condition may have come true since the loop tested it.
        if (std::chrono::steady_clock::now() > end)
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents();
        QThread::msleep(5);
    }
    return true;
}

void pumpFor(std::chrono::milliseconds duration)
{
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

} // namespace testsupport
