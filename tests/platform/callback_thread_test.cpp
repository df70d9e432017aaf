/*
 * Runs a CallbackThread on a shared CallbackQueue and checks that delivered blocks reach the
 * owner's callback in order, on a thread of their own. A test builds the queue with queueFor,
 * starts the thread on it, and pushes block pointers with deliver under the queue's mutex. The
 * results in Owner have no lock, so they are read after waitIdle or end, or once the queue has
 * gone.
 */
#include "platform/CallbackThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

using platform::CallbackQueue;
using platform::CallbackThread;

namespace {

// What the owner's callback saw, with the callback thread's own calls into the device.
struct Owner {
    std::vector<int> seen;
    std::thread::id callbackThread;
    int throwAt = -1;
    std::function<void()> onBlock;
};

using Queue = CallbackQueue<int>;

std::shared_ptr<Queue> queueFor(Owner& owner)
{
    auto queue = std::make_shared<Queue>();
    queue->instance = &owner;
    queue->callback = [](void* instance, int* block) {
        auto* o = static_cast<Owner*>(instance);
        o->seen.push_back(*block);
        o->callbackThread = std::this_thread::get_id();
        if (o->onBlock)
            o->onBlock();
        // The block is recorded before the throw, so a failing block still counts as seen: with
        // throwAt 2, the list must still read 1, 2, 3, 4.
        if (*block == o->throwAt)
            throw std::runtime_error("owner failed");
    };
    return queue;
}

void deliver(Queue& queue, int* block)
{
    // The queue takes the bare pointer, so the int must outlive its callback. The callback thread
    // waits on the same mutex and condition, hence the notify after the push.
    std::lock_guard lock(queue.mutex);
    queue.deliveries.push_back(block);
    queue.changed.notify_all();
}

} // namespace

TEST(CallbackThreadTest, BlocksReachTheCallbackInOrderOnItsOwnThreadAndAThrowStopsNothing)
{
    Owner owner;
    owner.throwAt = 2;
    auto queue = queueFor(owner);
    CallbackThread<int> thread(queue, "test-cb", "test");
    std::vector<int> blocks { 1, 2, 3, 4 };
    for (int& block : blocks)
        deliver(*queue, &block);
    thread.waitIdle();
    EXPECT_EQ(owner.seen, blocks);
    EXPECT_NE(owner.callbackThread, std::this_thread::get_id());
    EXPECT_FALSE(thread.isCurrent());
    thread.end();
    EXPECT_FALSE(thread.running());
}

TEST(CallbackThreadTest, EndHandsOnWhatIsDeliveredBeforeTheThreadStops)
{
    Owner owner;
    auto queue = queueFor(owner);
    CallbackThread<int> thread(queue, "test-cb", "test");
    std::vector<int> blocks { 1, 2, 3 };
    for (int& block : blocks)
        deliver(*queue, &block);
    // There is no waitIdle here on purpose: end itself must hand on the three blocks before it
    // returns.
    thread.end();
    EXPECT_EQ(owner.seen, blocks);
    std::lock_guard lock(queue->mutex);
    EXPECT_TRUE(queue->idle());
}

TEST(CallbackThreadTest, EndFromTheCallbackReturnsAtOnceAndTheThreadKeepsTheQueueAlive)
{
    Owner owner;
    std::weak_ptr<Queue> watch;
    std::unique_ptr<CallbackThread<int>> thread;
    std::atomic<bool> ended { false };
    std::atomic<bool> wasCurrent { false };
    owner.onBlock = [&] {
        // This runs on the callback thread, where end cannot wait for the thread to finish without
        // waiting for itself.
        wasCurrent = thread->isCurrent();
        // The owner drops its device from inside the callback.
        thread->end();
        ended = true;
    };
    {
        // The local pointer ends with this scope, so that the weak pointer can later show when the
        // thread lets go of the queue.
        auto queue = queueFor(owner);
        watch = queue;
        thread = std::make_unique<CallbackThread<int>>(queue, "test-cb", "test");
        int block = 7;
        deliver(*queue, &block);
        while (!ended)
            std::this_thread::yield();
    }
    EXPECT_TRUE(wasCurrent);
    EXPECT_FALSE(thread->running());
    // Drops the CallbackThread object while the detached thread may still be running.
    thread.reset();
    // Once the detached thread is gone, nothing holds the queue any more.
    while (!watch.expired())
        std::this_thread::yield();
    EXPECT_EQ(owner.seen, std::vector<int> { 7 });
}
