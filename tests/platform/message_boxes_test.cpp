/*
 * Checks that a message box requested on a worker is answered while the GUI thread waits for that
 * worker, and that one requested on the GUI thread returns its answer directly. The recorder
 * supplies the answers and keeps the requests.
 */
#include "support/MessageBoxRecorder.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using platform::MessageBoxAnswer;

TEST(MessageBoxService, WorkerWaitsForTheGuiThreadsAnswer)
{
    testsupport::ScopedMessageBoxRecorder boxes(MessageBoxAnswer::Yes);
    std::atomic<bool> done { false };
    MessageBoxAnswer answer = MessageBoxAnswer::Ok;
    std::thread worker([&] {
        answer = platform::showMessageBox("from a worker", "caption", platform::MessageBoxButtons::YesNo);
        done = true;
    });
    // The GUI thread is blocked on the worker, yet the worker's box is answered.
    platform::serviceWhileWaiting([&] { return done.load(); });
    // answer is no atomic, so it is read only after the join.
    worker.join();
    EXPECT_EQ(answer, MessageBoxAnswer::Yes);
    EXPECT_EQ(boxes->texts(), QStringList { "from a worker" });
    EXPECT_EQ(boxes->requests().front().caption, "caption");
}

TEST(MessageBoxService, GuiThreadBoxIsAnsweredDirectly)
{
    testsupport::ScopedMessageBoxRecorder boxes(MessageBoxAnswer::Cancel);
    EXPECT_EQ(platform::showMessageBox("here", {}, platform::MessageBoxButtons::OkCancel), MessageBoxAnswer::Cancel);
    EXPECT_EQ(boxes->texts(), QStringList { "here" });
}
