/*
 * Raises end signals in the test process and checks that ProcessSignals passes each on as
 * endRequested. The watcher has to exist before a signal is raised, as the default action would
 * end the test program. Delivery needs the event loop, so the tests pump it.
 */
#include "platform/ProcessSignals.h"

#include "support/EventLoop.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

namespace {

using testsupport::pumpUntil;

TEST(ProcessSignals, EachEndSignalArrivesAsAQtSignalWithItsNumber)
{
    platform::ProcessSignals watcher;
    ASSERT_TRUE(watcher.isWatching());
    QSignalSpy spy(&watcher, &platform::ProcessSignals::endRequested);
    for (const int number : { SIGTERM, SIGINT, SIGHUP }) {
        SCOPED_TRACE(number);
        // Emptied for each signal, so that a count of 1 and entry 0 belong to this one.
        spy.clear();
        ASSERT_EQ(std::raise(number), 0);
        ASSERT_TRUE(pumpUntil([&] { return spy.count() == 1; }));
        EXPECT_EQ(spy.at(0).at(0).toInt(), number);
    }
}

TEST(ProcessSignals, SignalsRaisedBeforeTheEventLoopRunsAreAllDelivered)
{
    platform::ProcessSignals watcher;
    QSignalSpy spy(&watcher, &platform::ProcessSignals::endRequested);
    for (int i = 0; i < 3; ++i)
        std::raise(SIGTERM);
    // raise() returns after the handler has run, so three signals of one number must stay three
    // emissions.
    ASSERT_TRUE(pumpUntil([&] { return spy.count() == 3; }));
}

TEST(ProcessSignals, OnlyOneWatcherAtATimeAndThePreviousHandlerReturns)
{
    struct sigaction before { };
    // A null new action only reads the current handler.
    ASSERT_EQ(::sigaction(SIGHUP, nullptr, &before), 0);
    {
        platform::ProcessSignals first;
        ASSERT_TRUE(first.isWatching());
        platform::ProcessSignals second;
        EXPECT_FALSE(second.isWatching());
        struct sigaction during { };
        ::sigaction(SIGHUP, nullptr, &during);
        EXPECT_NE(during.sa_handler, before.sa_handler);
    }
    struct sigaction after { };
    ::sigaction(SIGHUP, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);

    platform::ProcessSignals again;
    EXPECT_TRUE(again.isWatching()) << "a later watcher takes over once the first is gone";
}

} // namespace
